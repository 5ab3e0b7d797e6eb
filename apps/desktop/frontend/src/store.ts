// The page's mirror of the engine: the last snapshot, with the last history list received, and that list.
// The record is replaced whole at each change, so views can compare it by identity.

import { useEffect, useReducer } from "preact/hooks";

import { listen } from "./bridge";
import { commands } from "./commands";
import type { HistoryEntry, Snapshot } from "./types";

// A snapshot with the history it stands for, whether or not its push carried one.
export type WholeSnapshot = Snapshot & { history: HistoryEntry[] };

export interface StoreRecord {
  snap: WholeSnapshot | null;
  history: HistoryEntry[];
}

let record: StoreRecord = { snap: null, history: [] };
let feedStarted = false;
const subscribers = new Set<() => void>();

export function currentRecord(): StoreRecord {
  return record;
}

// A push without a history list (absent or null) keeps the previous list; an empty list replaces it.
export function applySnapshot(snapshot: unknown) {
  if (typeof snapshot !== "object" || snapshot === null || Array.isArray(snapshot)) {
    console.warn("snapshot dropped: not an object");
    return;
  }
  const pushed = snapshot as Snapshot;
  const history = Array.isArray(pushed.history) ? pushed.history : record.history;
  record = { snap: { ...pushed, history }, history };
  for (const subscriber of [...subscribers]) subscriber();
}

// Once per page: listen first, so no push between the call and its reply is missed, then ask. A failed
// call is not reported; the first push fills the store.
export function startSnapshotFeed() {
  if (feedStarted) return;
  feedStarted = true;
  listen("snapshot", applySnapshot);
  commands.snapshot().then(applySnapshot, () => {});
}

// The store for a view: starts the feed on the first call and re-renders the view after every change while
// it is shown.
export function useSnapshotStore(): StoreRecord {
  startSnapshotFeed();
  const [, rerender] = useReducer((count: number) => count + 1, 0);
  const rendered = record;
  useEffect(() => {
    const subscriber = () => rerender(0);
    subscribers.add(subscriber);
    // A change between this render and the subscription would otherwise wait for the next one.
    if (record !== rendered) subscriber();
    return () => {
      subscribers.delete(subscriber);
    };
  }, []);
  return record;
}
