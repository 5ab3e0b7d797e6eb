// The quick-paste window in the browser tests: its page at the window's size over the fake backend, which
// answers the view's three loading calls, and the ways tests read what the view shows.

import type { Page } from "playwright-core";
import { expect } from "vitest";

import type { HangulFace } from "../../src/fonts";
import type { HistoryEntry, QuickPreset, Snapshot } from "../../src/types";
import { openPage } from "./browser";
import type { FakeAnswer } from "./fake-backend";
import { callsOf, fullSnapshot } from "./main-window";

export const quickViewport = { width: 520, height: 580 };
export const macUserAgent =
  "Mozilla/5.0 (Macintosh; Intel Mac OS X 14_4) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/102.0 Safari/537.36";
export const presets: QuickPreset[] = [
  { id: "ctrl+shift+v", label: "Ctrl+Shift+V" },
  { id: "ctrl+alt+v", label: "Ctrl+Alt+V" },
];

// The full fixture with the settings a test needs.
export function quickSnapshot(settings: Partial<Snapshot["settings"]> = {}, history?: HistoryEntry[]): Snapshot {
  const snapshot = fullSnapshot();
  Object.assign(snapshot.settings, settings);
  if (history) snapshot.history = history;
  return snapshot;
}

export interface QuickOptions {
  answers?: Record<string, FakeAnswer>;
  clock?: "paused" | "fixed";
  userAgent?: string;
  colorScheme?: "light" | "dark";
  fontFamilies?: string[];
  hangulFace?: HangulFace;
}

// Returned once the first load has asked for the paste permission and its reply has been taken in. On a
// paused clock the view's effects wait for the clock, which is moved on in small steps until then.
export async function openQuick(snapshot: Snapshot, options: QuickOptions = {}): Promise<Page> {
  const page = await openPage({
    clock: options.clock,
    viewport: quickViewport,
    userAgent: options.userAgent,
    colorScheme: options.colorScheme,
    fake: {
      label: "quick",
      fontFamilies: options.fontFamilies,
      hangulFace: options.hangulFace,
      answers: {
        snapshot: { value: snapshot },
        quick_presets: { value: presets },
        paste_permission: { value: true },
        ...options.answers,
      },
    },
  });
  await expect
    .poll(async () => {
      if (options.clock === "paused") await page.clock.runFor(20);
      return (await callsOf(page, "paste_permission")).length;
    })
    .toBe(1);
  await page.evaluate(() => window.__fake.flush());
  if (options.clock === "paused") await page.clock.runFor(20);
  return page;
}

export const rowTexts = (page: Page) => page.locator(".quick-row .quick-text").allTextContents();
export const selectedIndex = (page: Page) => page.locator('.quick-row[aria-selected="true"]').getAttribute("data-i");
export const searchField = (page: Page) => page.locator(".quick-head input");
export const isSearchFocused = (page: Page) =>
  page.evaluate(() => document.activeElement === document.querySelector(".quick-head input"));
