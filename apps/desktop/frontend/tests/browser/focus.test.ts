import { describe, expect, it } from "vitest";
import type { Locator, Page } from "playwright-core";

import type { Snapshot } from "../../src/types";
import { fixture, useBrowser } from "../support/browser";
import { firstStartSnapshot, fullSnapshot, openMain, push, quietSnapshot } from "../support/main-window";

useBrowser();

const answers = {
  diagnostics: { value: fixture("diagnostics-peers.json") },
  recent_logs: { value: ["2026-03-14T06:07:00Z\tINFO\tvelmoranth_core::engine: 시작"] },
  quick_presets: { value: [{ id: "ctrl+shift+v", label: "Ctrl+Shift+V" }] },
  "plugin:autostart|is_enabled": { value: false },
  "plugin:app|version": { value: "0.1.0" },
};

// The controls Tab reaches in the panel, in order, as the page finds them, and where among them the
// focus is (-1: on none of them).
function tabStops(panel: Locator): Promise<{ count: number; at: number }> {
  return panel.evaluate((element) => {
    const controls = [
      ...element.querySelectorAll<HTMLElement>(
        "a[href], button:not([disabled]), input:not([disabled]), select:not([disabled]), textarea:not([disabled]), [tabindex]:not([tabindex='-1'])",
      ),
    ].filter((control) => control.getClientRects().length > 0);
    return { count: controls.length, at: controls.indexOf(document.activeElement as HTMLElement) };
  });
}

// Presses Tab (or Shift+Tab) a round and a half through the panel's controls: every press lands on one of
// them, a round reaches each once, in order (backwards for Shift+Tab), and comes back to where it began.
async function tabRound(page: Page, panel: Locator, key = "Tab") {
  const { count } = await tabStops(panel);
  expect(count).toBeGreaterThan(1);
  const reached: number[] = [];
  for (let press = 0; press < count + Math.ceil(count / 2); press++) {
    await page.keyboard.press(key);
    reached.push((await tabStops(panel)).at);
  }
  const step = key === "Tab" ? 1 : count - 1;
  expect(reached).toEqual(reached.map((_, press) => (reached[0] + press * step) % count));
  expect(reached[0]).toBeGreaterThanOrEqual(0);
}

const focusedInside = (panel: Locator) => panel.evaluate((element) => element.contains(document.activeElement));
const focusedLabel = (page: Page) => page.evaluate(() => document.activeElement?.getAttribute("aria-label") ?? document.activeElement?.textContent);
const open = (snapshot: Snapshot) => openMain(snapshot, { answers });

describe("a dialog's hold on the focus", () => {
  it.each<[string, Snapshot, (page: Page) => Promise<Locator>]>([
    [
      "the connect dialog",
      quietSnapshot(),
      async (page) => {
        await page.getByRole("button", { name: "기기 연결" }).click();
        return page.getByRole("dialog", { name: "기기 연결" });
      },
    ],
    [
      "the settings",
      quietSnapshot(),
      async (page) => {
        await page.getByRole("button", { name: "설정", exact: true }).click();
        await page.locator(".settings-version", { hasText: "0.1.0" }).waitFor();
        return page.getByRole("dialog", { name: "설정" });
      },
    ],
    [
      "the diagnostics",
      quietSnapshot(),
      async (page) => {
        await page.getByRole("button", { name: "설정", exact: true }).click();
        await page.getByRole("button", { name: "연결 진단과 로그" }).click();
        await page.locator(".diag-log").waitFor();
        return page.getByRole("dialog", { name: "연결 진단" });
      },
    ],
    [
      "the unpair confirmation",
      quietSnapshot(),
      async (page) => {
        const row = page.locator(".device").first();
        await row.hover();
        await row.getByRole("button", { name: "더 보기" }).click();
        await page.getByRole("menuitem", { name: "페어링 해제" }).click();
        return page.getByRole("dialog", { name: "페어링을 해제할까요?" });
      },
    ],
    ["another device's pair request", fullSnapshot(), async (page) => page.locator(".scrim.above .modal")],
    ["the onboarding", firstStartSnapshot(), async (page) => page.locator(".onboarding")],
  ])("%s takes the focus as it opens and keeps Tab and Shift+Tab inside", async (_, snapshot, openLayer) => {
    const page = await open(snapshot);
    const panel = await openLayer(page);
    expect(await focusedInside(panel)).toBe(true);
    await tabRound(page, panel);
    await tabRound(page, panel, "Shift+Tab");
    // Ctrl+F reaches no search field behind the dialog.
    await page.keyboard.press("Control+f");
    expect(await focusedInside(panel)).toBe(true);
  });

  it("gives the focus back to what opened it when it closes, and a confirmation back to its dialog", async () => {
    const page = await open(quietSnapshot());
    await page.getByRole("button", { name: "기기 연결" }).click();
    await page.keyboard.press("Escape");
    expect(await focusedLabel(page)).toBe("기기 연결");

    await page.getByRole("button", { name: "설정", exact: true }).click();
    const settings = page.getByRole("dialog", { name: "설정" });
    await settings.getByRole("button", { name: "기록 모두 삭제" }).click();
    await page.getByRole("dialog", { name: "기록을 모두 지울까요?" }).getByRole("button", { name: "취소" }).click();
    expect(await focusedLabel(page)).toBe("기록 모두 삭제");
    await page.keyboard.press("Escape");
    expect(await focusedLabel(page)).toBe("설정");
    // With no layer left, Ctrl+F finds in the history again.
    await page.keyboard.press("Control+f");
    expect(await page.evaluate(() => document.activeElement === document.querySelector(".search input"))).toBe(true);
  });

  it("gives a pair request's focus back to the dialog under it", async () => {
    const page = await open(quietSnapshot());
    await page.getByRole("button", { name: "설정", exact: true }).click();
    await push(page, { ...fullSnapshot(), outgoing: null });
    const request = page.locator(".scrim.above .modal");
    expect(await focusedInside(request)).toBe(true);
    // Escape is the request's, which nothing dismisses.
    await page.keyboard.press("Escape");
    expect(await page.getByRole("dialog", { name: "설정" }).count()).toBe(1);
    expect(await focusedInside(request)).toBe(true);
    await push(page, quietSnapshot());
    expect(await focusedInside(page.getByRole("dialog", { name: "설정" }))).toBe(true);
  });

  it("lets Enter under the onboarding press nothing behind it", async () => {
    const page = await open(firstStartSnapshot());
    await page.keyboard.press("Enter");
    await page.keyboard.press("Space");
    expect(await page.getByRole("dialog", { name: "설정" }).count()).toBe(0);
    expect(await focusedInside(page.locator(".onboarding"))).toBe(true);
  });
});
