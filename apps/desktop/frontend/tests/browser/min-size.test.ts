import { describe, expect, it } from "vitest";
import type { Page } from "playwright-core";

import type { Snapshot } from "../../src/types";
import { fixture, useBrowser } from "../support/browser";
import { firstStartSnapshot, fullSnapshot, openMain, push, quietSnapshot } from "../support/main-window";

useBrowser();

// The main window's smallest size.
const smallest = { width: 720, height: 460 };

// What does not fit at the window's size: a part wider than it shows (its scrollWidth above its
// clientWidth), a part or any control of the toolbar outside the window or over its edge, a control whose
// one-line label was broken over lines (taller inside than its fixed height), or a dialog whose content is
// cut off below instead of scrolling. Empty when everything is whole.
function misfits(page: Page): Promise<string[]> {
  return page.evaluate(() => {
    const found: string[] = [];
    const name = (element: Element) => `${element.tagName.toLowerCase()}.${[...element.classList].join(".")} "${element.textContent?.slice(0, 24)}"`;
    const inside = (element: Element, frame: { left: number; top: number; right: number; bottom: number }) => {
      const box = element.getBoundingClientRect();
      if (box.left < frame.left - 0.5 || box.top < frame.top - 0.5 || box.right > frame.right + 0.5 || box.bottom > frame.bottom + 0.5)
        found.push(`${name(element)} outside (${Math.round(box.left)}, ${Math.round(box.top)})–(${Math.round(box.right)}, ${Math.round(box.bottom)})`);
    };
    const view = { left: 0, top: 0, right: window.innerWidth, bottom: window.innerHeight };
    const wide = (element: Element) => {
      if (element.scrollWidth > element.clientWidth) found.push(`${name(element)} ${element.scrollWidth - element.clientWidth} px too wide`);
    };
    const parts = ".toolbar, .sidebar, .main, .me, .device-scroll, .sidebar-foot, .modal, .modal-head, .modal-body, .modal-foot, .ob-body, .ob-foot";
    for (const part of document.querySelectorAll(parts)) {
      wide(part);
      inside(part, view);
    }
    // A dialog's body may scroll; the onboarding's steps are short enough to show whole.
    for (const panel of document.querySelectorAll(".modal, .ob-body")) {
      if (panel.scrollHeight > panel.clientHeight) found.push(`${name(panel)} cut off by ${panel.scrollHeight - panel.clientHeight} px`);
    }
    const toolbar = document.querySelector(".toolbar");
    if (toolbar) {
      const frame = toolbar.getBoundingClientRect();
      for (const control of toolbar.querySelectorAll(".search, .seg, .seg button, .btn")) {
        inside(control, frame);
        if (control.scrollHeight > control.clientHeight) found.push(`${name(control)} label broken over lines`);
      }
    }
    return found;
  });
}

const open = (snapshot: Snapshot, answers = {}) => openMain(snapshot, { viewport: smallest, clock: "fixed", answers });
const button = (page: Page, name: string) => page.getByRole("button", { name, exact: true });

describe("the main window at its smallest size", () => {
  it("keeps the toolbar, the sidebar and the history whole, with every control on screen", async () => {
    const snapshot = quietSnapshot();
    snapshot.devices[0].os = "Debian GNU/Linux 12 (bookworm)";
    const page = await open(snapshot);
    expect(await misfits(page)).toEqual([]);
    expect(await button(page, "클립보드 보내기").isVisible()).toBe(true);
    // With a query the clear button joins the field.
    await page.locator(".search input").fill("회의록 초안 다음 주 화요일");
    expect(await misfits(page)).toEqual([]);
  });

  it("keeps every dialog whole, scrolling what is taller than the window", async () => {
    const page = await open(fullSnapshot(), {
      diagnostics: { value: fixture("diagnostics-peers.json") },
      recent_logs: { value: ["2026-03-14T06:07:00Z\tINFO\tvelmoranth_core::engine: 시작"] },
      quick_presets: { value: [{ id: "ctrl+shift+v", label: "Ctrl+Shift+V" }] },
      "plugin:autostart|is_enabled": { value: false },
      "plugin:app|version": { value: "0.1.0" },
      connect_address: { error: "주소를 찾을 수 없습니다" },
    });
    const shown: Record<string, string[]> = {};
    const look = async (what: string) => (shown[what] = await misfits(page));

    await look("pair request");
    await push(page, { ...fullSnapshot(), incoming: [] });
    await look("own pairing");
    await push(page, quietSnapshot());

    await page.getByRole("button", { name: "기기 연결" }).click();
    await page.locator("#connect-addr").fill("nas.local:42901");
    await page.locator("#connect-addr").press("Enter");
    await page.locator(".modal-text.error").waitFor();
    await look("connect");
    await page.keyboard.press("Escape");

    await button(page, "설정").click();
    await page.locator(".settings-version", { hasText: "0.1.0" }).waitFor();
    await look("settings");
    await button(page, "기록 모두 삭제").click();
    await look("clear confirmation");
    await page.keyboard.press("Escape");
    await button(page, "연결 진단과 로그").click();
    await page.locator(".diag-log").waitFor();
    await look("diagnostics");
    await page.keyboard.press("Escape");

    const row = page.locator(".device").first();
    await row.hover();
    await row.getByRole("button", { name: "더 보기" }).click();
    await page.getByRole("menuitem", { name: "페어링 해제" }).click();
    await look("unpair confirmation");

    expect(shown).toEqual(Object.fromEntries(Object.keys(shown).map((what) => [what, []])));
  });

  it("wraps the shortcut's refusal inside its card", async () => {
    const refusal = "단축키를 쓸 수 없습니다 (다른 앱이 쓰는 중일 수 있음): 다른 프로그램이 이 키 조합을 이미 쓰고 있습니다";
    const page = await open(quietSnapshot(), {
      quick_presets: { value: [{ id: "ctrl+shift+v", label: "Ctrl+Shift+V" }, { id: "ctrl+alt+v", label: "Ctrl+Alt+V" }] },
      "plugin:autostart|is_enabled": { value: false },
      "plugin:app|version": { value: "0.1.0" },
      update_settings: { error: refusal },
    });
    await button(page, "설정").click();
    await page.locator("#settings-shortcut").selectOption("ctrl+shift+v");
    const note = page.locator(".form-note.error-note", { hasText: refusal });
    await note.waitFor();
    const placed = () =>
      note.evaluate((element) => {
        const card = element.closest(".form-card")!.getBoundingClientRect();
        const box = element.getBoundingClientRect();
        const lineHeight = parseFloat(getComputedStyle(element).lineHeight);
        return { inside: box.left >= card.left && box.right <= card.right, wrapped: box.height > 1.5 * lineHeight };
      });
    await expect.poll(placed).toEqual({ inside: true, wrapped: true });
  });

  it("keeps each onboarding step whole", async () => {
    const snapshot = firstStartSnapshot();
    snapshot.me.addresses = ["192.168.0.12"];
    const page = await open(snapshot);
    const shown: string[][] = [await misfits(page)];
    await button(page, "다음").click();
    shown.push(await misfits(page));
    await button(page, "나중에 연결").click();
    shown.push(await misfits(page));
    expect(shown).toEqual([[], [], []]);
  });
});
