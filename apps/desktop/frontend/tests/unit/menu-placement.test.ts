// @vitest-environment node
import { describe, expect, it } from "vitest";

import { estimatedMenuHeight, placeMenu } from "../../src/primitives/menu-placement";

const viewport = { width: 980, height: 640 };
const rect = (left: number, top: number, width = 28, height = 28) => ({ left, top, right: left + width, bottom: top + height });

describe("placeMenu", () => {
  it("estimates 12 px plus 30 per item and 9 per separator", () => {
    expect(estimatedMenuHeight(6, 1)).toBe(12 + 180 + 9);
    expect(estimatedMenuHeight(0, 0)).toBe(12);
  });

  it.each([
    ["below a trigger with room, right-aligned", rect(500, 100), 201, "right", { right: 452, top: 132 }],
    ["above a trigger near the bottom", rect(500, 500), 201, "right", { right: 452, bottom: 144 }],
    // 560 + 4 + 68 = 632 is the last bottom that fits above the 8 px edge.
    ["below when it just fits", rect(500, 532), 68, "right", { right: 452, top: 564 }],
    ["above when one pixel is missing", rect(500, 532), 69, "right", { right: 452, bottom: 112 }],
    ["8 px from the right edge", rect(960, 100, 28), 100, "right", { right: 8, top: 132 }],
    ["left-aligned at the trigger's left", rect(120, 100), 100, "left", { left: 120, top: 132 }],
    ["8 px from the left edge", rect(2, 100), 100, "left", { left: 8, top: 132 }],
  ] as const)("%s", (_, trigger, height, align, placement) => {
    expect(placeMenu(trigger, viewport, height, align)).toEqual(placement);
  });
});
