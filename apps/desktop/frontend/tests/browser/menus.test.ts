import { describe, expect, it } from "vitest";
import type { Locator, Page } from "playwright-core";

import { useBrowser } from "../support/browser";
import { callsOf, openMain, quietSnapshot, rowWith } from "../support/main-window";

useBrowser();

interface MenuCase {
  // Opens the page and returns the menu's trigger, which nothing has opened yet.
  trigger: () => Promise<{ page: Page; trigger: Locator }>;
  items: string[];
  choose: string;
  command: string;
  args: unknown;
}

// A menu closes on any scroll, and focusing a trigger may scroll it into view: the scroll's event, dispatched
// with the next frame, must come before the menu opens.
const nextFrame = (page: Page) => page.evaluate(() => new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(done))));

const unpaused = () => ({ ...quietSnapshot(), paused: false, pausedUntil: null });
const snapshot = quietSnapshot();
const rich = snapshot.history!.find((entry) => entry.text?.startsWith("회의록"))!;
const firstDevice = snapshot.devices[0];

const menuCases: Array<[string, MenuCase]> = [
  [
    "the row menu",
    {
      trigger: async () => {
        const page = await openMain(quietSnapshot());
        // From the row, the arrows lead to its actions.
        await rowWith(page, "회의록").focus();
        await page.keyboard.press("ArrowRight");
        await page.keyboard.press("ArrowRight");
        return { page, trigger: rowWith(page, "회의록").locator('[aria-haspopup="menu"]') };
      },
      items: ["복사", "연결된 기기로 보내기", "서식 없이 복사", "고정", "기록에서 삭제"],
      choose: "고정",
      command: "set_pinned",
      args: { id: rich.id, pinned: true },
    },
  ],
  [
    "a device's menu",
    {
      trigger: async () => {
        const page = await openMain(quietSnapshot());
        const trigger = page.locator(".device").first().locator('[aria-haspopup="menu"]');
        await trigger.focus();
        return { page, trigger };
      },
      items: ["자동 전송", "페어링 해제"],
      choose: "자동 전송",
      command: "set_peer_auto_send",
      args: { deviceId: firstDevice.id, on: !firstDevice.autoSend },
    },
  ],
  [
    "the pause menu",
    {
      trigger: async () => {
        const page = await openMain(unpaused());
        const trigger = page.getByRole("button", { name: "일시정지" });
        await trigger.focus();
        return { page, trigger };
      },
      items: ["5분", "30분", "1시간", "다시 켤 때까지"],
      choose: "30분",
      command: "set_paused_for",
      args: { minutes: 30 },
    },
  ],
  [
    "the file menu",
    {
      trigger: async () => {
        const page = await openMain(quietSnapshot(), { answers: { "plugin:dialog|open": { value: null } } });
        const trigger = page.getByRole("button", { name: "파일 보내기" });
        await trigger.focus();
        return { page, trigger };
      },
      items: ["파일 고르기…", "폴더 고르기… (zip 으로 보냄)"],
      choose: "폴더 고르기… (zip 으로 보냄)",
      command: "plugin:dialog|open",
      args: { options: { multiple: true, directory: true } },
    },
  ],
  [
    "the running applications' menu in the settings",
    {
      trigger: async () => {
        const page = await openMain(quietSnapshot(), {
          answers: {
            running_apps: {
              value: [
                { id: "notepad.exe", name: "메모장" },
                { id: "code.exe", name: "Code" },
                { id: "slack.exe", name: "Slack" },
              ],
            },
            quick_presets: { value: [] },
            "plugin:autostart|is_enabled": { value: false },
            "plugin:app|version": { value: "0.1.0" },
          },
        });
        await page.getByRole("button", { name: "설정", exact: true }).focus();
        await page.keyboard.press("Enter");
        const trigger = page.getByRole("button", { name: "실행 중인 앱에서 추가" });
        await trigger.focus();
        return { page, trigger };
      },
      items: ["메모장", "Code", "Slack"],
      choose: "Code",
      command: "update_settings",
      args: expect.objectContaining({
        settings: expect.objectContaining({ excludedApps: [...snapshot.settings.excludedApps, { id: "code.exe", name: "Code" }] }),
      }),
    },
  ],
];

// The label of the menu item that has the focus, or null when the focus is on no item.
const focusedItem = (page: Page) =>
  page.evaluate(() => (document.activeElement?.matches('[role^="menuitem"]') ? document.activeElement.textContent : null));
const menuCount = (page: Page) => page.locator('[role="menu"]').count();
const triggerFocused = (trigger: Locator) => trigger.evaluate((element) => element === document.activeElement);
// Every scroll position a stray arrow could move.
const scrollPositions = (page: Page) =>
  page.evaluate(() =>
    [document.scrollingElement, ...document.querySelectorAll(".history, .device-scroll, .modal-body")].map((element) => element?.scrollTop),
  );

describe("a menu driven by keys alone", () => {
  it.each(menuCases)("%s", async (_, { trigger: open, items, choose, command, args }) => {
    const { page, trigger } = await open();
    // Where Tab from the trigger goes, to compare with Tab from the open menu.
    await page.keyboard.press("Tab");
    await page.evaluate(() => ((window as unknown as { tabbedTo: Element | null }).tabbedTo = document.activeElement));
    await trigger.focus();
    await nextFrame(page);
    const scrolled = await scrollPositions(page);

    await page.keyboard.press("Enter");
    expect(await focusedItem(page)).toBe(items[0]);
    const walked: Array<string | null> = [];
    for (const key of ["ArrowDown", "ArrowDown", "End", "ArrowDown", "Home", "ArrowUp"]) {
      await page.keyboard.press(key);
      walked.push(await focusedItem(page));
    }
    const last = items[items.length - 1];
    expect(walked).toEqual([items[1 % items.length], items[2 % items.length], last, items[0], items[0], last]);
    expect(await scrollPositions(page)).toEqual(scrolled);

    await page.keyboard.press("Escape");
    expect([await menuCount(page), await triggerFocused(trigger)]).toEqual([0, true]);

    // Only the choice calls the command from here on (leaving a settings field above may have saved it).
    const before = (await callsOf(page, command)).length;
    await page.keyboard.press(" ");
    expect(await focusedItem(page)).toBe(items[0]);
    for (let step = 0; step < items.indexOf(choose); step++) await page.keyboard.press("ArrowDown");
    await page.keyboard.press("Enter");
    await expect.poll(async () => (await callsOf(page, command)).slice(before)).toEqual([args]);
    expect([await menuCount(page), await triggerFocused(trigger)]).toEqual([0, true]);

    await page.keyboard.press("Enter");
    expect(await menuCount(page)).toBe(1);
    await page.keyboard.press("Tab");
    expect(await menuCount(page)).toBe(0);
    expect(await page.evaluate(() => document.activeElement === (window as unknown as { tabbedTo: Element | null }).tabbedTo)).toBe(true);
  });

  it("opened by a press, takes the arrows from its first item on", async () => {
    const page = await openMain(unpaused());
    await page.getByRole("button", { name: "일시정지" }).click();
    expect(await focusedItem(page)).toBe(null);
    await page.keyboard.press("ArrowDown");
    expect(await focusedItem(page)).toBe("5분");
    await page.keyboard.press("Escape");
    expect(await triggerFocused(page.getByRole("button", { name: "일시정지" }))).toBe(true);
  });
});
