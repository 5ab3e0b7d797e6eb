import { describe, expect, it } from "vitest";

import { itemAfterKey } from "../../src/roving";

describe("itemAfterKey", () => {
  // key, from, count, then where a menu (wrapping) and a list (stopping) go.
  it.each<[string, number, number, number | null, number | null]>([
    ["ArrowDown", 0, 4, 1, 1],
    ["ArrowDown", 3, 4, 0, 3],
    ["ArrowDown", -1, 4, 0, 0],
    ["ArrowUp", 2, 4, 1, 1],
    ["ArrowUp", 0, 4, 3, 0],
    ["ArrowUp", -1, 4, 3, 3],
    ["Home", 2, 4, 0, 0],
    ["End", 0, 4, 3, 3],
    ["ArrowDown", 0, 1, 0, 0],
    ["ArrowDown", -1, 0, null, null],
    ["End", -1, 0, null, null],
    ["ArrowRight", 1, 4, null, null],
    ["Enter", 1, 4, null, null],
  ])("%s from %i of %i", (key, at, count, menu, list) => {
    expect([itemAfterKey(key, at, count, true), itemAfterKey(key, at, count, false)]).toEqual([menu, list]);
  });
});
