import type { JSX, RefObject } from "preact";
import { useRef, useState } from "preact/hooks";

import { isComposing } from "../../keys";
import { itemAfterKey } from "../../roving";

export interface RovingRows {
  // The row that Tab reaches: the one that last held the focus, else the one now at its place, else the first.
  activeKey: string | null;
  // Run after every drawing of the rows, once the list is where it stays (a layout effect): focuses the
  // row an arrow went to once it is drawn, and the row that takes the place of a focused row drawn anew.
  refocus: () => void;
  onKeyDown: (event: JSX.TargetedKeyboardEvent<HTMLElement>) => void;
  onFocusIn: (event: JSX.TargetedFocusEvent<HTMLElement>) => void;
  onFocusOut: (event: JSX.TargetedFocusEvent<HTMLElement>) => void;
}

const rowSelector = "[data-row]";
const actionSelector = ".row-actions button:not(:disabled)";

// The list's rows as one Tab stop: ArrowUp, ArrowDown, Home and End move the focus between rows, ArrowRight
// and ArrowLeft between a row and its actions. The rows are found by their keys in `keys`, the list's order,
// and a row is looked up in the page only to be focused; the list must draw the row of `activeKey`. A row
// that held the focus and was drawn anew (a pin moves it to another section) or taken away gives the focus
// to the row of its key, or to the one now at its place, so that the focus neither falls to the page nor
// stays behind.
export function useRovingRows(list: RefObject<HTMLElement>, keys: string[]): RovingRows {
  const [current, setCurrent] = useState<string | null>(null);
  const lastIndex = useRef(0);
  const focusedRow = useRef<HTMLElement | null>(null);
  const at = current === null ? -1 : keys.indexOf(current);
  if (at >= 0) lastIndex.current = at;
  const activeKey = at >= 0 ? current : (keys[Math.min(lastIndex.current, keys.length - 1)] ?? null);

  // A row the list has not drawn yet is drawn once it is the one Tab reaches, and focused after that render.
  const pending = useRef<string | null>(null);
  const focusRow = (key: string) => {
    pending.current = key;
    const row = list.current?.querySelector<HTMLElement>(`[data-row="${CSS.escape(key)}"]`);
    if (!row) return;
    pending.current = null;
    row.focus({ preventScroll: true });
    row.scrollIntoView({ block: "nearest" });
  };

  const refocus = () => {
    if (pending.current !== null) focusRow(pending.current);
    pending.current = null;
    const row = focusedRow.current;
    if (!row || row.isConnected || activeKey === null) return;
    const now = document.activeElement;
    if (now && now !== document.body) return;
    focusRow(activeKey);
  };

  const onKeyDown = (event: JSX.TargetedKeyboardEvent<HTMLElement>) => {
    if (isComposing(event) || event.altKey || event.ctrlKey || event.metaKey) return;
    const target = event.target as HTMLElement;
    const row = target.closest<HTMLElement>(rowSelector);
    if (!row) return;
    if (event.key === "ArrowRight" || event.key === "ArrowLeft") {
      const stops = [row, ...row.querySelectorAll<HTMLElement>(actionSelector)];
      const next = stops.indexOf(target) + (event.key === "ArrowRight" ? 1 : -1);
      if (next < 0 || next >= stops.length) return;
      event.preventDefault();
      stops[next].focus();
      return;
    }
    const next = itemAfterKey(event.key, keys.indexOf(row.dataset.row!), keys.length, false);
    if (next === null) return;
    event.preventDefault();
    setCurrent(keys[next]);
    focusRow(keys[next]);
  };
  const onFocusIn = (event: JSX.TargetedFocusEvent<HTMLElement>) => {
    const row = (event.target as Element).closest<HTMLElement>(rowSelector);
    focusedRow.current = row;
    if (row) setCurrent(row.dataset.row!);
  };
  // The focus going elsewhere; a row taken out of the page loses it to nothing.
  const onFocusOut = (event: JSX.TargetedFocusEvent<HTMLElement>) => {
    const next = event.relatedTarget as Node | null;
    if (next && !event.currentTarget.contains(next)) focusedRow.current = null;
  };
  return { activeKey, refocus, onKeyDown, onFocusIn, onFocusOut };
}
