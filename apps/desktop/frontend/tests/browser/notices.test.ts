import { describe, expect, it } from "vitest";
import type { Page } from "playwright-core";

import { fixture, openPage, useBrowser } from "../support/browser";
import { emit, openMain, quietSnapshot, release, toastTexts } from "../support/main-window";

useBrowser();

const longFailure =
  "history.json 파일을 읽을 수 없어 비운 채로 시작했습니다. 이전 내용은 /home/사용자/.local/share/velmoranth/history.json.bad에 보관했습니다.";

// The toast's text, whether it lies whole within the toast, and whether it is marked a failure.
const shownToast = (page: Page) =>
  page.locator(".toast").evaluateAll((toasts) =>
    toasts.map((toast) => {
      const text = toast.querySelector(".toast-text") as HTMLElement;
      return { text: text.textContent, whole: text.scrollWidth <= text.clientWidth, error: toast.classList.contains("error") };
    }),
  );

describe("the engine's notices in the main window", () => {
  it("changes nothing on screen for a notice that reports no failure", async () => {
    const page = await openMain(quietSnapshot());
    const before = await page.locator("#root").innerHTML();
    for (const notice of fixture<unknown[]>("notices.json")) await emit(page, "notice", notice);
    await emit(page, "notice", { type: "error", message: "   " });
    await emit(page, "notice", { type: "error" });
    await emit(page, "notice", "error");
    expect(await page.locator("#root").innerHTML()).toBe(before);
  });

  it("shows failures that came before the first snapshot once it is drawn, whole, one after another", async () => {
    const page = await openPage({ clock: "paused", viewport: { width: 760, height: 520 }, fake: { label: "main", answers: { snapshot: { hold: true } } } });
    await emit(page, "notice", { type: "error", message: longFailure });
    await emit(page, "notice", { type: "error", message: "<img src=x onerror=alert(1)> 저장 실패" });
    await page.clock.runFor(100);
    expect(await toastTexts(page)).toEqual([]);

    await release(page, "snapshot", { value: quietSnapshot() });
    await expect.poll(async () => (await page.clock.runFor(20), page.locator(".toolbar").count())).toBe(1);
    expect(await shownToast(page)).toEqual([{ text: longFailure, whole: true, error: true }]);
    // Longer than a toast that answers a click, so that a sentence can be read.
    await page.clock.runFor(7000);
    expect(await toastTexts(page)).toEqual([longFailure]);
    await page.clock.runFor(1200);
    expect(await shownToast(page)).toEqual([{ text: "<img src=x onerror=alert(1)> 저장 실패", whole: true, error: true }]);
    expect(await page.locator(".toast img").count()).toBe(0);
    await page.clock.runFor(8200);
    expect(await toastTexts(page)).toEqual([]);

    await emit(page, "notice", { type: "error", message: "outbox.json 저장 실패: 저장 공간이 부족합니다" });
    expect(await toastTexts(page)).toEqual(["outbox.json 저장 실패: 저장 공간이 부족합니다"]);
  });
});
