import { render } from "preact";

import { windowLabel } from "./bridge";
import { MainView } from "./views/MainView";
import { QuickView } from "./views/QuickView";
import "./styles.css";

// Decided once: the window's label when the host gives it, else the page's query (a plain browser).
export const isQuickWindow =
  windowLabel !== null ? windowLabel === "quick" : new URLSearchParams(location.search).get("window") === "quick";

if (isQuickWindow) document.documentElement.classList.add("quick-window");
render(isQuickWindow ? <QuickView /> : <MainView />, document.getElementById("root")!);
