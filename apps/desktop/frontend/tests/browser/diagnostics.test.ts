import { describe, expect, it } from "vitest";
import type { Page } from "playwright-core";

import type { Diagnostics } from "../../src/types";
import { fixture, useBrowser } from "../support/browser";
import type { FakeAnswer } from "../support/fake-backend";
import { answer, callsOf, openMain, quietSnapshot, release, toastTexts } from "../support/main-window";

useBrowser();

const dialog = (page: Page) => page.getByRole("dialog", { name: "연결 진단" });
const recheck = (page: Page) => dialog(page).getByRole("button", { name: "다시 확인" });
const exportButton = (page: Page) => dialog(page).getByRole("button", { name: "로그 내보내기…" });

// On a paused clock the dialog's first check waits for the clock, which is moved on in small steps until
// the check has asked. Tests that read a toast take that clock: a toast stays until the test moves it on.
async function openDiagnostics(
  answers: Record<string, FakeAnswer>,
  options: { permissions?: string[]; clock?: "paused"; viewport?: { width: number; height: number } } = {},
) {
  const page = await openMain(quietSnapshot(), { answers, ...options });
  await page.getByRole("button", { name: "설정" }).click();
  await page.getByRole("button", { name: "연결 진단과 로그" }).click();
  await dialog(page).waitFor();
  if (options.clock === "paused") {
    await expect
      .poll(async () => {
        await page.clock.runFor(20);
        return (await callsOf(page, "diagnostics")).length;
      })
      .toBe(1);
  }
  return page;
}

