// @vitest-environment node
import { readFileSync } from "node:fs";
import { describe, expect, it } from "vitest";

import type { HistoryEntry, Snapshot } from "../../src/types";
import {
  metaLine,
  quickKeyAction,
  rowLine,
  shortcutLabel,
  visibleRows,
  type KeyContext,
  type KeyPress,
  type QuickAction,
} from "../../src/views/quick/quick-rules";

const fixtures = `${import.meta.dirname}/../fixtures`;
const read = <T>(name: string): T => JSON.parse(readFileSync(`${fixtures}/${name}`, "utf8"));
const { now } = read<{ now: number }>("instant.json");
const history = read<Snapshot>("snapshot-full.json").history!;
const ids = (entries: HistoryEntry[]) => entries.map((entry) => entry.id.slice(0, 8));
const textEntry = (id: string, fields: Partial<HistoryEntry> = {}): HistoryEntry => ({ ...history[0], id, ...fields });

describe("visibleRows", () => {
  it.each<[string, string, string[]]>([
    ["every entry, pinned first, for a query of spaces", "   ", ["22222222", "55555555", "11111111", "5b0e4a52", "33333333", "44444444", "66666666", "77777777"]],
    ["a source device name in capitals", " MACBOOK ", ["11111111", "5b0e4a52", "66666666"]],
    ["this device's name, pinned entries first", "사무실", ["22222222", "55555555", "33333333", "77777777"]],
    ["a sensitive entry by its hidden text", "HUNTER2", ["22222222"]],
    ["a file by its name", "새해", ["55555555"]],
    ["nothing for a word no entry has", "없는 말", []],
  ])("%s", (_, query, expected) => {
    expect(ids(visibleRows(history, query))).toEqual(expected);
  });

  it("matches a name only when the entry has no text", () => {
    const entries = [textEntry("named-text", { text: "회의", name: "보고서.pdf" }), textEntry("named", { text: undefined, name: "보고서.pdf" })];
    expect(ids(visibleRows(entries, "보고서"))).toEqual(["named"]);
  });

  it("shows 60 pinned entries and no unpinned one of 70 matches with 65 pinned", () => {
    const entries = Array.from({ length: 70 }, (_, i) => textEntry(`entry-${i}`, { text: `메모 ${i}`, pinned: i >= 5 ? true : undefined }));
    const rows = visibleRows(entries, "메모");
    expect(rows).toHaveLength(60);
    expect(rows.every((row) => row.pinned)).toBe(true);
    expect(rows[0].id).toBe("entry-5");
  });
});

describe("rowLine", () => {
  const long = "가".repeat(666) + "ab"; // 2000 bytes of UTF-8
  it.each<[string, Partial<HistoryEntry>, string]>([
    ["tabs and line breaks closed up to one line", { text: "\t 첫 줄\r\n\n둘째\t\t줄  \n" }, "첫 줄 둘째 줄"],
    ["a 2000-byte text cut at 200 units", { text: long }, "가".repeat(200)],
    ["a cut that would split a surrogate pair stops before it", { text: "a".repeat(199) + "😀" + "b" }, "a".repeat(199)],
    ["the name when there is no text", { text: undefined, name: " 사진.png " }, "사진.png"],
    ["nothing when there is neither", { text: undefined, name: undefined }, ""],
  ])("%s", (_, fields, expected) => {
    expect(rowLine(textEntry("x", fields))).toBe(expected);
  });
});

describe("metaLine", () => {
  it.each<[string, Partial<HistoryEntry>, string]>([
    ["this device, just now", { sourceId: null, ts: now - 20_000 }, "이 기기\u2002방금"],
    ["an empty source id is this device too", { sourceId: "", sourceName: "다른 PC", ts: now - 5 * 60_000 }, "이 기기\u20025분 전"],
    ["another device yesterday, with the time of day", { sourceId: "b4d6", sourceName: "갤럭시 S24", ts: now - 15 * 3_600_000 - 8 * 60_000 }, "갤럭시 S24\u2002어제 오후 11:59"],
  ])("%s", (_, fields, expected) => {
    expect(metaLine(textEntry("x", fields), now)).toBe(expected);
  });
});

describe("shortcutLabel", () => {
  const presets = [
    { id: "ctrl+shift+v", label: "Ctrl+Shift+V" },
    { id: "ctrl+alt+v", label: "Ctrl+Alt+V" },
  ];
  it.each<[string, string, typeof presets, string]>([
    ["the preset the settings name", "ctrl+alt+v", presets, "Ctrl+Alt+V"],
    ["the first preset for the empty default", "", presets, "Ctrl+Shift+V"],
    ["the first preset for an id no preset has", "f13", presets, "Ctrl+Shift+V"],
    ["nothing without presets", "ctrl+alt+v", [], ""],
  ])("%s", (_, shortcut, list, expected) => {
    expect(shortcutLabel(list, shortcut)).toBe(expected);
  });
});

