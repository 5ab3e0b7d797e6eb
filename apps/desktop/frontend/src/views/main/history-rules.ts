// The history view's rules, kept apart from its components: which entries a search and a tab let through,
// how they fall into sections, the keys of the rows, how a text is previewed, which empty state shows, when
// the newest entry is fresh, and how far a transfer has come.

import { cutUnits, dayLabel } from "../../format";
import { texts } from "../../texts";
import type { HistoryEntry } from "../../types";

export type HistoryTab = "all" | "text" | "image" | "file";

export const historyTabs: ReadonlyArray<{ key: HistoryTab; label: string }> = [
  { key: "all", label: texts.history.tabs.all },
  { key: "text", label: texts.history.tabs.text },
  { key: "image", label: texts.history.tabs.image },
  { key: "file", label: texts.history.tabs.file },
];

// The query a search field's text stands for.
export function searchQuery(text: string): string {
  return text.trim().toLowerCase();
}

// Entries of the tab's kind whose text (a file's name when there is no text) or source device name holds
// the query; the history's order is kept. A sensitive entry is found by its text like any other: only its
// row hides it.
export function filterHistory(history: HistoryEntry[], tab: HistoryTab, query: string): HistoryEntry[] {
  return history.filter(
    (entry) =>
      (tab === "all" || entry.kind === tab) &&
      (query === "" ||
        (entry.text ?? entry.name ?? "").toLowerCase().includes(query) ||
        entry.sourceName.toLowerCase().includes(query)),
  );
}

export interface HistorySection {
  label: string;
  entries: HistoryEntry[];
}

// Pinned entries first, under their own heading only; then one section per run of entries with the same
// day label, which, the history being newest first, is one section per day.
export function historySections(entries: HistoryEntry[], now: number): HistorySection[] {
  const pinned = entries.filter((entry) => entry.pinned);
  const days: HistorySection[] = [];
  for (const entry of entries) {
    if (entry.pinned) continue;
    const label = dayLabel(entry.ts, now);
    const last = days[days.length - 1];
    if (last?.label === label) last.entries.push(entry);
    else days.push({ label, entries: [entry] });
  }
  return pinned.length > 0 ? [{ label: texts.history.pinnedSection, entries: pinned }, ...days] : days;
}

// The keys of the list's rows, in the order drawn: transfers, then the sections' entries. A transfer and an
// entry never share a key.
export const transferRowKey = (id: string) => `t:${id}`;
export const entryRowKey = (id: string) => `e:${id}`;
// The entry of a row key; null for a transfer's key or none.
export const entryIdOfRowKey = (key: string | null) => (key?.startsWith("e:") ? key.slice(2) : null);

export function rowKeys(transfers: ReadonlyArray<{ id: string }>, sections: HistorySection[]): string[] {
  return [
    ...transfers.map((transfer) => transferRowKey(transfer.id)),
    ...sections.flatMap((section) => section.entries.map((entry) => entryRowKey(entry.id))),
  ];
}

const previewUnits = 2000;

// A text as its row shows it: trimmed, with long runs of empty lines closed up to one.
export function previewText(text: string | undefined): string {
  return cutUnits((text ?? "").trim().replace(/\n{3,}/g, "\n\n"), previewUnits);
}

export type EmptyKind = "search" | "empty" | "nodevice";

export function emptyKind(
  historyCount: number,
  passingCount: number,
  transferCount: number,
  hasPairedDevices: boolean,
): EmptyKind | null {
  if (passingCount > 0 || transferCount > 0) return null;
  if (historyCount > 0) return "search";
  return hasPairedDevices ? "empty" : "nodevice";
}

// The newest entry is fresh when it replaces another one: a new entry, an older one copied again to the
// front, or the first one deleted. Nothing is fresh when the history was or becomes empty.
export function isFreshChange(previousFirst: string | undefined, first: string | undefined): boolean {
  return previousFirst !== undefined && first !== undefined && previousFirst !== first;
}

// Percent of the bar's width; nothing for a total of 0, never past the end.
export function progressPercent(done: number, total: number): number {
  return total > 0 ? Math.min(100, (done / total) * 100) : 0;
}

// A picker answers null when cancelled, one path or a list of paths.
export function pickedPaths(result: unknown): string[] {
  if (typeof result === "string") return [result];
  if (Array.isArray(result)) return result.filter((path): path is string => typeof path === "string");
  return [];
}
