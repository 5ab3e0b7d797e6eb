import { render } from "preact";
import { act } from "preact/test-utils";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

import { useNowTicker } from "../../src/clock";

const start = new Date(2026, 2, 14, 15, 7).getTime();
const seen: number[] = [];

function Clock({ interval }: { interval?: number }) {
  seen.push(useNowTicker(interval));
  return null;
}

beforeEach(() => {
  vi.useFakeTimers({ now: start });
  seen.length = 0;
});
afterEach(() => vi.useRealTimers());

describe("useNowTicker", () => {
  it("refreshes every interval, restarts with a new interval, and stops when the view goes", async () => {
    const root = document.createElement("div");
    await act(() => render(<Clock />, root));
    expect(seen.at(-1)).toBe(start);
    await act(() => {
      vi.advanceTimersByTime(30_000);
    });
    expect(seen.at(-1)).toBe(start + 30_000);

    await act(() => render(<Clock interval={15_000} />, root));
    await act(() => {
      vi.advanceTimersByTime(15_000);
    });
    expect(seen.at(-1)).toBe(start + 45_000);

    await act(() => render(null, root));
    expect(vi.getTimerCount()).toBe(0);
  });
});
