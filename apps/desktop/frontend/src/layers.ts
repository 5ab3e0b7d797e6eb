import { useLayoutEffect, useRef, type MutableRef } from "preact/hooks";

import { isComposing } from "./keys";

// Open menus and shown modals, bottom to top. Escape goes to the top layer only, so one press never closes
// a confirmation together with the dialog under it. A layer without a handler (a modal that cannot be
// dismissed) still takes the press. Topmost layers (a pair request from another device) stay above every
// layer that opens after them. A modal also holds the keyboard focus: Tab cycles through its controls, and
// nothing behind it can be reached by the keyboard. A menu on top closes at Tab, and the focus moves on from
// its trigger.
interface Layer {
  escape: () => void;
  topmost: boolean;
  panel?: MutableRef<HTMLElement | null>;
  // A menu on top closes at Tab, before the focus moves on.
  tab?: () => void;
}

const layers: Layer[] = [];

const focusable = [
  "a[href]",
  "button:not([disabled])",
  "input:not([disabled])",
  "select:not([disabled])",
  "textarea:not([disabled])",
  '[tabindex]:not([tabindex="-1"])',
].join(",");

// The controls Tab reaches inside a panel, in document order; hidden ones take no focus.
function tabStops(panel: HTMLElement): HTMLElement[] {
  return [...panel.querySelectorAll<HTMLElement>(focusable)].filter((element) => element.getClientRects().length > 0);
}

// The modal that holds the focus: the highest one, above any menu opened from it.
function focusPanel(): HTMLElement | null {
  for (let i = layers.length - 1; i >= 0; i--) {
    const panel = layers[i].panel?.current;
    if (panel) return panel;
  }
  return null;
}

function cycleTab(event: KeyboardEvent) {
  const panel = focusPanel();
  if (!panel) return;
  event.preventDefault();
  const stops = tabStops(panel);
  if (stops.length === 0) {
    panel.focus();
    return;
  }
  const at = stops.indexOf(document.activeElement as HTMLElement);
  const last = stops.length - 1;
  const next = event.shiftKey ? (at <= 0 ? last : at - 1) : at < 0 || at === last ? 0 : at + 1;
  stops[next].focus();
}

function onKeyDown(event: KeyboardEvent) {
  if (layers.length === 0 || isComposing(event)) return;
  if (event.key === "Tab" && !event.ctrlKey && !event.altKey && !event.metaKey) {
    layers[layers.length - 1].tab?.();
    cycleTab(event);
    return;
  }
  if (event.key !== "Escape") return;
  event.preventDefault();
  event.stopPropagation();
  layers[layers.length - 1].escape();
}

// Whether a menu or a modal lies over the window, so that the main view's own shortcuts keep still.
export function layerOpen(): boolean {
  return layers.length > 0;
}

interface LayerOptions {
  topmost: boolean;
  panel?: MutableRef<HTMLElement | null>;
  closesAtTab?: boolean;
}

function useLayer(active: boolean, onEscape: (() => void) | undefined, { topmost, panel, closesAtTab }: LayerOptions) {
  const handler = useRef(onEscape);
  handler.current = onEscape;
  useLayoutEffect(() => {
    if (!active) return;
    const escape = () => handler.current?.();
    const layer: Layer = { escape, topmost, panel, tab: closesAtTab ? escape : undefined };
    const firstTopmost = layers.findIndex((other) => other.topmost);
    layers.splice(topmost || firstTopmost < 0 ? layers.length : firstTopmost, 0, layer);
    if (layers.length === 1) window.addEventListener("keydown", onKeyDown, true);
    return () => {
      layers.splice(layers.indexOf(layer), 1);
      if (layers.length === 0) window.removeEventListener("keydown", onKeyDown, true);
    };
  }, [active, topmost]);
}

// An open menu's layer from the moment it is drawn: Escape and Tab both close it; `close` is read at the
// press, so it may change between renders.
export function useMenuLayer(open: boolean, close: () => void) {
  useLayer(open, close, { topmost: false, closesAtTab: true });
}

// A modal layer: the panel (focusable itself, tabindex -1) takes the focus when it is drawn, unless a
// control inside it already has it, keeps Tab inside while it is the highest modal, and gives the focus
// back to where it was when it goes, unless the focus has moved on to another layer meanwhile.
export function useModalLayer(panel: MutableRef<HTMLElement | null>, onEscape: (() => void) | undefined, topmost = false) {
  useLayer(true, onEscape, { topmost, panel });
  useLayoutEffect(() => {
    const before = document.activeElement as HTMLElement | null;
    const own = panel.current;
    if (own && !own.contains(before)) own.focus();
    return () => {
      const now = document.activeElement;
      const focusStayed = !now || now === document.body || (own?.contains(now) ?? false);
      if (focusStayed && before?.isConnected) before.focus();
    };
  }, []);
}
