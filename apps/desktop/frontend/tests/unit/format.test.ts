// @vitest-environment node
// Runs in Asia/Seoul and again in America/New_York (daylight saving): dates are built in the local zone.
import { describe, expect, it } from "vitest";

import { cutUnits, dayLabel, formatSize, relativeTime } from "../../src/format";

const local = (year: number, month: number, day: number, hour = 0, minute = 0, second = 0) =>
  new Date(year, month - 1, day, hour, minute, second).getTime();

describe("formatSize", () => {
  it.each([
    [0, "0 B"],
    [1023, "1023 B"],
    [1024, "1.0 KB"],
    [1536, "1.5 KB"],
    [10_239, "10.0 KB"],
    [10_240, "10 KB"],
    [1_048_575, "1024 KB"],
    [1_048_576, "1.0 MB"],
    [5_368_709, "5.1 MB"],
    [1024 ** 3 * 3.5, "3.5 GB"],
    [1024 ** 4, "1.0 TB"],
    [1024 ** 5 * 3, "3072 TB"],
  ])("%d bytes are %s", (bytes, text) => {
    expect(formatSize(bytes)).toBe(text);
  });
});

describe("dayLabel and relativeTime", () => {
  const now = local(2026, 3, 14, 15, 7);

  it.each([
    ["a few minutes in the future", local(2026, 3, 14, 15, 10), "오늘", "방금"],
    ["59 seconds ago", now - 59_000, "오늘", "방금"],
    ["60 seconds ago", now - 60_000, "오늘", "1분 전"],
    ["3,599 seconds ago", now - 3_599_000, "오늘", "59분 전"],
    ["3,600 seconds ago", now - 3_600_000, "오늘", "1시간 전"],
    ["just after midnight today", local(2026, 3, 14, 0, 0, 30), "오늘", "15시간 전"],
    ["yesterday afternoon", local(2026, 3, 13, 15, 7), "어제", "오후 3:07"],
    ["two days ago in the morning", local(2026, 3, 12, 9, 5), "3월 12일", "오전 9:05"],
    ["1 January this year", local(2026, 1, 1, 0, 5), "1월 1일", "오전 12:05"],
    ["31 December last year", local(2025, 12, 31, 21, 30), "2025년 12월 31일", "오후 9:30"],
  ])("%s", (_, time, day, relative) => {
    expect(dayLabel(time, now)).toBe(day);
    expect(relativeTime(time, now)).toBe(relative);
  });

  it("calls 23:59 yesterday at 00:01 today yesterday", () => {
    expect(dayLabel(local(2026, 3, 13, 23, 59), local(2026, 3, 14, 0, 1))).toBe("어제");
  });

  // In New York 8 March 2026 has 23 hours and 1 November 25; in Seoul these are ordinary days.
  it.runIf(process.env.TZ === "America/New_York")("runs in New York with its daylight saving", () => {
    expect(local(2026, 3, 9) - local(2026, 3, 8)).toBe(23 * 3_600_000);
    expect(local(2026, 11, 2) - local(2026, 11, 1)).toBe(25 * 3_600_000);
  });

  it.each([
    ["over a 23-hour day", local(2026, 3, 8, 23, 30), local(2026, 3, 9, 0, 10), "어제"],
    ["two days over a 23-hour day", local(2026, 3, 7, 12, 0), local(2026, 3, 9, 0, 10), "3월 7일"],
    ["over a 25-hour day", local(2026, 11, 1, 0, 30), local(2026, 11, 2, 0, 10), "어제"],
    ["on a 25-hour day", local(2026, 11, 1, 0, 30), local(2026, 11, 1, 23, 50), "오늘"],
  ])("counts days by the calendar %s", (_, time, now, label) => {
    expect(dayLabel(time, now)).toBe(label);
  });
});

describe("cutUnits", () => {
  it.each([
    ["short text stays", "안녕", 5, "안녕"],
    ["exact length stays", "abcde", 5, "abcde"],
    ["plain cut", "abcdef", 3, "abc"],
    ["a pair across the cut is left out whole", "ab😀cd", 3, "ab"],
    ["a pair before the cut stays", "ab😀cd", 4, "ab😀"],
    ["zero keeps nothing", "😀", 0, ""],
  ])("%s", (_, text, limit, cut) => {
    expect(cutUnits(text, limit)).toBe(cut);
  });
});
