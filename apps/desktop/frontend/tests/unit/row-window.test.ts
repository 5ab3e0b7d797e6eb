// @vitest-environment node
import { describe, expect, it } from "vitest";

import type { HistoryEntry } from "../../src/types";
import type { HistorySection } from "../../src/views/main/history-rules";
import {
  emptyHeights,
  forgetHeights,
  listHeight,
  recordRow,
  rowHeight,
  rowShape,
  rowWindow,
  type ListPart,
} from "../../src/views/main/row-window";

const entry = (id: string, fields: Partial<HistoryEntry> = {}): HistoryEntry =>
  ({ id, kind: "text", text: "한 줄", ts: 0, sourceId: null, sourceName: "", size: 0, ...fields }) as HistoryEntry;
const picture = (id: string, width: number, height: number) =>
  entry(id, { kind: "image", thumb: `/${id}.png`, width, height });

// Three sections of rows 100 px high under headings of 40 px: a at 0, rows a0..a2 at 40..340; b at 340,
// b0..b4 at 380..880; c at 880, c0..c1 at 920..1120.
function fixture() {
  const sections: HistorySection[] = [
    { label: "a", entries: ["a0", "a1", "a2"].map((id) => entry(id)) },
    { label: "b", entries: ["b0", "b1", "b2", "b3", "b4"].map((id) => entry(id)) },
    { label: "c", entries: ["c0", "c1"].map((id) => entry(id)) },
  ];
  const heights = emptyHeights();
  heights.head = 40;
  for (const section of sections) for (const row of section.entries) recordRow(heights, row, 100);
  return { sections, heights };
}

// The parts as text: "gap N", or a section's label with its rows and gaps in brackets.
function shown(parts: ListPart[]): string[] {
  return parts.map((part) =>
    "gap" in part
      ? `gap ${part.gap}`
      : `${"abc"[part.section]}[${part.parts.map((inner) => ("gap" in inner ? `gap ${inner.gap}` : `${inner.entry.id}#${inner.row}`)).join(" ")}]`,
  );
}

describe("rowWindow", () => {
  it.each<[string, number, number, string[], string[]]>([
    ["the top: the first rows, the rest one gap each", 0, 200, [], ["a[a0#0 a1#1 gap 100]", "gap 780"]],
    ["inside one section: earlier sections are one gap", 500, 700, [], ["gap 340", "b[gap 100 b1#4 b2#5 b3#6 gap 100]", "gap 240"]],
    ["across two sections", 800, 960, [], ["gap 340", "b[gap 400 b4#7]", "c[c0#8 gap 100]"]],
    ["a heading alone in the window draws its section", 885, 915, [], ["gap 880", "c[gap 200]"]],
    ["the kept row far below the window", 0, 100, ["c1"], ["a[a0#0 gap 200]", "gap 540", "c[gap 100 c1#9]"]],
    ["two kept rows in two sections below", 0, 100, ["b2", "c1"], ["a[a0#0 gap 200]", "b[gap 200 b2#5 gap 200]", "c[gap 100 c1#9]"]],
    ["the kept row inside the window changes nothing", 0, 100, ["a0"], ["a[a0#0 gap 200]", "gap 780"]],
    ["past the end: nothing but gaps", 2000, 2400, [], ["gap 1120"]],
  ])("%s", (_, top, bottom, kept, expected) => {
    const { sections, heights } = fixture();
    const window = rowWindow(sections, heights, top, bottom, new Set(kept));
    expect(shown(window.parts)).toEqual(expected);
    expect(window.height).toBe(1120);
    expect(listHeight(sections, heights)).toBe(1120);
  });

  it("draws nothing and has no height without sections", () => {
    expect(rowWindow([], emptyHeights(), 0, 500, new Set())).toEqual({ parts: [], height: 0 });
  });
});

describe("row heights", () => {
  it("takes a measured row as measured and estimates the others from the rows of their shape", () => {
    const heights = emptyHeights();
    const [first, second, third] = ["x", "y", "z"].map((id) => entry(id));
    const guess = rowHeight(heights, first);
    expect(guess).toBeGreaterThan(40);
    expect(recordRow(heights, first, 70)).toBe(true);
    expect(recordRow(heights, first, 70)).toBe(false);
    expect(recordRow(heights, second, 90)).toBe(true);
    expect([rowHeight(heights, first), rowHeight(heights, second), rowHeight(heights, third)]).toEqual([70, 90, 80]);
    // A row measured anew moves its shape's estimate with it.
    recordRow(heights, second, 110);
    expect(rowHeight(heights, third)).toBe(90);
    // Another shape keeps its own estimate.
    expect(rowHeight(heights, entry("file", { kind: "file", name: "a.zip" }))).not.toBe(90);
    forgetHeights(heights);
    expect(rowHeight(heights, first)).toBe(guess);
  });

  it.each<[string, HistoryEntry, HistoryEntry, boolean]>([
    ["one short line and another", entry("a"), entry("b", { text: "다른 한 줄" }), true],
    ["one line and four", entry("a"), entry("b", { text: "1\n2\n3\n4\n5\n6" }), false],
    [
      "four lines and a line long enough to wrap four times",
      entry("a", { text: "1\n2\n3\n4" }),
      entry("b", { text: "가".repeat(400) }),
      true,
    ],
    ["a hidden text and a text", entry("a", { sensitive: true }), entry("b"), false],
    ["a wide picture and a tall one", picture("a", 3000, 500), picture("b", 600, 1200), false],
    ["two pictures of one proportion", picture("a", 3000, 1000), picture("b", 1500, 500), true],
    ["a picture and one without a thumbnail", picture("a", 100, 100), entry("b", { kind: "image" }), false],
  ])("shapes: %s", (_, one, other, alike) => {
    expect(rowShape(one) === rowShape(other)).toBe(alike);
  });
});
