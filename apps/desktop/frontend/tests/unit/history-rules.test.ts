// @vitest-environment node
import { readFileSync } from "node:fs";
import { describe, expect, it } from "vitest";

import type { HistoryEntry, Snapshot } from "../../src/types";
import {
  emptyKind,
  filterHistory,
  historySections,
  isFreshChange,
  pickedPaths,
  previewText,
  progressPercent,
  searchQuery,
  type HistoryTab,
} from "../../src/views/main/history-rules";

const fixtures = `${import.meta.dirname}/../fixtures`;
const read = <T>(name: string): T => JSON.parse(readFileSync(`${fixtures}/${name}`, "utf8"));
const { now } = read<{ now: number }>("instant.json");
const history = read<Snapshot>("snapshot-full.json").history!;
const ids = (entries: HistoryEntry[]) => entries.map((entry) => entry.id.slice(0, 8));

describe("filterHistory", () => {
  it.each<[string, HistoryTab, string, string[]]>([
    ["everything without a query", "all", "", ["11111111", "22222222", "5b0e4a52", "33333333", "44444444", "55555555", "66666666", "77777777"]],
    ["a source device name, typed in capitals with spaces", "all", "  MACBOOK ", ["11111111", "5b0e4a52", "66666666"]],
    ["a sensitive entry by its hidden text", "all", "HUNTER2", ["22222222"]],
    ["a file by its name when it has no text", "all", "새해", ["55555555"]],
    ["markup as plain text", "all", "<b>굵게</b>", ["66666666"]],
    ["the image tab alone", "image", "", ["5b0e4a52", "33333333"]],
    ["the text tab with a device name", "text", "macbook", ["11111111", "66666666"]],
    ["the file tab with a device name", "file", "갤럭시", ["44444444"]],
    ["nothing for a word no entry has", "all", "없는 말", []],
  ])("%s", (_, tab, text, expected) => {
    expect(ids(filterHistory(history, tab, searchQuery(text)))).toEqual(expected);
  });
});

describe("historySections", () => {
  it("puts pinned entries only under 고정, then one section per day, newest first", () => {
    // Two days before the instant, this year: a date without the year.
    const older = { ...history[6], id: "77777777-7777-4777-8777-777777777777", ts: now - 2 * 86_400_000 };
    const sections = historySections([...history.slice(0, 6), older, history[6]], now);
    expect(sections.map((section) => [section.label, ids(section.entries)])).toEqual([
      ["고정", ["22222222", "55555555"]],
      ["오늘", ["11111111", "5b0e4a52"]],
      ["어제", ["33333333", "44444444"]],
      ["3월 12일", ["77777777"]],
      ["2025년 12월 31일", ["66666666"]],
    ]);
  });

  it("has no pinned section without pinned entries, and none at all for no entries", () => {
    expect(historySections([history[0]], now).map((section) => section.label)).toEqual(["오늘"]);
    expect(historySections([], now)).toEqual([]);
  });
});

describe("previewText", () => {
  it.each([
    ["three line feeds become two", "a\n\n\nb", "a\n\nb"],
    ["six become two", "a\n\n\n\n\n\nb", "a\n\nb"],
    ["two stay", "a\n\nb", "a\n\nb"],
    ["one stays", "a\nb", "a\nb"],
    ["white space around is trimmed", "\n\n  회의록 \n\n\n", "회의록"],
    ["no text is empty", undefined, ""],
  ])("%s", (_, text, preview) => {
    expect(previewText(text)).toBe(preview);
  });

  it("keeps the first 2000 characters without splitting a surrogate pair", () => {
    expect(previewText("가".repeat(2500))).toBe("가".repeat(2000));
    expect(previewText(`${"a".repeat(1999)}😀b`)).toBe("a".repeat(1999));
  });
});

describe("emptyKind", () => {
  it.each([
    ["entries pass", 3, 1, 0, true, null],
    ["only a transfer shows", 0, 0, 1, false, null],
    ["entries, none passing", 3, 0, 0, false, "search"],
    ["no entries, a paired device", 0, 0, 0, true, "empty"],
    ["no entries, nothing paired", 0, 0, 0, false, "nodevice"],
  ] as const)("%s", (_, historyCount, passing, transfers, paired, kind) => {
    expect(emptyKind(historyCount, passing, transfers, paired)).toBe(kind);
  });
});

describe("isFreshChange", () => {
  it.each([
    ["a new first entry", "a", "b", true],
    ["the same first entry", "a", "a", false],
    ["from an empty history", undefined, "a", false],
    ["to an empty history", "a", undefined, false],
    ["empty before and after", undefined, undefined, false],
  ])("%s", (_, previous, first, fresh) => {
    expect(isFreshChange(previous, first)).toBe(fresh);
  });
});

describe("progressPercent and pickedPaths", () => {
  it.each([
    [524_288, 1_048_576, 50],
    [0, 0, 0],
    [10, 0, 0],
    [3, 2, 100],
  ])("%d of %d is %d %%", (done, total, percent) => {
    expect(progressPercent(done, total)).toBe(percent);
  });

  it.each([
    ["cancelled", null, []],
    ["one path", "C:\\보고서.pdf", ["C:\\보고서.pdf"]],
    ["a list", ["/a", "/b"], ["/a", "/b"]],
    ["a list with something else in it", ["/a", 7], ["/a"]],
    ["something else", { path: "/a" }, []],
  ])("a picker's answer: %s", (_, answer, paths) => {
    expect(pickedPaths(answer)).toEqual(paths);
  });
});
