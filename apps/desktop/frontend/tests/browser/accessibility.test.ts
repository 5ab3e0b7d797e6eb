// What a screen reader is given: roles, names, descriptions and states as chromium's accessibility tree
// holds them, read over the debugging protocol.

import { describe, expect, it } from "vitest";
import type { Page } from "playwright-core";

import { useBrowser } from "../support/browser";
import { openMain, quietSnapshot } from "../support/main-window";
import { openQuick, quickSnapshot } from "../support/quick-window";

useBrowser();

interface AxNode {
  role: string;
  name: string;
  description?: string;
  selected?: boolean;
  level?: number;
}

const spaced = (text: unknown) => (typeof text === "string" ? text.replace(/\s+/g, " ").trim() : undefined);

// The accessibility node of the first element that `selector` finds. A button's tooltip becomes its
// description in some versions of chromium and not in others, so tests of buttons leave it out.
async function axOf(page: Page, selector: string): Promise<AxNode> {
  const cdp = await page.context().newCDPSession(page);
  try {
    await cdp.send("Accessibility.enable");
    const { root } = await cdp.send("DOM.getDocument", { depth: 0 });
    const { nodeId } = await cdp.send("DOM.querySelector", { nodeId: root.nodeId, selector });
    if (!nodeId) throw new Error(`nothing matches ${selector}`);
    const { nodes } = await cdp.send("Accessibility.getPartialAXTree", { nodeId, fetchRelatives: false });
    const [node] = nodes;
    const property = (name: string) => node.properties?.find((p) => p.name === name)?.value.value;
    const found: AxNode = { role: String(node.role?.value), name: spaced(node.name?.value) ?? "" };
    if (node.description?.value) found.description = spaced(node.description.value);
    if (property("selected") !== undefined) found.selected = property("selected");
    if (property("level") !== undefined) found.level = property("level");
    return found;
  } finally {
    await cdp.detach();
  }
}

const snapshot = quietSnapshot();
const idOf = (prefix: string) => snapshot.history!.find((entry) => entry.id.startsWith(prefix))!.id;
const device = snapshot.devices[0];

describe("the main window's accessibility tree", () => {
  it("names the list, its groups, its rows and their menus, the search field and the sidebar's sections", async () => {
    const page = await openMain(quietSnapshot(), { clock: "fixed" });
    const rich = `[data-row="e:${idOf("11111111")}"]`;
    const image = `[data-row="e:${idOf("5b0e4a52")}"]`;
    const found = {
      search: await axOf(page, ".search input"),
      list: await axOf(page, ".history-rows"),
      today: await axOf(page, ".day-section:nth-of-type(2)"),
      text: await axOf(page, rich),
      textMenu: await axOf(page, `${rich} [aria-haspopup="menu"]`),
      image: await axOf(page, image),
      imageMenu: await axOf(page, `${image} [aria-haspopup="menu"]`),
      deviceMenu: await axOf(page, '.device [aria-haspopup="menu"]'),
      myDevices: await axOf(page, ".section-head [role=heading]"),
    };
    expect(found).toEqual({
      search: { role: "textbox", name: "검색" },
      list: { role: "grid", name: "기록" },
      today: { role: "rowgroup", name: "오늘" },
      text: { role: "row", name: '회의록 "초안" 둘째 줄 — 다음 주 화요일', description: "민지의 MacBook 2분 전 서식" },
      textMenu: expect.objectContaining({ role: "button", name: '더 보기 회의록 "초안" 둘째 줄 — 다음 주 화요일' }),
      image: { role: "row", name: "이미지", description: "민지의 MacBook 3시간 전 1920×1200 471 KB" },
      imageMenu: expect.objectContaining({ role: "button", name: "더 보기 이미지" }),
      deviceMenu: expect.objectContaining({ role: "button", name: `더 보기 ${device.name}` }),
      myDevices: { role: "heading", name: `내 기기 ${snapshot.devices.filter((d) => d.paired).length}`, level: 2 },
    });
  });

  it("names the settings' groups, the folder button by its row and the update check by what it checks", async () => {
    const page = await openMain(quietSnapshot(), {
      answers: { "plugin:autostart|is_enabled": { value: false }, "plugin:app|version": { value: "0.1.0" }, quick_presets: { value: [] } },
    });
    await page.getByRole("button", { name: "설정", exact: true }).click();
    expect({
      group: await axOf(page, ".modal .form-group"),
      folder: await axOf(page, ".path-btn"),
      check: await axOf(page, ".form-group:has(.update-status) button"),
    }).toEqual({
      group: { role: "group", name: "일반" },
      folder: { role: "button", name: "받은 파일", description: snapshot.me.downloadDir },
      check: { role: "button", name: "새 버전 확인" },
    });
  });
});

describe("the quick window's accessibility tree", () => {
  it("has the field name the selected row of the list it controls, as the arrows move the selection", async () => {
    const page = await openQuick(quickSnapshot());
    const field = page.locator(".quick-head input");
    const selected = async () => {
      const [controls, active] = [await field.getAttribute("aria-controls"), await field.getAttribute("aria-activedescendant")];
      return {
        field: await axOf(page, ".quick-head input"),
        controls: controls && (await axOf(page, `#${controls}`)).role,
        active: active && (await axOf(page, `#${active}`)),
      };
    };
    const first = await selected();
    expect(first.field).toEqual({ role: expect.stringMatching(/combo/i), name: "기록 검색" });
    expect(first.controls).toBe("listbox");
    expect(first.active).toEqual({ role: "option", name: expect.stringContaining("이 기기"), selected: true });
    await field.press("ArrowDown");
    const second = await selected();
    expect(second.active).not.toEqual(first.active);
    expect(second.active).toEqual({ role: "option", name: expect.any(String), selected: true });
    expect(await axOf(page, `#${await field.getAttribute("aria-activedescendant")}`)).toEqual(second.active);
  });
});
