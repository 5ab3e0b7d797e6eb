import { useRef, useState } from "preact/hooks";

import { commands } from "../../../commands";
import { errorText } from "../../../errors";
import { texts } from "../../../texts";
import type { Settings } from "../../../types";
import { useStillShown } from "../still-shown";

// The host's refusal to register the shortcut, whichever commit brought it.
const isShortcutRefusal = (text: string) => text.startsWith(texts.settings.shortcutRefusedPrefix);

type Change = Partial<Settings> | ((current: Settings) => Partial<Settings>);

export interface WorkingCopy {
  // The record every control shows.
  settings: Settings;
  // Changes the record without sending it (a field being typed in).
  edit: (change: Partial<Settings>) => void;
  // Changes the record and sends it whole. Without a change it sends the record as it stands; a function
  // computes the change from the record as it stands.
  commit: (change?: Change) => void;
  // The same for the shortcut, whose success also clears its note.
  commitShortcut: (quickShortcut: string) => void;
  // The last rejected commit's text, until a later commit succeeds; a refused shortcut is not one.
  commitError: string | null;
  // The last refusal of the shortcut, by a shortcut change or any other commit, until a later shortcut
  // change succeeds.
  shortcutError: string | null;
}

// The dialog's private copy of the settings, taken once when it opens and never refreshed from later
// snapshots. Every commit sends the whole copy; `onboarded` travels in it unchanged. The outcome of a
// commit is not awaited, and edits made meanwhile build on the copy, not on the last reply.
export function useWorkingCopy(initial: Settings): WorkingCopy {
  const [settings, setSettings] = useState(initial);
  const latest = useRef(initial);
  const [commitError, setCommitError] = useState<string | null>(null);
  const [shortcutError, setShortcutError] = useState<string | null>(null);
  const shown = useStillShown();

  const edit = (change: Partial<Settings>) => {
    latest.current = { ...latest.current, ...change };
    setSettings(latest.current);
  };
  const send = (change: Change, onSaved: () => void, onRejected: (text: string) => void) => {
    edit(typeof change === "function" ? change(latest.current) : change);
    commands.updateSettings(latest.current).then(
      () => shown.current && onSaved(),
      (rejection) => shown.current && onRejected(errorText(rejection)),
    );
  };
  const saved = () => setCommitError(null);
  // The engine saves the settings before it registers the shortcut, so a refused shortcut is a saved
  // commit with a note at the shortcut; anything else (the configuration not written) goes in the banner.
  const rejected = (text: string) => {
    if (!isShortcutRefusal(text)) {
      setCommitError(text);
      return;
    }
    saved();
    setShortcutError(text);
  };
  return {
    settings,
    edit,
    commit: (change = {}) => send(change, saved, rejected),
    commitShortcut: (quickShortcut) =>
      send(
        { quickShortcut },
        () => {
          saved();
          setShortcutError(null);
        },
        rejected,
      ),
    commitError,
    shortcutError,
  };
}
