// The quick-paste view's rules, kept apart from its components: which rows a query shows, how a row's line
// and meta line read, which preset names the shortcut, and what a key press does.

import { cutUnits, dayLabel, relativeTime } from "../../format";
import { texts } from "../../texts";
import type { HistoryEntry, QuickPreset } from "../../types";
import { filterHistory, searchQuery } from "../main/history-rules";

export const maxRows = 60;
const lineUnits = 200;

// Entries holding the query (as the main window's search finds them), pinned ones first, each group in
// list order, at most `maxRows`.
export function visibleRows(entries: HistoryEntry[], query: string): HistoryEntry[] {
  const kept = filterHistory(entries, "all", searchQuery(query));
  const pinned = kept.filter((entry) => entry.pinned);
  const rest = kept.filter((entry) => !entry.pinned);
  return pinned.concat(rest).slice(0, maxRows);
}

// One line of a row: text, else name, with all white space (tabs and line breaks too) closed up to single
// spaces, cut to `lineUnits` UTF-16 units without splitting a surrogate pair.
export function rowLine(entry: HistoryEntry): string {
  return cutUnits((entry.text ?? entry.name ?? "").trim().replace(/\s+/g, " "), lineUnits);
}

// Where and when: this device or the source's name, an en space, the day unless it is today, the time.
export function metaLine(entry: HistoryEntry, now: number): string {
  const source = entry.sourceId ? entry.sourceName : texts.quick.thisDevice;
  const day = dayLabel(entry.ts, now);
  const dayPart = day === texts.time.today ? "" : `${day} `;
  return `${source}${texts.quick.metaGap}${dayPart}${relativeTime(entry.ts, now)}`;
}

// The preset the settings name; the first one when none matches (the empty default among them).
export function shortcutLabel(presets: QuickPreset[], shortcut: string): string {
  return (presets.find((preset) => preset.id === shortcut) ?? presets[0])?.label ?? "";
}

export interface KeyPress {
  key: string;
  ctrl: boolean;
  meta: boolean;
  alt: boolean;
  // A key that ends or changes an input method's composition.
  composing: boolean;
}

export interface KeyContext {
  isMac: boolean;
  autoPaste: boolean;
  rowCount: number;
  selected: number;
  hasQuery: boolean;
}

export type QuickAction =
  | { kind: "select"; index: number }
  | { kind: "pick"; index: number; paste: boolean; plain: boolean }
  | { kind: "clearQuery" }
  | { kind: "hide" }
  // Taken from the page (its default prevented) without an effect: a pick of a row that is not there.
  | { kind: "nothing" };

// What a key pressed anywhere in the view does; null leaves it to the page (printable keys go into the
// search field). Keys of a composition belong to the input method.
export function quickKeyAction(press: KeyPress, context: KeyContext): QuickAction | null {
  if (press.composing) return null;
  const mod = context.isMac ? press.meta : press.ctrl;
  const pick = (index: number, paste: boolean, plain: boolean): QuickAction =>
    index >= 0 && index < context.rowCount
      ? { kind: "pick", index, paste: paste && context.autoPaste, plain }
      : { kind: "nothing" };
  switch (press.key) {
    case "ArrowDown":
      return { kind: "select", index: Math.min(context.rowCount - 1, context.selected + 1) };
    case "ArrowUp":
      return { kind: "select", index: Math.max(0, context.selected - 1) };
    case "Enter":
      return pick(context.selected, !mod, press.alt);
    case "Escape":
      return context.hasQuery ? { kind: "clearQuery" } : { kind: "hide" };
  }
  if (mod && /^[1-9]$/.test(press.key)) return pick(Number(press.key) - 1, true, false);
  return null;
}
