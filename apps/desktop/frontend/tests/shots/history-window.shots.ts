// Screenshots of a long history (1,200 entries) scrolled into its middle, where only the rows near what is
// seen are drawn: a day's heading stuck at the top over the rows of every kind, then a row focused from
// the keyboard far from where the list was, at the smallest window (720 x 460) and a common one
// (1280 x 800), in both palettes, written to shots/ for looking at (npm run shots). Nothing is asserted
// beyond the pages drawing without errors.

import { mkdirSync } from "node:fs";
import { resolve } from "node:path";
import type { Page } from "playwright-core";
import { describe, it } from "vitest";

import { useBrowser } from "../support/browser";
import { longHistory, openMain, quietSnapshot } from "../support/main-window";

useBrowser();

const folder = resolve(import.meta.dirname, "../../shots");
mkdirSync(folder, { recursive: true });
const shoot = (page: Page, name: string) => page.screenshot({ path: resolve(folder, `${name}.png`), animations: "disabled" });

const settled = (page: Page) =>
  page
    .waitForFunction(() => [...document.querySelectorAll<HTMLImageElement>(".history img")].every((image) => image.naturalWidth > 0))
    .then(() => page.evaluate(() => new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(done)))));

const cases = [
  ["min", { width: 720, height: 460 }],
  ["wide", { width: 1280, height: 800 }],
] as const;

describe.each(cases.flatMap(([size, viewport]) => (["dark", "light"] as const).map((palette) => [size, viewport, palette] as const)))(
  "the %s window in the %s palette",
  (size, viewport, palette) => {
    it("a long history scrolled", async () => {
      const snapshot = { ...quietSnapshot(), history: longHistory(1200, 6), transfers: [] };
      snapshot.settings.theme = palette;
      const page = await openMain(snapshot, { viewport, clock: "fixed" });
      await page.locator(".history").evaluate((list) => (list.scrollTop = list.scrollHeight * 0.4));
      await settled(page);
      await shoot(page, `history-scrolled-${size}-${palette}`);

      await page.getByRole("button", { name: "클립보드 보내기" }).focus();
      await page.keyboard.press("Tab");
      await page.keyboard.press("End");
      await page.keyboard.press("ArrowUp");
      await settled(page);
      await shoot(page, `history-end-${size}-${palette}`);
    });
  },
);
