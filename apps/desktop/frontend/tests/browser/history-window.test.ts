// A long history draws only the rows near what is seen, yet reads and behaves as one list: every row is
// reached from the keyboard in the list's order, the focus, the row Tab reaches and what is seen stay put
// across snapshots, scrolling through rows not drawn before moves nothing on screen, and only the drawn
// rows' thumbnails are loaded.

import { describe, expect, it } from "vitest";
import type { Page } from "playwright-core";

import type { HistoryEntry, Snapshot } from "../../src/types";
import { useBrowser } from "../support/browser";
import { longHistory, openMain, push, quietSnapshot } from "../support/main-window";

useBrowser();

const viewport = { width: 720, height: 460 };
const withHistory = (history: HistoryEntry[], transfers = quietSnapshot().transfers): Snapshot => ({ ...quietSnapshot(), history, transfers });

// The rows' keys in the list's order: transfers, the pinned entries, then the others.
const keysInOrder = (snapshot: Snapshot) => [
  ...snapshot.transfers.map((transfer) => `t:${transfer.id}`),
  ...snapshot.history!.filter((entry) => entry.pinned).map((entry) => `e:${entry.id}`),
  ...snapshot.history!.filter((entry) => !entry.pinned).map((entry) => `e:${entry.id}`),
];

// Lets the scroll events of the last changes, the drawing they bring and the thumbnails it asks for run
// their course. A thumbnail that has come moves the rows only until the next frame is drawn, and a test
// that looks in between would see what is never shown.
const settle = async (page: Page) => {
  await page.waitForFunction(() => [...document.querySelectorAll<HTMLImageElement>(".history img")].every((image) => image.naturalWidth > 0));
  await page.evaluate(
    () => new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(() => requestAnimationFrame(done)))),
  );
};

// Where a row's top lies in the list's visible part; null when it is not drawn.
const rowTop = (page: Page, key: string) =>
  page.evaluate((key) => {
    const row = document.querySelector(`[data-row="${key}"]`);
    return row ? row.getBoundingClientRect().top - document.querySelector(".history")!.getBoundingClientRect().top : null;
  }, key);

// The first drawn row whose top lies below the list's top and the sticky heading over it.
const firstSeenRow = (page: Page) =>
  page.evaluate(() => {
    const list = document.querySelector(".history")!.getBoundingClientRect();
    const row = [...document.querySelectorAll<HTMLElement>(".day-section [data-row]")].find((row) => row.getBoundingClientRect().top >= list.top + 40);
    return row!.dataset.row!;
  });

const scrollList = (page: Page, to: number | "end") =>
  page.evaluate((to) => {
    const list = document.querySelector(".history")!;
    list.scrollTop = to === "end" ? list.scrollHeight : to;
  }, to);

const focusState = (page: Page) =>
  page.evaluate(() => ({
    focused: (document.activeElement as HTMLElement).dataset.row ?? null,
    tabbable: [...document.querySelectorAll<HTMLElement>("[data-row]")].filter((row) => row.tabIndex === 0).map((row) => row.dataset.row),
  }));

