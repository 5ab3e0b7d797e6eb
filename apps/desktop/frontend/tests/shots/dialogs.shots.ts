// Screenshots of every dialog and every onboarding step in both palettes, written to shots/ for looking
// at (npm run shots). Nothing is asserted beyond the pages drawing without errors.

import { mkdirSync } from "node:fs";
import { resolve } from "node:path";
import type { Page } from "playwright-core";
import { describe, it } from "vitest";

import type { Snapshot } from "../../src/types";
import { fixture, useBrowser } from "../support/browser";
import { firstStartSnapshot, fullSnapshot, openMain, push, quietSnapshot } from "../support/main-window";

useBrowser();

const folder = resolve(import.meta.dirname, "../../shots");
mkdirSync(folder, { recursive: true });
const shoot = (page: Page, name: string) => page.screenshot({ path: resolve(folder, `${name}.png`), animations: "disabled" });
const palettes = ["dark", "light"] as const;

function themed(snapshot: Snapshot, palette: string): Snapshot {
  snapshot.settings.theme = palette;
  return snapshot;
}

describe.each(palettes)("the dialogs in the %s palette", (palette) => {
  it("pairing", async () => {
    const snapshot = themed(fullSnapshot(), palette);
    const page = await openMain(snapshot, { clock: "fixed" });
    await shoot(page, `pairing-incoming-${palette}`);
    const long = structuredClone(snapshot);
    long.incoming[0].device.name = "<b>지훈의</b> iPad ".repeat(12) + "x".repeat(56);
    await push(page, long);
    await shoot(page, `pairing-incoming-long-${palette}`);
    const outgoing = snapshot.outgoing!;
    for (const [status, code, message] of [
      ["connecting", null, null],
      ["waiting", outgoing.code, null],
      ["failed", null, "상대 기기에서 거절했습니다"],
    ] as const) {
      await push(page, { ...snapshot, incoming: [], outgoing: { ...outgoing, status, code, message } });
      await shoot(page, `pairing-outgoing-${status}-${palette}`);
    }
    // The unpair confirmation of a device with a long name made of markup.
    const stranger = structuredClone(snapshot);
    Object.assign(stranger, { incoming: [], outgoing: null });
    stranger.devices[0].name = `<img src=x onerror=alert(1)>${"가".repeat(200)}`;
    await push(page, stranger);
    const row = page.locator(".device").first();
    await row.hover();
    await row.getByRole("button", { name: "더 보기" }).click();
    await page.getByRole("menuitem", { name: "페어링 해제" }).click();
    await shoot(page, `unpair-long-name-${palette}`);
  });

  it("connect by address", async () => {
    const page = await openMain(themed(fullSnapshot(), palette), {
      clock: "fixed",
      answers: { connect_address: { error: "주소를 찾을 수 없습니다" } },
    });
    await push(page, { ...themed(fullSnapshot(), palette), incoming: [], outgoing: null });
    await page.getByRole("button", { name: "기기 연결" }).click();
    await shoot(page, `connect-${palette}`);
    await page.locator("#connect-addr").fill("nas.local:42901");
    await page.locator("#connect-addr").press("Enter");
    await page.locator(".modal-text.error").waitFor();
    await shoot(page, `connect-error-${palette}`);
  });

  it("settings", async () => {
    const snapshot = themed(fullSnapshot(), palette);
    Object.assign(snapshot, { incoming: [], outgoing: null });
    snapshot.me.downloadDir = "/Users/minji/" + "아주 긴 폴더 이름/".repeat(20);
    const page = await openMain(snapshot, {
      clock: "fixed",
      viewport: { width: 980, height: 1500 },
      answers: {
        "plugin:autostart|is_enabled": { value: true },
        "plugin:app|version": { value: "0.1.0" },
        quick_presets: {
          value: [
            { id: "ctrl+shift+v", label: "Ctrl+Shift+V" },
            { id: "ctrl+alt+v", label: "Ctrl+Alt+V" },
          ],
        },
        running_apps: { value: [{ id: "keepass.exe", name: "KeePass" }, { id: "notepad.exe", name: "메모장" }] },
        check_update: { error: "업데이트 확인 실패: 피드의 platforms에 이 빌드의 대상이 없습니다" },
      },
    });
    await page.getByRole("button", { name: "설정" }).click();
    await page.locator(".settings-version", { hasText: "0.1.0" }).waitFor();
    await shoot(page, `settings-${palette}`);
    await page.evaluate(() => window.__fake.answer("update_settings", { error: "설정 파일을 쓸 수 없습니다: 디스크가 가득 찼습니다" }));
    await page.getByRole("switch", { name: "이미지" }).click();
    await page.evaluate(() =>
      window.__fake.answer("update_settings", { error: "단축키를 쓸 수 없습니다 (다른 앱이 쓰는 중일 수 있음): Ctrl+Shift+V" }),
    );
    await page.locator("#settings-shortcut").selectOption("ctrl+shift+v");
    await page.getByRole("button", { name: "새 버전 확인" }).click();
    await page.locator(".form-note.error-note").waitFor();
    await shoot(page, `settings-errors-${palette}`);
    await page.getByRole("button", { name: "실행 중인 앱에서 추가" }).click();
    await shoot(page, `settings-add-menu-${palette}`);
    await page.keyboard.press("Escape");
    await page.getByRole("button", { name: "기록 모두 삭제" }).click();
    await shoot(page, `settings-clear-${palette}`);
  });

  it("diagnostics", async () => {
    const lines = Array.from({ length: 30 }, (_, index) => `2026-03-14T06:07:${String(index).padStart(2, "0")}Z\tINFO\tvelmoranth_core::engine: 줄 ${index}`);
    lines[28] = `2026-03-14T06:07:28Z\tWARN\tvelmoranth_core::net: ${"가".repeat(10_000)}`;
    const page = await openMain(themed(quietSnapshot(), palette), {
      clock: "fixed",
      viewport: { width: 980, height: 1000 },
      answers: { diagnostics: { value: fixture("diagnostics-peers.json") }, recent_logs: { value: lines } },
    });
    await page.getByRole("button", { name: "설정" }).click();
    await page.getByRole("button", { name: "연결 진단과 로그" }).click();
    await page.locator(".diag-log").waitFor();
    await shoot(page, `diagnostics-peers-${palette}`);
    await page.locator(".modal-body").evaluate((body) => body.scrollTo(0, body.scrollHeight));
    await shoot(page, `diagnostics-log-${palette}`);
    await page.evaluate(() => window.__fake.answer("recent_logs", { value: [] }));
    await page.evaluate((report) => window.__fake.answer("diagnostics", { value: report }), fixture("diagnostics-offline.json"));
    await page.getByRole("button", { name: "다시 확인" }).click();
    await page.getByText("아직 로그가 없습니다").waitFor();
    await shoot(page, `diagnostics-offline-${palette}`);
  });

  it("onboarding", async () => {
    const snapshot = themed(firstStartSnapshot(), palette);
    snapshot.me.addresses = ["192.168.0.12"];
    const page = await openMain(snapshot, { clock: "fixed", answers: { update_settings: { error: "설정 파일을 쓸 수 없습니다" } } });
    await page.locator(".onboarding").waitFor();
    await shoot(page, `onboarding-0-${palette}`);
    await page.getByRole("button", { name: "다음" }).click();
    await shoot(page, `onboarding-1-${palette}`);
    await page.getByRole("button", { name: "나중에 연결" }).click();
    await shoot(page, `onboarding-2-${palette}`);
    const paired = structuredClone(snapshot);
    paired.devices = fullSnapshot().devices;
    paired.incoming = fullSnapshot().incoming;
    await push(page, paired);
    await shoot(page, `onboarding-request-${palette}`);
    await push(page, { ...paired, incoming: [] });
    await page.getByRole("button", { name: "시작하기" }).click();
    await page.locator(".ob-error").waitFor();
    await shoot(page, `onboarding-2-paired-error-${palette}`);
  });
});
