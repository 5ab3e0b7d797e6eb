// The engine's "error" notices, for the main view to show: a failure found at the start (a state file it
// could not read) comes before anything is drawn, and a failure while the window is closed comes with no
// one to see it, so each waits until the view can show it. The other notices are drawn from the
// snapshots that follow them, or not at all.

import { useEffect } from "preact/hooks";

import { listen } from "./bridge";

// Kept at most, the newest: more failures than this at once say nothing more than the last ones.
const heldErrorCount = 16;
// Long enough to read a sentence that names a file and where it went.
export const errorNoticeMs = 8000;

const pending: string[] = [];
const subscribers = new Set<() => void>();
let feedStarted = false;

export function takeNotice(notice: unknown) {
  if (typeof notice !== "object" || notice === null) return;
  const { type, message } = notice as Record<string, unknown>;
  if (type !== "error" || typeof message !== "string" || message.trim() === "") return;
  if (pending.length === heldErrorCount) pending.shift();
  pending.push(message);
  for (const subscriber of [...subscribers]) subscriber();
}

export function startNoticeFeed() {
  if (feedStarted) return;
  feedStarted = true;
  listen("notice", takeNotice);
}

// Shows the waiting failures through `show` (which must stay the same), oldest first, each for
// `errorNoticeMs`, from the time `ready` is true; one that comes while another is shown waits for it.
export function useErrorNotices(ready: boolean, show: (message: string) => void) {
  startNoticeFeed();
  useEffect(() => {
    if (!ready) return;
    let timer: ReturnType<typeof setTimeout> | undefined;
    const showNext = () => {
      timer = undefined;
      const message = pending.shift();
      if (message === undefined) return;
      show(message);
      timer = setTimeout(showNext, errorNoticeMs);
    };
    const subscriber = () => {
      if (timer === undefined) showNext();
    };
    subscribers.add(subscriber);
    showNext();
    return () => {
      subscribers.delete(subscriber);
      clearTimeout(timer);
    };
  }, [ready]);
}
