import { describe, expect, it } from "vitest";
import type { Page } from "playwright-core";

import type { HistoryEntry } from "../../src/types";
import { useBrowser } from "../support/browser";
import { callsOf, openMain, quietSnapshot, rowWith, toastTexts } from "../support/main-window";

useBrowser();

const snapshot = quietSnapshot();
const entry = (prefix: string) => snapshot.history!.find((e) => e.id.startsWith(prefix))!;
const rich = entry("11111111");
const secret = entry("22222222");
const image = entry("5b0e4a52");
const pinnedFile = entry("55555555");
const markup = entry("66666666");
const heldFile = entry("77777777");

const richRow = (page: Page) => rowWith(page, "회의록");
const menuLabels = (page: Page) => page.locator('[role="menu"] button').allTextContents();

// The menu closes on any scroll, so the row is brought into view before its button is pressed, not by the
// press itself.
async function openRowMenu(page: Page, row: ReturnType<typeof rowWith>) {
  await row.scrollIntoViewIfNeeded();
  await row.hover();
  await row.getByRole("button", { name: "더 보기" }).click();
  await page.locator('[role="menu"]').waitFor();
}

// Runs the toast's time out, so the next case starts without one.
async function clearToast(page: Page) {
  await page.clock.runFor(2_400);
  expect(await toastTexts(page)).toEqual([]);
}

describe("copying a row", () => {
  it("copies on a press and shows the copied state for 1,200 ms, the check mark in place of send", async () => {
    const page = await openMain(quietSnapshot(), { clock: "paused" });
    await richRow(page).locator(".text-preview").click();
    expect(await callsOf(page, "copy_item")).toEqual([{ id: rich.id }]);
    await richRow(page).and(page.locator(".copied")).waitFor();
    expect(await richRow(page).locator(".copied-mark").count()).toBe(1);
    expect(await richRow(page).getByRole("button", { name: "연결된 기기로 보내기" }).count()).toBe(0);
    await page.clock.runFor(1_199);
    expect(await richRow(page).getAttribute("class")).toContain("copied");
    await page.clock.runFor(1);
    expect(await richRow(page).getAttribute("class")).not.toContain("copied");
    expect(await richRow(page).getByRole("button", { name: "연결된 기기로 보내기" }).count()).toBe(1);
    // A successful copy says nothing.
    expect(await toastTexts(page)).toEqual([]);
  });

  it("copies on Enter on the row, not on Enter on its send button or its three dots", async () => {
    const page = await openMain(quietSnapshot(), { clock: "paused" });
    const row = richRow(page);
    await row.focus();
    await page.keyboard.press("Enter");
    await expect.poll(() => callsOf(page, "copy_item")).toEqual([{ id: rich.id }]);
    // The copied state stands in place of the send button from the copy's reply on: it ends before the
    // button is focused.
    await row.and(page.locator(".copied")).waitFor();
    await page.clock.runFor(1_200);

    await row.getByRole("button", { name: "연결된 기기로 보내기" }).waitFor();
    await row.getByRole("button", { name: "연결된 기기로 보내기" }).focus();
    await page.keyboard.press("Enter");
    await expect.poll(() => callsOf(page, "send_item")).toEqual([{ id: rich.id }]);
    await row.getByRole("button", { name: "더 보기" }).focus();
    await page.keyboard.press("Enter");
    await page.locator('[role="menu"]').waitFor();
    await page.keyboard.press("Escape");

    await row.getByRole("button", { name: "연결된 기기로 보내기" }).click();
    await row.getByRole("button", { name: "더 보기" }).click();
    await page.keyboard.press("Escape");
    expect(await callsOf(page, "copy_item")).toHaveLength(1);
    expect(await callsOf(page, "send_item")).toHaveLength(2);
  });

  it("toasts the command's rejection", async () => {
    const page = await openMain(quietSnapshot(), {
      clock: "paused",
      answers: { copy_item: { error: "클립보드를 쓸 수 없습니다" } },
    });
    await richRow(page).click();
    await page.locator(".toast.error").waitFor();
    expect(await toastTexts(page)).toEqual(["클립보드를 쓸 수 없습니다"]);
    expect(await richRow(page).getAttribute("class")).not.toContain("copied");
  });
});

describe("sending a row", () => {
  it("keeps the row clear of the toast that answers it", async () => {
    const page = await openMain(quietSnapshot(), { clock: "paused", viewport: { width: 720, height: 460 } });
    const row = richRow(page);
    // The row's bottom on the window's bottom edge, where the toast shows.
    await row.evaluate((element) => {
      const list = element.closest(".history")!;
      list.scrollTop += element.getBoundingClientRect().bottom - list.getBoundingClientRect().bottom;
    });
    await row.hover();
    await row.getByRole("button", { name: "연결된 기기로 보내기" }).click();
    await page.locator(".toast", { hasText: "보냄" }).waitFor();
    const [rowBox, toastBox] = [await row.boundingBox(), await page.locator(".toast").evaluate((toast) => (toast as HTMLElement).offsetTop)];
    expect(rowBox!.y + rowBox!.height).toBeLessThanOrEqual(toastBox);
  });
});