describe("quickKeyAction", () => {
  const press = (key: string, mods: string = ""): KeyPress => ({
    key,
    ctrl: mods.includes("ctrl"),
    meta: mods.includes("meta"),
    alt: mods.includes("alt"),
    composing: mods.includes("composing"),
  });
  const base: KeyContext = { isMac: false, autoPaste: true, rowCount: 3, selected: 0, hasQuery: false };
  const pick = (index: number, paste: boolean, plain = false): QuickAction => ({ kind: "pick", index, paste, plain });
  const select = (index: number): QuickAction => ({ kind: "select", index });
  const nothing: QuickAction = { kind: "nothing" };

  it.each<[string, KeyPress, Partial<KeyContext>, QuickAction | null]>([
    ["Enter pastes", press("Enter"), {}, pick(0, true)],
    ["Ctrl+Enter only copies", press("Enter", "ctrl"), {}, pick(0, false)],
    ["Alt+Enter pastes plain", press("Enter", "alt"), {}, pick(0, true, true)],
    ["Ctrl+Alt+Enter copies plain", press("Enter", "ctrl alt"), {}, pick(0, false, true)],
    ["Enter picks the selected row", press("Enter"), { selected: 2 }, pick(2, true)],
    ["Enter past the end picks nothing", press("Enter"), { selected: 3 }, nothing],
    ["Enter with no rows picks nothing", press("Enter"), { rowCount: 0 }, nothing],
    ["Ctrl+1 pastes the first row", press("1", "ctrl"), {}, pick(0, true)],
    ["Ctrl+3 pastes the third row", press("3", "ctrl"), { selected: 1 }, pick(2, true)],
    ["Ctrl+9 pastes the ninth row", press("9", "ctrl"), { rowCount: 60 }, pick(8, true)],
    ["Ctrl+5 with three rows does nothing", press("5", "ctrl"), {}, nothing],
    ["Ctrl+0 is no pick", press("0", "ctrl"), {}, null],
    ["the Mac's command key does not pick on Windows", press("3", "meta"), {}, null],
    ["a digit alone goes to the field", press("3"), {}, null],
    ["a letter goes to the field", press("a"), {}, null],
    ["ArrowDown moves down", press("ArrowDown"), {}, select(1)],
    ["ArrowDown stays on the last row", press("ArrowDown"), { selected: 2 }, select(2)],
    ["ArrowUp stays on the first row", press("ArrowUp"), {}, select(0)],
    ["ArrowUp moves up", press("ArrowUp"), { selected: 2 }, select(1)],
    ["ArrowDown with no rows leaves no row selected", press("ArrowDown"), { rowCount: 0 }, select(-1)],
    ["ArrowUp with no rows comes back to the first", press("ArrowUp"), { rowCount: 0, selected: -1 }, select(0)],
    ["Escape with a query clears it", press("Escape"), { hasQuery: true }, { kind: "clearQuery" }],
    ["Escape without a query hides", press("Escape"), {}, { kind: "hide" }],
    ["Enter ending a composition belongs to the input method", press("Enter", "composing"), {}, null],
    ["Escape in a composition belongs to the input method", press("Escape", "composing"), { hasQuery: true }, null],
    ["without auto paste Enter only copies", press("Enter", "alt"), { autoPaste: false }, pick(0, false, true)],
    ["without auto paste Ctrl+3 only copies", press("3", "ctrl"), { autoPaste: false }, pick(2, false)],
  ])("Windows: %s", (_, key, context, expected) => {
    expect(quickKeyAction(key, { ...base, ...context })).toEqual(expected);
  });

  it.each<[string, KeyPress, QuickAction | null]>([
    ["Enter pastes", press("Enter"), pick(0, true)],
    ["Command+Enter only copies", press("Enter", "meta"), pick(0, false)],
    ["Control+Enter still pastes", press("Enter", "ctrl"), pick(0, true)],
    ["Option+Enter pastes plain", press("Enter", "alt"), pick(0, true, true)],
    ["Command+Option+Enter copies plain", press("Enter", "meta alt"), pick(0, false, true)],
    ["Command+3 pastes the third row", press("3", "meta"), pick(2, true)],
    ["Control+3 is no pick", press("3", "ctrl"), null],
  ])("Mac: %s", (_, key, expected) => {
    expect(quickKeyAction(key, { ...base, isMac: true })).toEqual(expected);
  });
});
