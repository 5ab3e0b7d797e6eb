// How the settings dialog reads its fields and shows its values.

import type { AppRef, QuickPreset } from "../../../types";

export const historyLimitRange = { min: 20, max: 1000 } as const;

// A number field's text as a whole number: a typed fraction is cut to its whole part, since the settings
// hold whole numbers only; an empty text is 0 and no value leaves the range of exact integers.
function wholeNumber(text: string): number {
  const value = Math.trunc(Number(text));
  if (Number.isNaN(value)) return 0;
  return Math.max(-Number.MAX_SAFE_INTEGER, Math.min(Number.MAX_SAFE_INTEGER, value)) || 0;
}

// The file size limit while typing: 0 when emptied, never below 0.
export function typedMegabytes(text: string): number {
  return Math.max(0, wholeNumber(text));
}

// The history limit while typing: 20 when emptied or 0; bounded only when the field is left.
export function typedHistoryLimit(text: string): number {
  return wholeNumber(text) || historyLimitRange.min;
}

export function boundedHistoryLimit(limit: number): number {
  return Math.min(historyLimitRange.max, Math.max(historyLimitRange.min, limit));
}

// A macOS home folder is written as "~".
export function shownFolder(path: string): string {
  return path.replace(/^\/Users\/[^/]+/, "~");
}

// The shortcut the selection shows: the chosen one, else the first preset, else none.
export function shownShortcut(chosen: string, presets: QuickPreset[]): string | undefined {
  return chosen !== "" ? chosen : presets[0]?.id;
}

// The running applications that may still be excluded, in the order the system lists them.
export function appsToOffer(running: AppRef[], excluded: AppRef[]): AppRef[] {
  const taken = new Set(excluded.map((app) => app.id));
  return running.filter((app) => !taken.has(app.id));
}

export function withoutApp(excluded: AppRef[], id: string): AppRef[] {
  return excluded.filter((app) => app.id !== id);
}
