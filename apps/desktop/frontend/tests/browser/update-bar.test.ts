import { describe, expect, it } from "vitest";
import type { Page } from "playwright-core";

import type { UpdateInfo } from "../../src/types";
import { fixture, useBrowser } from "../support/browser";
import { callsOf, emit, openMain, quietSnapshot, toastTexts } from "../support/main-window";

useBrowser();

const [withNotes, withoutNotes] = fixture<UpdateInfo[]>("update-info.json");
const bar = (page: Page) => page.locator(".update-bar");
const updateNow = (page: Page) => bar(page).getByRole("button", { name: "지금 업데이트" });
const close = (page: Page) => bar(page).getByRole("button", { name: "닫기" });
const percent = (page: Page) => bar(page).locator(".update-progress").textContent();

describe("the update bar", () => {
  it("announces, installs with its progress, and brings the buttons back for a null progress", async () => {
    const page = await openMain(quietSnapshot(), { answers: { install_update: { hold: true } } });
    expect(await bar(page).count()).toBe(0);
    await emit(page, "update-available", withNotes);
    expect(await bar(page).getAttribute("role")).toBe("status");
    expect(await bar(page).locator(".update-text").textContent()).toBe("새 버전 0.2.0 이 있습니다");
    expect(await bar(page).locator("b").textContent()).toBe("0.2.0");
    expect(await close(page).count()).toBe(1);

    await updateNow(page).click();
    expect(await percent(page)).toBe("0%");
    expect(await bar(page).locator(".spinner").count()).toBe(1);
    expect(await close(page).count()).toBe(0);
    expect(await callsOf(page, "install_update")).toEqual([{}]);
    await emit(page, "update-progress", 0.4);
    expect(await percent(page)).toBe("40%");
    await emit(page, "update-progress", 0.826);
    expect(await percent(page)).toBe("83%");

    // A download of unknown size: the buttons come back while it goes on; the next number shows again.
    await emit(page, "update-progress", null);
    expect([await updateNow(page).count(), await close(page).count()]).toEqual([1, 1]);
    await emit(page, "update-progress", 1);
    expect(await percent(page)).toBe("100%");
  });

  it("restores the button and toasts a failed installation", async () => {
    const page = await openMain(quietSnapshot(), { clock: "paused", answers: { install_update: { hold: true } } });
    await emit(page, "update-available", withoutNotes);
    expect(await bar(page).locator("b").textContent()).toBe("0.2.1-beta.1");
    await updateNow(page).click();
    await emit(page, "update-progress", 0.5);
    await page.evaluate(() => window.__fake.release("install_update", { error: "업데이트 서버에 연결할 수 없습니다" }));
    await page.locator(".toast.error").waitFor();
    expect(await toastTexts(page)).toEqual(["업데이트 서버에 연결할 수 없습니다"]);
    expect(await updateNow(page).count()).toBe(1);
    expect(await bar(page).locator(".update-progress").count()).toBe(0);
  });

  it("hides on its close button until the next announcement", async () => {
    const page = await openMain(quietSnapshot());
    await emit(page, "update-available", withNotes);
    await close(page).click();
    expect(await bar(page).count()).toBe(0);
    await emit(page, "update-progress", 0.3);
    expect(await bar(page).count()).toBe(0);
    await emit(page, "update-available", withoutNotes);
    expect(await bar(page).locator("b").textContent()).toBe("0.2.1-beta.1");
  });

  it("keeps progress that comes before any announcement hidden, and shows it with the announcement", async () => {
    const page = await openMain(quietSnapshot());
    await emit(page, "update-progress", 0.25);
    expect(await bar(page).count()).toBe(0);
    await emit(page, "update-available", withNotes);
    expect(await percent(page)).toBe("25%");
  });
});
