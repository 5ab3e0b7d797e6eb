import { render } from "preact";

import { hangulFallbackFace, installedFontFamilies, onCompositedChange, onFocusChange, windowLabel } from "./bridge";
import { fitFontStacks } from "./fonts";
// The application icon is one of the page's assets, which the host serves, whichever view shows it.
import "./primitives/AppMark";
import { watchMotion } from "./motion";
import { MainView } from "./views/main/MainView";
import { QuickView } from "./views/quick/QuickView";
import "./styles.css";

// Decided once: the window's label when the host gives it, else the page's query (a plain browser).
export const isQuickWindow =
  windowLabel !== null ? windowLabel === "quick" : new URLSearchParams(location.search).get("window") === "quick";

if (isQuickWindow) {
  document.documentElement.classList.add("quick-window");
  onCompositedChange((composited) => document.documentElement.classList.toggle("opaque", !composited));
}
// Before the first render, whose layout would otherwise look up every family of the stacks.
fitFontStacks(installedFontFamilies, hangulFallbackFace);
watchMotion(onFocusChange);
render(isQuickWindow ? <QuickView /> : <MainView />, document.getElementById("root")!);
