// What the quick-paste view fetches from the native side each time the window opens.

import { commands } from "../../commands";
import type { HistoryEntry } from "../../types";
import { shortcutLabel } from "./quick-rules";

export interface QuickData {
  entries: HistoryEntry[];
  autoPaste: boolean;
  // Null until the settings came.
  theme: string | null;
  shortcutLabel: string;
  pasteAllowed: boolean;
}

// The three calls one after the other, each reply applied as it arrives (so of overlapping loads the last
// reply of each kind wins). A failed call ends the load quietly; what earlier steps applied stays.
export async function loadQuickData(apply: (change: Partial<QuickData>) => void): Promise<void> {
  try {
    const snap = await commands.snapshot();
    const { quickAutoPaste, theme, quickShortcut } = snap.settings;
    apply(Array.isArray(snap.history) ? { entries: snap.history, autoPaste: quickAutoPaste, theme } : { autoPaste: quickAutoPaste, theme });
    const presets = await commands.quickPresets();
    apply({ shortcutLabel: shortcutLabel(presets, quickShortcut) });
    const allowed = await commands.pastePermission(false);
    apply({ pasteAllowed: allowed });
  } catch {
    // nothing is shown for a failed load: the next opening loads again
  }
}
