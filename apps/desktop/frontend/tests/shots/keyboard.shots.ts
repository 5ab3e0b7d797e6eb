// Screenshots of the views that keyboard and screen reader use touch, at the smallest window (720 x 460)
// and a common one (1280 x 800), in both palettes, written to shots/ for looking at (npm run shots): the
// history with a focused row and its actions, an open menu from the keyboard, the empty state, the toast
// over a row, the settings with a refused shortcut and a long folder, the diagnostics scrolled to its log,
// a confirmation and the quick window. Nothing is asserted beyond the pages drawing without errors.

import { mkdirSync } from "node:fs";
import { resolve } from "node:path";
import type { Page } from "playwright-core";
import { describe, it } from "vitest";

import type { Snapshot } from "../../src/types";
import { fixture, useBrowser } from "../support/browser";
import { openMain, push, quietSnapshot, rowWith } from "../support/main-window";
import { openQuick, quickSnapshot } from "../support/quick-window";

useBrowser();

const folder = resolve(import.meta.dirname, "../../shots");
mkdirSync(folder, { recursive: true });
const shoot = (page: Page, name: string) => page.screenshot({ path: resolve(folder, `${name}.png`), animations: "disabled" });

const sizes = [
  ["min", { width: 720, height: 460 }],
  ["wide", { width: 1280, height: 800 }],
] as const;
const cases = sizes.flatMap(([size, viewport]) => (["dark", "light"] as const).map((palette) => [size, viewport, palette] as const));

function themed(snapshot: Snapshot, palette: string): Snapshot {
  snapshot.settings.theme = palette;
  return snapshot;
}

const longLog = () => {
  const lines = Array.from({ length: 40 }, (_, index) => `2026-03-14T06:07:${String(index).padStart(2, "0")}Z\tINFO\tvelmoranth_core::engine: 줄 ${index}`);
  lines[30] = `2026-03-14T06:07:30Z\tWARN\tvelmoranth_core::net: ${"연결이 끊겼습니다 ".repeat(30)}`;
  return lines;
};

describe.each(cases)("the %s window in the %s palette", (size, viewport, palette) => {
  const name = (what: string) => `keys-${what}-${size}-${palette}`;

  it("the history list", async () => {
    const snapshot = { ...themed(quietSnapshot(), palette), paused: false, pausedUntil: null };
    const page = await openMain(snapshot, {
      viewport,
      clock: "fixed",
      answers: {
        quick_presets: { value: [{ id: "ctrl+shift+v", label: "Ctrl+Shift+V" }, { id: "ctrl+alt+v", label: "Ctrl+Alt+V" }] },
        "plugin:autostart|is_enabled": { value: false },
        "plugin:app|version": { value: "0.1.0" },
        diagnostics: { value: fixture("diagnostics-peers.json") },
        recent_logs: { value: longLog() },
      },
    });
    await page.getByRole("button", { name: "클립보드 보내기" }).focus();
    await page.keyboard.press("Tab");
    await page.keyboard.press("ArrowDown");
    await page.keyboard.press("ArrowDown");
    await page.keyboard.press("ArrowRight");
    await shoot(page, name("row-focus"));
    await page.keyboard.press("ArrowRight");
    await page.keyboard.press("Enter");
    await page.keyboard.press("ArrowDown");
    await shoot(page, name("row-menu"));
    await page.keyboard.press("Escape");

    const held = rowWith(page, "촬영 원본.mov");
    await held.scrollIntoViewIfNeeded();
    await shoot(page, name("held-file"));
    await held.evaluate((element) => {
      const list = element.closest(".history")!;
      list.scrollTop += element.getBoundingClientRect().bottom - list.getBoundingClientRect().bottom;
    });
    await held.hover();
    await held.getByRole("button", { name: "연결된 기기로 보내기" }).click();
    await page.locator(".toast").waitFor();
    await shoot(page, name("toast"));

    await page.locator(".search input").fill("없는 말");
    await shoot(page, name("empty-search"));
    await page.locator(".search input").fill("");

    await page.getByRole("button", { name: "일시정지" }).focus();
    await page.keyboard.press("Enter");
    await shoot(page, name("pause-menu"));
    await page.keyboard.press("Escape");

    const device = page.locator(".device").first();
    await device.hover();
    await device.getByRole("button", { name: /^더 보기/ }).click();
    await page.getByRole("menuitem", { name: "페어링 해제" }).click();
    await shoot(page, name("unpair"));
    await page.keyboard.press("Escape");

    const long = structuredClone(snapshot);
    long.me.downloadDir = "C:\\Users\\민지\\" + "아주 긴 폴더 이름\\".repeat(6) + "받은 파일";
    await push(page, long);
    await page.getByRole("button", { name: "설정", exact: true }).click();
    await page.locator(".settings-version", { hasText: "0.1.0" }).waitFor();
    await page.evaluate(() =>
      window.__fake.answer("update_settings", { error: "단축키를 쓸 수 없습니다 (다른 앱이 쓰는 중일 수 있음): 다른 프로그램이 이 키 조합을 쓰고 있습니다" }),
    );
    await page.locator("#settings-shortcut").selectOption("ctrl+shift+v");
    await page.locator(".form-note.error-note").waitFor();
    await page.locator(".form-note.error-note").scrollIntoViewIfNeeded();
    await shoot(page, name("settings-note"));
    await page.locator(".path-btn").scrollIntoViewIfNeeded();
    await shoot(page, name("settings-folder"));
    await page.getByRole("button", { name: "연결 진단과 로그" }).click();
    await page.locator(".diag-log").waitFor();
    await shoot(page, name("diagnostics"));
    await page.locator(".modal-body").evaluate((body) => body.scrollTo(0, body.scrollHeight));
    await shoot(page, name("diagnostics-log"));
  });

});

describe.each(["dark", "light"] as const)("in the %s palette", (palette) => {
  it("the history at 1920 px", async () => {
    const page = await openMain(themed(quietSnapshot(), palette), { viewport: { width: 1920, height: 800 }, clock: "fixed" });
    await shoot(page, `keys-history-1920-${palette}`);
  });

  it("the quick window", async () => {
    const page = await openQuick(quickSnapshot({ theme: palette }), { colorScheme: palette });
    await page.keyboard.press("ArrowDown");
    await page.keyboard.press("ArrowDown");
    await shoot(page, `keys-quick-${palette}`);
  });
});