describe("the diagnostics dialog without a report", () => {
  it("shows the loading line; a failing first check toasts its text, keeps the line and enables 다시 확인 again", async () => {
    const page = await openDiagnostics({ diagnostics: { hold: true }, recent_logs: { hold: true } }, { clock: "paused" });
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
    const page = await openDiagnostics({ diagnostics: { hold: true }, "plugin:dialog|save": { value: null } }, { clock: "paused" });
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

// What a row or box shows, as one line of text per element.
const texts = (page: Page, selector: string) =>
  dialog(page).locator(selector).evaluateAll((found) => found.map((element) => element.textContent));
const thisDevice = (page: Page) =>
  dialog(page).locator(".form-group", { hasText: "이 기기" }).locator(".form-row").allTextContents();

describe("the diagnostics dialog with a report", () => {
  it("shows the hints with their icons, this device and every peer's reach with the error that explains it", async () => {
    const report = fixture<Diagnostics>("diagnostics-peers.json");
    report.hints.push({ level: "notice", text: "다른 수준" });
    const page = await openDiagnostics({ diagnostics: { value: report }, recent_logs: { value: [] } });
    await dialog(page).locator(".diag").waitFor();

    const hints = await dialog(page)
      .locator(".diag-hint")
      .evaluateAll((found) => found.map((hint) => [hint.className, hint.querySelector("svg")?.getAttribute("class"), hint.textContent]));
    expect(hints.map(([level]) => level)).toEqual(["diag-hint warn", "diag-hint warn", "diag-hint error", "diag-hint warn", "diag-hint notice"]);
    expect(hints.map(([, glyph]) => glyph?.match(/lucide-([a-z-]+)/)?.[1])).toEqual([
      "triangle-exclamation-point",
      "triangle-exclamation-point",
      "circle-exclamation-point",
      "triangle-exclamation-point",
      "circle-exclamation-point",
    ]);
    // A name in markup stays text.
    expect(hints[2][2]).toContain("<img src=x onerror=alert(1)>: 기기는 보이지만");
    expect(await dialog(page).locator("img").count()).toBe(0);

    expect(await thisDevice(page)).toEqual([
      "주소192.168.0.12/24, 10.20.0.5/16",
      "포트42901수신 대기",
      "자동 탐색mDNS 켜짐비컨 꺼짐근처 3대",
    ]);
    expect(await dialog(page).getByText("비컨 꺼짐").getAttribute("class")).toBe("tag");

    const peers = await dialog(page)
      .locator(".diag-peer")
      .evaluateAll((rows) =>
        rows.map((row) => ({
          left: row.querySelector(".diag-peer-name")?.textContent,
          tags: [...row.querySelectorAll(".tag")].map((tag) => `${tag.className}:${tag.textContent}`),
          error: row.querySelector(".diag-err")?.textContent ?? null,
        })),
      );
    expect(peers).toEqual([
      // Reached in 0 ms: green, its waiting entries, and no line for the stale send error.
      { left: "민지의 MacBook192.168.0.21", tags: ["tag green:0 ms", "tag yellow:3개 대기"], error: null },
      // The probe's reason comes before the last send error.
      { left: "갤럭시 S24", tags: ["tag red:연결 안 됨"], error: "주소 모름" },
      { left: "<img src=x onerror=alert(1)>192.168.0.31", tags: ["tag red:연결 안 됨"], error: report.peers[2].probeError },
      { left: '서재 "Linux" 박스10.77.0.9', tags: ["tag red:연결 안 됨", "tag yellow:1개 대기"], error: "응답 시간 초과" },
    ]);

    // 500 characters without a space stay inside the dialog, broken where they must be.
    const [panel, error] = await Promise.all([
      dialog(page).boundingBox(),
      dialog(page).locator(".diag-err").nth(1).boundingBox(),
    ]);
    expect(error!.x + error!.width).toBeLessThanOrEqual(panel!.x + panel!.width);
    expect(error!.height).toBeGreaterThan(40);
  });

  it("shows only 연결 안 됨 for a peer without any error, the last send error when the probe gave none, and cuts a long name", async () => {
    const report = fixture<Diagnostics>("diagnostics-peers.json");
    report.peers[0] = { ...report.peers[0], rttMs: null, lastError: null, pending: 0 };
    report.peers[3] = { ...report.peers[3], probeError: null, lastError: "보내기 실패", name: "아주 긴 이름 ".repeat(20) };
    const page = await openDiagnostics({ diagnostics: { value: report }, recent_logs: { value: [] } });
    const rows = dialog(page).locator(".diag-peer");
    await rows.first().waitFor();
    expect([await rows.nth(0).locator(".tag").allTextContents(), await rows.nth(0).locator(".diag-err").count()]).toEqual([
      ["연결 안 됨"],
      0,
    ]);
    expect(await rows.nth(3).locator(".diag-err").textContent()).toBe("보내기 실패");
    const label = rows.nth(3).locator(".diag-peer-label");
    const [shown, full] = await label.evaluate((element) => [element.clientWidth, element.scrollWidth]);
    expect(shown).toBeLessThan(full);
    expect(await label.evaluate((element) => getComputedStyle(element).textOverflow)).toBe("ellipsis");
  });

  it("reads 없음 without an address and has no peer group without paired devices; an all-clear report has its one ok hint", async () => {
    const page = await openDiagnostics({ diagnostics: { value: fixture("diagnostics-offline.json") }, recent_logs: { value: [] } });
    await dialog(page).locator(".diag").waitFor();
    expect(await thisDevice(page)).toEqual([
      "주소없음",
      "포트42917응답 없음",
      "자동 탐색mDNS 꺼짐비컨 꺼짐근처 0대",
    ]);
    expect(await dialog(page).locator(".diag-hint.error").count()).toBe(2);
    expect(await dialog(page).getByText("연결한 기기").count()).toBe(0);

    await answer(page, "diagnostics", { value: fixture("diagnostics-clear.json") });
    await recheck(page).click();
    await expect.poll(() => texts(page, ".diag-hint")).toEqual(["문제가 없습니다. 아직 연결한 기기가 없습니다."]);
    expect(await dialog(page).locator(".diag-hint.ok .lucide-circle-check").count()).toBe(1);
  });

  it("keeps the report during a check and after a failed one, and replaces it after a good one", async () => {
    const page = await openDiagnostics(
      { diagnostics: { value: fixture("diagnostics-offline.json") }, recent_logs: { value: ["첫 줄"] } },
      { clock: "paused" },
    );
    await dialog(page).locator(".diag").waitFor();
    await answer(page, "diagnostics", { hold: true });
    await recheck(page).click();
    expect([await recheck(page).isDisabled(), await dialog(page).locator(".diag-hint").count()]).toEqual([true, 3]);
    await release(page, "diagnostics", { error: "engine is not ready" });
    await page.locator(".toast.error", { hasText: "engine is not ready" }).waitFor();
    expect([await recheck(page).isDisabled(), await dialog(page).locator(".diag-hint").count()]).toEqual([false, 3]);
    expect(await dialog(page).locator(".diag-log").textContent()).toBe("첫 줄");

    await answer(page, "diagnostics", { value: fixture("diagnostics-clear.json") });
    await answer(page, "recent_logs", { value: ["둘째 줄"] });
    await recheck(page).click();
    await expect.poll(() => dialog(page).locator(".diag-log").textContent()).toBe("둘째 줄");
    expect(await dialog(page).locator(".diag-hint").count()).toBe(1);
  });
});

describe("the recent log lines", () => {
  const logLines = () => {
    const lines = Array.from({ length: 40 }, (_, index) => `2026-03-14T06:07:${String(index).padStart(2, "0")}Z\tINFO\tvelmoranth_core::engine: 줄 ${index}`);
    lines[5] = `긴 줄 ${"가".repeat(10_000)}`;
    return lines;
  };

  it("keep tabs and wrap long lines in a box of 180 px scrolled to its end, and 복사 puts them on the clipboard", async () => {
    const lines = logLines();
    const page = await openDiagnostics(
      { diagnostics: { value: fixture("diagnostics-clear.json") }, recent_logs: { value: lines } },
      { permissions: ["clipboard-read", "clipboard-write"], clock: "paused" },
    );
    const box = dialog(page).locator(".diag-log");
    // The lines arrive after the dialog opens, and the dialog grows in: both settle before the box is measured.
    const metrics = () =>
      box.evaluate((element) => ({
        text: element.textContent,
        end: element.scrollTop + element.clientHeight >= element.scrollHeight - 1,
        scrolled: element.scrollTop > 0,
        wide: element.scrollWidth > element.clientWidth,
        height: Math.round(element.getBoundingClientRect().height),
      }));
    await expect.poll(metrics).toEqual({ text: lines.join("\n"), end: true, scrolled: true, wide: false, height: 180 });

    await dialog(page).getByRole("button", { name: "복사" }).click();
    await page.locator(".toast", { hasText: "로그를 복사했습니다" }).waitFor();
    expect(await page.evaluate(() => navigator.clipboard.readText())).toBe(lines.join("\n"));
  });

  it("scroll with the dialog's body as its one scroll area, which shows the whole box at its end", async () => {
    const page = await openDiagnostics(
      { diagnostics: { value: fixture("diagnostics-peers.json") }, recent_logs: { value: logLines() } },
      { viewport: { width: 720, height: 460 } },
    );
    await dialog(page).locator(".diag-log", { hasText: "줄 39" }).waitFor();
    const scrollers = () =>
      dialog(page).evaluate((panel) =>
        [...panel.querySelectorAll("*")]
          .filter((element) => ["auto", "scroll"].includes(getComputedStyle(element).overflowY) && element.scrollHeight > element.clientHeight)
          .map((element) => element.className),
      );
    await expect.poll(scrollers).toEqual(["modal-body", "diag-log"]);
    const body = dialog(page).locator(".modal-body");
    await body.evaluate((element) => element.scrollTo(0, element.scrollHeight));
    const [frame, log] = [await body.boundingBox(), await dialog(page).locator(".diag-log").boundingBox()];
    expect(log!.y).toBeGreaterThanOrEqual(frame!.y);
    expect(log!.y + log!.height).toBeLessThanOrEqual(frame!.y + frame!.height);
  });

  it("says none arrived yet, and 복사 then puts an empty text on the clipboard", async () => {
    const page = await openDiagnostics(
      { diagnostics: { value: fixture("diagnostics-clear.json") }, recent_logs: { value: [] } },
      { permissions: ["clipboard-read", "clipboard-write"], clock: "paused" },
    );
    await page.evaluate(() => navigator.clipboard.writeText("전에 복사한 것"));
    expect(await dialog(page).locator(".diag-log").textContent()).toBe("아직 로그가 없습니다");
    await dialog(page).getByRole("button", { name: "복사" }).click();
    await page.locator(".toast", { hasText: "로그를 복사했습니다" }).waitFor();
    expect(await page.evaluate(() => navigator.clipboard.readText())).toBe("");
  });
});
