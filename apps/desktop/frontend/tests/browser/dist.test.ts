import { resolve } from "node:path";
import { describe, expect, inject, it } from "vitest";

// @ts-expect-error: a plain script of the build, without types
import { checkDist } from "../../tools/check-dist.mjs";

describe("the build under test", () => {
  it("is exactly the page, one script, one style sheet and the host's own 256-pixel icon", () => {
    expect(checkDist(inject("distFolder"), resolve(import.meta.dirname, "../../../icons/256x256.png"))).toEqual([]);
  });
});
