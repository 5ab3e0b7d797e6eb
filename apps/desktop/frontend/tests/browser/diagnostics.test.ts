import { describe, expect, it } from "vitest";
import type { Page } from "playwright-core";

import type { Snapshot } from "../../src/types";
import { useBrowser } from "../support/browser";
import type { FakeAnswer } from "../support/fake-backend";
import { answer, callsOf, fullSnapshot, openMain, release, toastTexts } from "../support/main-window";

useBrowser();

const dialog = (page: Page) => page.getByRole("dialog", { name: "연결 진단" });
const recheck = (page: Page) => dialog(page).getByRole("button", { name: "다시 확인" });
const exportButton = (page: Page) => dialog(page).getByRole("button", { name: "로그 내보내기…" });
const quiet = (): Snapshot => ({ ...fullSnapshot(), incoming: [], outgoing: null });

async function openDiagnostics(answers: Record<string, FakeAnswer>, options: { permissions?: string[] } = {}) {
  const page = await openMain(quiet(), { answers, permissions: options.permissions });
  await page.getByRole("button", { name: "설정" }).click();
  await page.getByRole("button", { name: "연결 진단과 로그" }).click();
  await dialog(page).waitFor();
  return page;
}

describe("the diagnostics dialog without a report", () => {
  it("shows the loading line; a failing first check toasts its text, keeps the line and enables 다시 확인 again", async () => {
    const page = await openDiagnostics({ diagnostics: { hold: true }, recent_logs: { hold: true } });
    expect(await dialog(page).locator(".modal-sub").textContent()).toBe("같은 Wi\u2011Fi 안에서 기기끼리 닿는지 지금 확인합니다");
    expect(await dialog(page).locator(".diag-loading").textContent()).toBe("확인하는 중…");
    expect(await dialog(page).locator(".diag-loading .spinner").count()).toBe(1);
    expect([await recheck(page).isDisabled(), await recheck(page).locator(".spinner").count()]).toEqual([true, 1]);
    expect([await callsOf(page, "diagnostics"), await callsOf(page, "recent_logs")]).toEqual([[{}], [{ lines: 300 }]]);

    await release(page, "diagnostics", { error: "engine is not ready" });
    await page.locator(".toast.error", { hasText: "engine is not ready" }).waitFor();
    expect(await dialog(page).locator(".diag-loading").count()).toBe(1);
    expect([await recheck(page).isDisabled(), await recheck(page).locator(".spinner").count()]).toEqual([false, 0]);
    await release(page, "recent_logs", { value: ["늦은 줄"] });
    await recheck(page).click();
    expect(await callsOf(page, "diagnostics")).toHaveLength(2);
    expect(await recheck(page).isDisabled()).toBe(true);

    // A check still running when the dialog closes shows nothing afterwards.
    await page.keyboard.press("Escape");
    await release(page, "recent_logs", { error: "늦은 실패" });
    expect(await page.locator(".toast", { hasText: "늦은 실패" }).count()).toBe(0);
  });

  it("suggests a log file named by the date in UTC, does nothing when the picker is cancelled, and toasts how the export went", async () => {
    const page = await openDiagnostics({ diagnostics: { hold: true }, "plugin:dialog|save": { value: null } });
    // 08:30 on 15 March in Seoul is still 14 March in UTC.
    await page.clock.setFixedTime(Date.UTC(2026, 2, 14, 23, 30));
    await exportButton(page).click();
    await expect.poll(() => callsOf(page, "plugin:dialog|save")).toEqual([
      { options: { defaultPath: "velmoranth-log-2026-03-14.txt", filters: [{ name: "텍스트", extensions: ["txt"] }] } },
    ]);
    await page.evaluate(() => window.__fake.flush());
    expect([await callsOf(page, "export_logs"), await toastTexts(page)]).toEqual([[], []]);

    await answer(page, "plugin:dialog|save", { value: "C:\\Users\\민지\\Desktop\\진단.txt" });
    await exportButton(page).click();
    await page.locator(".toast", { hasText: "로그를 저장했습니다" }).waitFor();
    expect(await callsOf(page, "export_logs")).toEqual([{ path: "C:\\Users\\민지\\Desktop\\진단.txt" }]);

    await answer(page, "export_logs", { error: "액세스가 거부되었습니다. (os error 5)" });
    await exportButton(page).click();
    await page.locator(".toast.error", { hasText: "액세스가 거부되었습니다. (os error 5)" }).waitFor();
    // A failing picker shows nothing.
    await answer(page, "plugin:dialog|save", { error: "dialog failed" });
    await exportButton(page).click();
    await page.evaluate(() => window.__fake.flush());
    expect(await callsOf(page, "export_logs")).toHaveLength(2);
    expect((await toastTexts(page)).filter((text) => text !== "액세스가 거부되었습니다. (os error 5)")).toEqual([]);
  });
});
