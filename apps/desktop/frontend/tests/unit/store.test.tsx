import { readFileSync } from "node:fs";
import { render } from "preact";
import { act } from "preact/test-utils";
import { beforeEach, describe, expect, it, vi } from "vitest";

import type { HistoryEntry, Snapshot } from "../../src/types";

const order: string[] = [];
const listeners = new Map<string, (payload: unknown) => void>();
let answerSnapshot: (value: unknown) => void = () => {};
vi.mock("../../src/bridge", () => ({
  windowLabel: "main",
  listen: (name: string, handler: (payload: unknown) => void) => {
    order.push(`listen ${name}`);
    listeners.set(name, handler);
    return () => listeners.delete(name);
  },
  invoke: (command: string) => {
    order.push(`invoke ${command}`);
    return new Promise((resolve) => (answerSnapshot = resolve));
  },
}));

const store = await import("../../src/store");

const read = (name: string): Snapshot => JSON.parse(readFileSync(`${import.meta.dirname}/../fixtures/${name}`, "utf8"));
const full = read("snapshot-full.json");
const event = read("snapshot-event.json");

describe("applySnapshot", () => {
  beforeEach(() => store.applySnapshot({ ...full, history: [] }));

  it("keeps the list for a push without history, absent or null, and empties it for an empty list", () => {
    store.applySnapshot(full);
    const history = full.history as HistoryEntry[];
    expect(store.currentRecord().history).toBe(history);

    expect("history" in event).toBe(false);
    store.applySnapshot(event);
    expect(store.currentRecord()).toEqual({ snap: { ...event, history }, history });
    expect(store.currentRecord().snap!.history).toBe(history);

    store.applySnapshot({ ...event, history: null });
    expect(store.currentRecord().history).toBe(history);

    store.applySnapshot({ ...event, history: [] });
    expect(store.currentRecord().history).toEqual([]);
  });

  it("replaces the record on every change", () => {
    const before = store.currentRecord();
    store.applySnapshot(event);
    expect(store.currentRecord()).not.toBe(before);
  });

  it("drops a payload that is not an object", () => {
    const warn = vi.spyOn(console, "warn").mockImplementation(() => {});
    const before = store.currentRecord();
    for (const payload of [null, 42, "text", [full]]) store.applySnapshot(payload);
    expect(store.currentRecord()).toBe(before);
    expect(warn).toHaveBeenCalledTimes(4);
    warn.mockRestore();
  });
});

describe("the feed", () => {
  it("listens before it asks, once per page, and re-renders the view with every push", async () => {
    const seen: Array<string | undefined> = [];
    function View() {
      const { snap, history } = store.useSnapshotStore();
      seen.push(snap ? `${snap.me.name} ${history.length}` : undefined);
      return null;
    }
    const root = document.createElement("div");
    await act(() => render(<View />, root));
    await act(() => render(<View />, root));
    expect(order).toEqual(["listen snapshot", "invoke snapshot"]);

    await act(async () => answerSnapshot({ ...full, me: { ...full.me, name: "reply" } }));
    await act(() => listeners.get("snapshot")!({ ...event, me: { ...event.me, name: "push" } }));
    expect(seen.slice(-2)).toEqual([`reply ${full.history!.length}`, `push ${full.history!.length}`]);
    render(null, root);
  });
});
