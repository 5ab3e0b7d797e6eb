// Screenshots of the main window, its dialogs and the onboarding at the window's smallest size (720 x 460)
// in both palettes, written to shots/ for looking at (npm run shots). Nothing is asserted beyond the pages
// drawing without errors; tests/browser/min-size.test.ts measures what these show.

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
const smallest = { width: 720, height: 460 };

function themed(snapshot: Snapshot, palette: string): Snapshot {
  snapshot.settings.theme = palette;
  return snapshot;
}

describe.each(["dark", "light"] as const)("the smallest window in the %s palette", (palette) => {
  it("the main window and its dialogs", async () => {
    const quiet = themed(quietSnapshot(), palette);
    quiet.devices[0].os = "Debian GNU/Linux 12 (bookworm)";
    quiet.devices[1].os = "Debian GNU/Linux 12 (bookworm)";
    const page = await openMain(themed(fullSnapshot(), palette), {
      viewport: smallest,
      clock: "fixed",
      answers: {
        diagnostics: { value: fixture("diagnostics-peers.json") },
        recent_logs: { value: ["2026-03-14T06:07:00Z\tINFO\tvelmoranth_core::engine: 시작"] },
        quick_presets: { value: [{ id: "ctrl+shift+v", label: "Ctrl+Shift+V" }] },
        "plugin:autostart|is_enabled": { value: false },
        "plugin:app|version": { value: "0.1.0" },
      },
    });
    await shoot(page, `min-pair-request-${palette}`);
    await push(page, quiet);
    await shoot(page, `min-main-${palette}`);
    await page.locator(".search input").fill("회의록");
    await shoot(page, `min-main-search-${palette}`);
    await page.getByRole("button", { name: "기기 연결" }).click();
    await shoot(page, `min-connect-${palette}`);
    await page.keyboard.press("Escape");
    await page.getByRole("button", { name: "설정", exact: true }).click();
    await page.locator(".settings-version", { hasText: "0.1.0" }).waitFor();
    await shoot(page, `min-settings-${palette}`);
    await page.getByRole("button", { name: "연결 진단과 로그" }).click();
    await page.locator(".diag-log").waitFor();
    await shoot(page, `min-diagnostics-${palette}`);
  });

  it("the onboarding", async () => {
    const snapshot = themed(firstStartSnapshot(), palette);
    snapshot.me.addresses = ["192.168.0.12"];
    const page = await openMain(snapshot, { viewport: smallest, clock: "fixed" });
    await shoot(page, `min-onboarding-0-${palette}`);
    await page.getByRole("button", { name: "다음" }).click();
    await shoot(page, `min-onboarding-1-${palette}`);
    await page.getByRole("button", { name: "나중에 연결" }).click();
    await shoot(page, `min-onboarding-2-${palette}`);
  });
});
