// @vitest-environment node
import { describe, expect, it } from "vitest";

import { boundedHistoryLimit, shownFolder, typedHistoryLimit, typedMegabytes } from "../../src/views/dialogs/settings/settings-rules";

describe("the settings' number fields", () => {
  it.each([
    // text, 파일 자동 전송 한도, 기록 보관 개수 (before bounding)
    ["250", 250, 250],
    ["", 0, 20],
    ["0", 0, 20],
    ["2.5", 2, 2],
    ["0.9", 0, 20],
    ["-3", 0, -3],
    ["-0", 0, 20],
    ["1e3", 1000, 1000],
    ["1e400", Number.MAX_SAFE_INTEGER, Number.MAX_SAFE_INTEGER],
    ["99999999999999999999", Number.MAX_SAFE_INTEGER, Number.MAX_SAFE_INTEGER],
  ])("read %j as %j MB and a limit of %j", (text, megabytes, limit) => {
    expect(typedMegabytes(text)).toBe(megabytes);
    expect(typedHistoryLimit(text)).toBe(limit);
    expect(Number.isSafeInteger(typedMegabytes(text))).toBe(true);
  });

  it.each([
    [5, 20],
    [20, 20],
    [-3, 20],
    [500, 500],
    [1000, 1000],
    [5000, 1000],
    [Number.MAX_SAFE_INTEGER, 1000],
  ])("bound a history limit of %j to %j", (limit, bounded) => {
    expect(boundedHistoryLimit(limit)).toBe(bounded);
  });
});

describe("the received-files folder", () => {
  it.each([
    ["/Users/minji/Downloads/Velmoranth", "~/Downloads/Velmoranth"],
    ["/Users/minji", "~"],
    ["/Users/", "/Users/"],
    ["/Usersx/minji/Downloads", "/Usersx/minji/Downloads"],
    ["/home/minji/Downloads", "/home/minji/Downloads"],
    ["C:\\Users\\민지\\Downloads\\Velmoranth", "C:\\Users\\민지\\Downloads\\Velmoranth"],
  ])("writes %j as %j", (path, shown) => {
    expect(shownFolder(path)).toBe(shown);
  });
});