describe("the row menu", () => {
  it.each<[string, (page: Page) => ReturnType<typeof rowWith>, string[]]>([
    ["formatted text", richRow, ["복사", "연결된 기기로 보내기", "서식 없이 복사", "고정", "기록에서 삭제"]],
    ["pinned sensitive text", (page) => page.locator(".row", { has: page.locator(".masked") }), ["복사", "연결된 기기로 보내기", "고정 해제", "기록에서 삭제"]],
    ["plain text", (page) => rowWith(page, "<b>굵게</b>"), ["복사", "연결된 기기로 보내기", "고정", "기록에서 삭제"]],
    ["image", (page) => page.locator(".row", { has: page.locator(".image-wrap") }), ["복사", "연결된 기기로 보내기", "고정", "열기", "폴더에서 보기", "기록에서 삭제"]],
    ["pinned file", (page) => rowWith(page, "새해 계획.zip"), ["복사", "연결된 기기로 보내기", "고정 해제", "열기", "폴더에서 보기", "기록에서 삭제"]],
  ])("lists its items for %s", async (_, row, labels) => {
    const page = await openMain(quietSnapshot());
    await openRowMenu(page, row(page));
    expect(await menuLabels(page)).toEqual(labels);
    // Opening the menu copies nothing, and keeps the row's actions visible.
    expect(await callsOf(page, "copy_item")).toEqual([]);
    expect(await row(page).locator(".row-actions").getAttribute("class")).toContain("open");
  });

  it("offers no plain copy for a formatted image", async () => {
    const edited = quietSnapshot();
    edited.history!.find((e) => e.id === image.id)!.rich = rich.rich;
    const page = await openMain(edited);
    await openRowMenu(page, page.locator(".row", { has: page.locator(".image-wrap") }));
    expect(await menuLabels(page)).not.toContain("서식 없이 복사");
  });

  // Tall enough that no row's menu reaches past the bottom: a click that had to scroll an item into view
  // would close the menu under it.
  const allRowsInView = { width: 980, height: 1400 };

  // Each case: the row, the item, its command and arguments, and the toast of its success.
  const itemCases = (page: Page): Array<[ReturnType<typeof rowWith>, string, string, object, string | null]> => {
    const imageRow = page.locator(".row", { has: page.locator(".image-wrap") });
    return [
      [richRow(page), "연결된 기기로 보내기", "send_item", { id: rich.id }, "보냄"],
      [richRow(page), "서식 없이 복사", "copy_history_plain", { id: rich.id }, "서식 없이 복사함"],
      [richRow(page), "고정", "set_pinned", { id: rich.id, pinned: true }, null],
      [rowWith(page, "새해 계획.zip"), "고정 해제", "set_pinned", { id: pinnedFile.id, pinned: false }, null],
      [imageRow, "열기", "open_item", { id: image.id }, null],
      [imageRow, "폴더에서 보기", "reveal_item", { id: image.id }, null],
      [rowWith(page, "<b>굵게</b>"), "기록에서 삭제", "delete_item", { id: markup.id }, null],
    ];
  };

  // One press of the item, on the menu of this row: the menu of the previous choice has gone, and the open
  // one is this row's. Nothing is pressed twice, so a command goes once however slow the page is.
  async function chooseFromRowMenu(page: Page, row: ReturnType<typeof rowWith>, label: string) {
    const menu = page.locator('[role="menu"]');
    await menu.waitFor({ state: "detached" });
    await openRowMenu(page, row);
    await row.locator(".row-actions.open").waitFor();
    await menu.getByRole("menuitem", { name: label, exact: true }).click();
  }

  it("calls each item's command with its toast; deleting asks for no confirmation", async () => {
    const page = await openMain(quietSnapshot(), { clock: "paused", viewport: allRowsInView });
    for (const [row, label, command, args, toast] of itemCases(page)) {
      await chooseFromRowMenu(page, row, label);
      await expect.poll(() => callsOf(page, command)).toContainEqual(args);
      if (toast) await page.locator(".toast", { hasText: toast }).waitFor();
      else expect(await toastTexts(page)).toEqual([]);
      await clearToast(page);
    }
    expect(await page.locator('[role="dialog"]').count()).toBe(0);
  });

  it("toasts each item's rejection but the delete's", async () => {
    const page = await openMain(quietSnapshot(), { clock: "paused", viewport: allRowsInView });
    for (const [row, label, command] of itemCases(page)) {
      await page.evaluate((command) => window.__fake.answer(command, { error: "항목 없음" }), command);
      const before = (await callsOf(page, command)).length;
      await chooseFromRowMenu(page, row, label);
      await expect.poll(() => callsOf(page, command)).toHaveLength(before + 1);
      await page.evaluate(() => window.__fake.flush());
      // Once: the item was pressed a single time.
      expect(await callsOf(page, command)).toHaveLength(before + 1);
      if (command === "delete_item") {
        expect(await toastTexts(page)).toEqual([]);
      } else {
        expect(await page.locator(".toast.error").textContent()).toBe("항목 없음");
        await clearToast(page);
      }
      await page.evaluate((command) => window.__fake.answer(command, { value: null }), command);
    }
  });

  it("copies from its first item like a press", async () => {
    const page = await openMain(quietSnapshot(), { clock: "paused" });
    await openRowMenu(page, rowWith(page, "<b>굵게</b>"));
    await page.getByRole("menuitem", { name: "복사", exact: true }).click();
    await rowWith(page, "<b>굵게</b>").and(page.locator(".copied")).waitFor();
    expect(await callsOf(page, "copy_item")).toEqual([{ id: markup.id }]);
  });
});