describe("a long history", () => {
  it("draws as much for 1,200 entries as for 100, and tells the grid's size", async () => {
    const drawn: unknown[] = [];
    for (const count of [100, 1200]) {
      const snapshot = withHistory(longHistory(count, 7));
      const page = await openMain(snapshot, { viewport });
      await settle(page);
      drawn.push(
        await page.evaluate(() => ({
          elements: document.querySelectorAll(".history *").length,
          rows: document.querySelectorAll(".day-section [data-row]").length,
        })),
      );
      expect(await page.locator(".history-rows").getAttribute("aria-rowcount")).toBe(String(count + snapshot.transfers.length));
    }
    expect(drawn[1]).toEqual(drawn[0]);
    expect((drawn[0] as { rows: number }).rows).toBeLessThan(40);
  });

  // Without thumbnails, whose coming moves rows on its own time.
  it("reaches every row with the arrows in the list's order, each in view and numbered, and End and Home the ends", async () => {
    const snapshot = withHistory(longHistory(200, 7).map((entry) => ({ ...entry, thumb: undefined })));
    const keys = keysInOrder(snapshot);
    const page = await openMain(snapshot, { viewport });
    // A face that comes late wraps the texts anew, and rows in view with them.
    await page.evaluate(() => document.fonts.ready);
    await page.getByRole("button", { name: "클립보드 보내기" }).focus();
    await page.keyboard.press("Tab");
    const walk = await page.evaluate(async (count) => {
      const list = document.querySelector(".history")!;
      // How far the row reaches out of the visible part, below the sticky heading.
      const steps: Array<{ key: string | undefined; index: string | null; outside: number }> = [];
      for (let step = 0; step < count; step += 1) {
        const row = document.activeElement as HTMLElement;
        const box = row.getBoundingClientRect();
        const head = row.closest("section")?.querySelector(".day-head")?.getBoundingClientRect();
        const view = list.getBoundingClientRect();
        steps.push({
          key: row.dataset.row,
          index: row.getAttribute("aria-rowindex"),
          outside: Math.max(0, (head?.bottom ?? view.top) - box.top, box.bottom - view.bottom),
        });
        row.dispatchEvent(new KeyboardEvent("keydown", { key: "ArrowDown", bubbles: true, cancelable: true }));
        await new Promise((done) => setTimeout(done, 0));
      }
      return steps;
    }, keys.length);
    expect(walk.map((step) => step.key)).toEqual(keys);
    expect(walk.map((step) => step.index)).toEqual(keys.map((_, index) => String(index + 1)));
    // Scroll positions are whole pixels and the rows' edges are not, so a row brought into view may stand
    // out by a fraction of a pixel, and by up to one where the list was scrolled again to keep it in place.
    expect(walk.filter((step) => step.outside >= 1)).toEqual([]);

    await page.keyboard.press("Home");
    expect((await focusState(page)).focused).toBe(keys[0]);
    await page.keyboard.press("End");
    expect((await focusState(page)).focused).toBe(keys.at(-1));
    await settle(page);
    expect(await rowTop(page, keys.at(-1)!)).not.toBeNull();
  });

  it("keeps the row Tab reaches while it is scrolled far out of the drawn part, and brings it back to view", async () => {
    const snapshot = withHistory(longHistory(300, 7));
    const keys = keysInOrder(snapshot);
    const page = await openMain(snapshot, { viewport });
    await page.locator(`[data-row="${keys[5]}"]`).focus();
    await page.getByRole("button", { name: "클립보드 보내기" }).focus();
    await scrollList(page, "end");
    await settle(page);
    expect(await focusState(page)).toEqual({ focused: null, tabbable: [keys[5]] });
    await page.keyboard.press("Tab");
    expect((await focusState(page)).focused).toBe(keys[5]);
    await settle(page);
    const top = await rowTop(page, keys[5]);
    expect(top).toBeGreaterThanOrEqual(0);
    expect(top).toBeLessThan(viewport.height);
  });

  it("keeps the focus, the row Tab reaches and what is seen across snapshots that change around them", async () => {
    const history = longHistory(300, 7);
    const snapshot = withHistory(history);
    const page = await openMain(snapshot, { viewport });
    await scrollList(page, 6000);
    await settle(page);
    const seen = await firstSeenRow(page);
    await page.locator(`[data-row="${seen}"]`).focus();
    const top = await rowTop(page, seen);
    const at = history.findIndex((entry) => `e:${entry.id}` === seen);

    const pushes: Array<[string, Snapshot]> = [
      ["a push without a history", { ...snapshot, history: undefined, transfers: [] }],
      ["entries removed above and below", withHistory(history.filter((_, index) => index !== 1 && index !== at - 5 && index !== at + 3), [])],
      ["an entry unpinned above", withHistory(history.map((entry, index) => (index === 0 ? { ...entry, pinned: undefined } : entry)), [])],
      ["a transfer starting above the rows", withHistory(history, quietSnapshot().transfers)],
    ];
    const after: unknown[] = [];
    for (const [, pushed] of pushes) {
      await push(page, pushed);
      await settle(page);
      // Scroll positions are whole pixels, row heights not: a change above may move the row by less than one.
      after.push({ ...(await focusState(page)), still: Math.abs((await rowTop(page, seen))! - top!) < 1.5 });
    }
    expect(after).toEqual(pushes.map(() => ({ focused: seen, tabbable: [seen], still: true })));
  });

  it("moves nothing on screen when scrolled up through rows it has not drawn before, under the sticky headings of theirs", async () => {
    const snapshot = withHistory(longHistory(300, 7), []);
    const page = await openMain(snapshot, { viewport });
    await scrollList(page, "end");
    await settle(page);
    const steps: unknown[] = [];
    for (let step = 0; step < 12; step += 1) {
      const seen = await firstSeenRow(page);
      const before = (await rowTop(page, seen))!;
      await page.locator(".history").evaluate((list) => list.scrollBy(0, -350));
      await settle(page);
      // The heading of the first row seen stays at the top while the rows under it go on.
      const headed = await page.evaluate((key) => {
        const list = document.querySelector(".history")!.getBoundingClientRect();
        const row = document.querySelector(`[data-row="${key}"]`)!;
        const head = row.closest("section")!.querySelector(".day-head")!.getBoundingClientRect();
        return head.bottom > list.top - 1 && head.bottom <= row.getBoundingClientRect().top + 1;
      }, await firstSeenRow(page));
      steps.push({ moved: Math.abs((await rowTop(page, seen))! - before - 350) < 1.5 ? 350 : (await rowTop(page, seen))! - before, headed });
    }
    expect(steps).toEqual(steps.map(() => ({ moved: 350, headed: true })));
  });

  it("loads the thumbnails of the drawn rows only", async () => {
    const page = await openMain(withHistory(longHistory(300), []), { viewport });
    const loaded = () =>
      page.evaluate(() => performance.getEntriesByType("resource").filter((entry) => entry.name.includes("/asset/")).map((entry) => entry.name));
    await expect.poll(async () => (await loaded()).length).toBeGreaterThan(0);
    const atTop = await loaded();
    expect(atTop.length).toBeLessThan(15);
    await scrollList(page, "end");
    await settle(page);
    const last = longHistory(300).filter((entry) => entry.kind === "image").at(-1)!;
    await expect.poll(async () => (await loaded()).some((name) => decodeURIComponent(name).endsWith(last.thumb!))).toBe(true);
    expect((await loaded()).length).toBeLessThan(30);
  });
});
