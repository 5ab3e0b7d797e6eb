import { describe, expect, it } from "vitest";
import type { Page } from "playwright-core";

import type { Snapshot } from "../../src/types";
import { useBrowser } from "../support/browser";
import { callsOf, openMain, push, quietSnapshot, rowWith } from "../support/main-window";

useBrowser();

// How many rows the list has, where in it the row with the focus stands (-1: none) and which Tab would
// reach: by the grid's numbers, as the list draws only the rows near what is seen.
const rowState = (page: Page) =>
  page.evaluate(() => {
    const place = (row: Element | null) => (row?.matches("[data-row]") ? Number(row.getAttribute("aria-rowindex")) - 1 : -1);
    return {
      count: Number(document.querySelector(".history-rows")!.getAttribute("aria-rowcount")),
      focused: place(document.activeElement),
      tabbable: [...document.querySelectorAll<HTMLElement>("[data-row]")].filter((row) => row.tabIndex === 0).map(place),
    };
  });
const focusedName = (page: Page) => page.evaluate(() => document.activeElement?.getAttribute("aria-label") ?? null);
const insideList = (page: Page) => page.evaluate(() => !!document.activeElement?.closest(".history"));
// Whether the row with the focus lies whole inside the list's visible part, below its sticky heading.
const focusedRowInView = (page: Page) =>
  page.evaluate(() => {
    const row = document.activeElement!.getBoundingClientRect();
    const list = document.querySelector(".history")!.getBoundingClientRect();
    const head = document.activeElement!.closest("section")?.querySelector(".day-head")?.getBoundingClientRect();
    return row.top >= (head?.bottom ?? list.top) - 0.5 && row.bottom <= list.bottom + 0.5;
  });

describe("the history list from the keyboard", () => {
  it("is one Tab stop whose arrows, Home and End go from row to row and whose rows lead to their actions", async () => {
    const page = await openMain(quietSnapshot(), { viewport: { width: 980, height: 460 } });
    await page.getByRole("button", { name: "클립보드 보내기" }).focus();
    await page.keyboard.press("Tab");
    const { count } = await rowState(page);
    expect(count).toBeGreaterThan(4);
    expect(await rowState(page)).toEqual({ count, focused: 0, tabbable: [0] });
    await page.keyboard.press("Tab");
    expect(await insideList(page)).toBe(false);
    await page.keyboard.press("Shift+Tab");
    expect((await rowState(page)).focused).toBe(0);

    const walk: number[] = [];
    for (const key of ["ArrowDown", "ArrowDown", "End", "ArrowDown", "ArrowUp", "Home", "ArrowUp"]) {
      await page.keyboard.press(key);
      walk.push((await rowState(page)).focused);
      expect(await focusedRowInView(page)).toBe(true);
    }
    expect(walk).toEqual([1, 2, count - 1, count - 1, count - 2, 0, 0]);
    // Tab leaves from and comes back to the row last focused.
    await page.keyboard.press("End");
    await page.keyboard.press("Shift+Tab");
    await page.keyboard.press("Tab");
    expect(await rowState(page)).toEqual({ count, focused: count - 1, tabbable: [count - 1] });

    const row = rowWith(page, "회의록");
    await row.focus();
    await expect.poll(() => row.locator(".row-actions").evaluate((actions) => getComputedStyle(actions).opacity)).toBe("1");
    const reached: Array<string | null> = [];
    for (const key of ["ArrowRight", "ArrowRight", "ArrowRight", "ArrowLeft", "ArrowLeft"]) {
      await page.keyboard.press(key);
      reached.push(await focusedName(page));
    }
    expect(reached).toEqual(["연결된 기기로 보내기", "더 보기", "더 보기", "연결된 기기로 보내기", null]);
    expect(await row.evaluate((element) => element === document.activeElement)).toBe(true);
    // From an action the arrows go on to the next row.
    await page.keyboard.press("ArrowRight");
    await page.keyboard.press("ArrowDown");
    expect(await rowWith(page, "회의록").evaluate((element) => element.nextElementSibling === document.activeElement)).toBe(true);

    await row.focus();
    await page.keyboard.press("Enter");
    const rich = quietSnapshot().history!.find((entry) => entry.text?.startsWith("회의록"))!;
    await expect.poll(() => callsOf(page, "copy_item")).toEqual([{ id: rich.id }]);
  });

  // Pinned by the row's menu, a row moves to the pinned section; deleted, it leaves its place to the next.
  it.each<[string, (page: Page) => Promise<void>]>([
    [
      "the keyboard",
      async (page) => {
        await rowWith(page, "<b>굵게</b>").focus();
        // Focusing the row scrolled it into view; the menu would close on that scroll's event.
        await page.evaluate(() => new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(done))));
        await page.keyboard.press("ArrowRight");
        await page.keyboard.press("ArrowRight");
        await page.keyboard.press("Enter");
        await page.getByRole("menuitem", { name: "고정", exact: true }).focus();
        await page.keyboard.press("Enter");
      },
    ],
    [
      "the pointer",
      async (page) => {
        const row = rowWith(page, "<b>굵게</b>");
        await row.scrollIntoViewIfNeeded();
        await row.hover();
        await row.getByRole("button", { name: /^더 보기/ }).click();
        await page.getByRole("menuitem", { name: "고정", exact: true }).click();
      },
    ],
  ])("follows a row pinned by %s to its new place and keeps the focus on it", async (_, pin) => {
    const snapshot = quietSnapshot();
    const page = await openMain(snapshot, { viewport: { width: 720, height: 460 } });
    await pin(page);
    const markup = snapshot.history!.find((entry) => entry.text?.startsWith("<b>"))!;
    await expect.poll(() => callsOf(page, "set_pinned")).toEqual([{ id: markup.id, pinned: true }]);
    const pinned: Snapshot = { ...snapshot, history: snapshot.history!.map((entry) => (entry === markup ? { ...entry, pinned: true } : entry)) };
    await push(page, pinned);
    const moved = rowWith(page, "<b>굵게</b>");
    expect(await moved.evaluate((row) => row.closest("section")!.querySelector(".day-head")!.textContent)).toBe("고정");
    expect(await moved.evaluate((row) => row.contains(document.activeElement))).toBe(true);
    await expect.poll(() => focusedRowInView(page)).toBe(true);

    // Taken away with the focus on it, a row leaves the focus to the row now at its place.
    await moved.focus();
    const at = (await rowState(page)).focused;
    await push(page, { ...pinned, history: pinned.history!.filter((entry) => entry.id !== markup.id) });
    expect((await rowState(page)).focused).toBe(at);
  });
});