describe("a row's meta line", () => {
  it.each<[string, HistoryEntry, string[]]>([
    ["a formatted text from another device", rich, ["민지의 MacBook", "2분 전", "서식"]],
    ["this device's sensitive pinned text", secret, ["이 기기", "방금", "곧 삭제"]],
    ["an image with its size", image, ["민지의 MacBook", "3시간 전", "1920×1200", "471 KB"]],
    ["an image without a width", { ...image, width: undefined, height: undefined }, ["민지의 MacBook", "3시간 전", "471 KB"]],
    ["a pinned file", pinnedFile, ["이 기기", "오전 12:05", "1.0 MB"]],
    ["a file kept here over the automatic size limit", heldFile, ["이 기기", "오전 9:10", "700 MB", "자동 전송 한도 초과"]],
  ])("for %s", async (_, shown, parts) => {
    const page = await openMain({ ...quietSnapshot(), history: [shown], transfers: [] }, { clock: "fixed" });
    const meta = page.locator(".row .meta");
    expect(await meta.locator(":scope > span:not(.sep):not(.dir):not(.pin-mark)").allTextContents()).toEqual(parts);
    expect(await meta.locator(".dir").getAttribute("class")).toBe(shown.sourceId ? "dir in" : "dir out");
    expect(await meta.getByRole("img", { name: "고정됨" }).count()).toBe(shown.pinned ? 1 : 0);
  });

  it("draws a placeholder for an image without a thumbnail", async () => {
    const page = await openMain(quietSnapshot());
    expect(await page.locator(".row.kind-image .image-ph").count()).toBe(1);
    expect(await page.locator(".row.kind-image .image-wrap").count()).toBe(1);
  });
});

describe("transfer rows", () => {
  it("show the progress, both amounts and the cancel by direction; a failed cancel says nothing", async () => {
    const edited = quietSnapshot();
    const page = await openMain(edited, { answers: { cancel_transfer: { error: "없음" } } });
    const rows = page.locator(".row.transfer");
    const read = (index: number) =>
      rows.nth(index).evaluate((row) => ({
        name: row.querySelector(".file-name")?.textContent,
        width: (row.querySelector(".progress > div") as HTMLElement).style.width,
        meta: [...row.querySelectorAll(".meta > span")].map((span) => span.textContent),
        cancel: row.querySelector("button")?.getAttribute("aria-label"),
        lead: row.querySelector(".row-lead svg")?.getAttribute("class"),
      }));
    expect([await read(0), await read(1)]).toEqual([
      {
        name: "발표 자료 (최종).pptx",
        width: "50%",
        meta: ["민지의 MacBook", "512 KB / 1.0 MB"],
        cancel: "보내기 취소",
        lead: expect.stringContaining("lucide-arrow-up"),
      },
      {
        name: "<b>사진</b>.heic",
        width: "0%",
        meta: ["갤럭시 S24", "0 B / 0 B"],
        cancel: "받기 취소",
        lead: expect.stringContaining("lucide-arrow-down"),
      },
    ]);
    await rows.nth(1).getByRole("button", { name: "받기 취소" }).click();
    await page.evaluate(() => window.__fake.flush());
    expect(await callsOf(page, "cancel_transfer")).toEqual([{ id: "t-0002" }]);
    expect(await callsOf(page, "copy_item")).toEqual([]);
    expect(await toastTexts(page)).toEqual([]);
  });
});
