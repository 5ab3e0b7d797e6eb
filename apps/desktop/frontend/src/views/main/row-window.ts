// Which of the history's rows are drawn: those within a window around the visible part of the list, and one
// more that must stay (the row that Tab reaches); every run of rows left out is a gap of their height. Rows
// are measured as they are drawn, and a row not yet measured is estimated from the rows of its shape that
// were, so the gaps come close to the rows they stand for.

import type { HistoryEntry } from "../../types";
import type { HistorySection } from "./history-rules";

export interface RowHeights {
  // By entry id, at the list's current width.
  measured: Map<string, number>;
  // Sums and counts of the measured rows of each shape.
  shapes: Map<string, { sum: number; count: number }>;
  head: number;
}

// A section's heading before it is measured.
const headGuess = 38;
// A row's frame: its padding, border and meta line.
const rowFrame = 47;
const textLine = 21;
// Characters a text line holds, for guessing how a long line wraps.
const lineUnits = 60;
const previewLines = 4;
const thumbWidth = 360;
const thumbHeight = 140;

export function emptyHeights(): RowHeights {
  return { measured: new Map(), shapes: new Map(), head: headGuess };
}

function textLines(text: string): number {
  let lines = 0;
  for (const line of text.trim().split("\n", previewLines)) {
    lines += Math.max(1, Math.ceil(line.length / lineUnits));
    if (lines >= previewLines) return previewLines;
  }
  return Math.max(1, lines);
}

// The height an image's thumbnail is drawn at, in steps of 20 px, from the picture's own proportions.
function thumbStep(entry: HistoryEntry): number {
  const drawn =
    entry.width && entry.height ? Math.min(thumbHeight, (thumbWidth * entry.height) / entry.width) : thumbHeight;
  return Math.round(drawn / 20) * 20;
}

const shapeCache = new WeakMap<HistoryEntry, string>();

// Rows of one shape are drawn alike: texts by their number of lines, images by their thumbnail's height.
export function rowShape(entry: HistoryEntry): string {
  let shape = shapeCache.get(entry);
  if (shape !== undefined) return shape;
  if (entry.kind === "image") shape = entry.thumb ? `image ${thumbStep(entry)}` : "image";
  else if (entry.kind === "file" || entry.sensitive) shape = entry.kind;
  else shape = `text ${textLines(entry.text ?? "")}`;
  shapeCache.set(entry, shape);
  return shape;
}

function guessOf(shape: string): number {
  const [kind, size] = shape.split(" ");
  if (kind === "image") return size === undefined ? rowFrame + 82 : rowFrame + 4 + Number(size);
  if (kind === "text" && size !== undefined) return rowFrame + textLine * Number(size);
  return rowFrame + 22;
}

export function rowHeight(heights: RowHeights, entry: HistoryEntry): number {
  const measured = heights.measured.get(entry.id);
  if (measured !== undefined) return measured;
  const shape = rowShape(entry);
  const seen = heights.shapes.get(shape);
  return seen ? seen.sum / seen.count : guessOf(shape);
}

// Keeps a drawn row's height; true when it differs from what the row was taken to be.
export function recordRow(heights: RowHeights, entry: HistoryEntry, height: number): boolean {
  const before = heights.measured.get(entry.id);
  if (before === height) return false;
  const shape = rowShape(entry);
  const seen = heights.shapes.get(shape) ?? { sum: 0, count: 0 };
  if (before === undefined) {
    seen.count += 1;
    seen.sum += height;
  } else {
    seen.sum += height - before;
  }
  heights.shapes.set(shape, seen);
  heights.measured.set(entry.id, height);
  return true;
}

// Rows wrap anew at another width: what was measured no longer holds.
export function forgetHeights(heights: RowHeights) {
  heights.measured.clear();
  heights.shapes.clear();
}

// The height of all the sections, drawn or not.
export function listHeight(sections: HistorySection[], heights: RowHeights): number {
  let height = 0;
  for (const section of sections) {
    height += heights.head;
    for (const entry of section.entries) height += rowHeight(heights, entry);
  }
  return height;
}

// Where the row of entry `id` begins; null when no section holds it.
export function rowOffset(sections: HistorySection[], heights: RowHeights, id: string): number | null {
  let y = 0;
  for (const section of sections) {
    y += heights.head;
    for (const entry of section.entries) {
      if (entry.id === id) return y;
      y += rowHeight(heights, entry);
    }
  }
  return null;
}

export type SectionPart = { gap: number } | { entry: HistoryEntry; row: number };
export type ListPart = { gap: number } | { section: number; parts: SectionPart[] };

export interface RowWindow {
  parts: ListPart[];
  height: number;
}

// The parts of the list for the window from `top` to `bottom` (px from the top of the first section): a
// section is drawn when it reaches into the window or holds a row of `kept` (entry ids), and within it the
// rows that do. `row` counts the entries over all sections from 0.
export function rowWindow(
  sections: HistorySection[],
  heights: RowHeights,
  top: number,
  bottom: number,
  kept: ReadonlySet<string | null>,
): RowWindow {
  const parts: ListPart[] = [];
  let gap = 0;
  let y = 0;
  let row = 0;
  sections.forEach((section, index) => {
    const start = y;
    y += heights.head;
    const inner: SectionPart[] = [];
    let innerGap = 0;
    let drawn = false;
    for (const entry of section.entries) {
      const height = rowHeight(heights, entry);
      if ((y < bottom && y + height > top) || kept.has(entry.id)) {
        if (innerGap > 0) inner.push({ gap: innerGap });
        innerGap = 0;
        inner.push({ entry, row });
        drawn = true;
      } else {
        innerGap += height;
      }
      y += height;
      row += 1;
    }
    if (!drawn && (y <= top || start >= bottom)) {
      gap += y - start;
      return;
    }
    if (innerGap > 0) inner.push({ gap: innerGap });
    if (gap > 0) parts.push({ gap });
    gap = 0;
    parts.push({ section: index, parts: inner });
  });
  if (gap > 0) parts.push({ gap });
  return { parts, height: y };
}
