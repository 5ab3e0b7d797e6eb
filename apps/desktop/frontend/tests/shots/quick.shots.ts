// Screenshots of the quick-paste window in both palettes, written to shots/ for looking at (npm run shots).
// Nothing is asserted beyond the pages drawing without errors.

import { mkdirSync } from "node:fs";
import { resolve } from "node:path";
import type { Page } from "playwright-core";
import { describe, it } from "vitest";

import { fixtureNow, useBrowser } from "../support/browser";
import { push } from "../support/main-window";
import { macUserAgent, openQuick, quickSnapshot, searchField } from "../support/quick-window";

useBrowser();

const folder = resolve(import.meta.dirname, "../../shots");
mkdirSync(folder, { recursive: true });
const shoot = (page: Page, name: string) => page.screenshot({ path: resolve(folder, `${name}.png`), animations: "disabled" });

describe.each(["dark", "light"] as const)("the quick-paste window in the %s palette", (palette) => {
  it("the list, a search, the banners and the empty states", async () => {
    const snapshot = quickSnapshot({ theme: palette, quickAutoPaste: true });
    const extra = snapshot.history!.map((entry, i) => ({
      ...entry,
      id: `extra-${i}`,
      pinned: undefined,
      ts: fixtureNow - 86_400_000 * 3,
      text: entry.text && `${"아주 긴 줄\t".repeat(30)}${entry.text}`,
    }));
    snapshot.history = [...snapshot.history!, ...extra];
    const page = await openQuick(snapshot, {
      clock: "fixed",
      answers: { paste_permission: { value: false }, quick_paste: { error: "클립보드를 쓸 수 없습니다" } },
    });
    await shoot(page, `quick-list-${palette}`);
    await page.keyboard.press("ArrowDown");
    await page.keyboard.press("ArrowDown");
    await page.keyboard.press("Enter");
    await page.locator(".quick-banner.error").waitFor();
    await shoot(page, `quick-banners-${palette}`);
    await searchField(page).fill("macbook");
    await shoot(page, `quick-search-${palette}`);
    await searchField(page).fill("없는 말");
    await shoot(page, `quick-no-results-${palette}`);
    await push(page, { ...snapshot, history: [] });
    await shoot(page, `quick-empty-${palette}`);
  });

  it("on a Mac, copying only", async () => {
    const page = await openQuick(quickSnapshot({ theme: palette, quickAutoPaste: false }), { clock: "fixed", userAgent: macUserAgent });
    await shoot(page, `quick-mac-copy-only-${palette}`);
  });
});
