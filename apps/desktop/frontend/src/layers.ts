import { useLayoutEffect, useRef } from "preact/hooks";

import { isComposing } from "./keys";

// Open menus and shown modals, bottom to top. Escape goes to the top layer only, so one press never closes
// a confirmation together with the dialog under it. A layer without a handler (a modal that cannot be
// dismissed) still takes the press. Topmost layers (a pair request from another device) stay above every
// layer that opens after them.
interface Layer {
  escape: () => void;
  topmost: boolean;
}

const layers: Layer[] = [];

function onKeyDown(event: KeyboardEvent) {
  if (event.key !== "Escape" || isComposing(event) || layers.length === 0) return;
  event.preventDefault();
  event.stopPropagation();
  layers[layers.length - 1].escape();
}

// Makes the caller a layer while `active`, from the moment it is drawn; `onEscape` is read at the press, so
// it may change between renders.
export function useEscapeLayer(active: boolean, onEscape: (() => void) | undefined, topmost = false) {
  const handler = useRef(onEscape);
  handler.current = onEscape;
  useLayoutEffect(() => {
    if (!active) return;
    const layer: Layer = { escape: () => handler.current?.(), topmost };
    const firstTopmost = layers.findIndex((other) => other.topmost);
    layers.splice(topmost || firstTopmost < 0 ? layers.length : firstTopmost, 0, layer);
    if (layers.length === 1) window.addEventListener("keydown", onKeyDown, true);
    return () => {
      layers.splice(layers.indexOf(layer), 1);
      if (layers.length === 0) window.removeEventListener("keydown", onKeyDown, true);
    };
  }, [active, topmost]);
}
