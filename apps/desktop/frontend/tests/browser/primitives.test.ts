import { describe, expect, it } from "vitest";
import type { Page } from "playwright-core";

import { openPage, useBrowser } from "../support/browser";

useBrowser();

const logged = (page: Page) => page.evaluate(() => window.__log);
const dialogs = (page: Page) => page.locator('[role="dialog"]').count();
const menuOpen = (page: Page) => page.locator('[role="menu"]').count();

async function openRowMenu(page: Page) {
  await page.getByRole("button", { name: "더 보기", exact: true }).click();
  await page.locator('[role="menu"]').waitFor();
}

describe("modal", () => {
  it("closes on a press on the scrim, not on the panel", async () => {
    const page = await openPage({ path: "/harness/?scene=dialogs&modal=open" });
    await page.locator(".modal").click({ position: { x: 20, y: 100 } });
    expect(await dialogs(page)).toBe(1);
    await page.mouse.click(5, 5);
    expect(await dialogs(page)).toBe(0);
    expect(await logged(page)).toEqual(["modal close"]);
  });

  it("gives Escape to the top layer only", async () => {
    const page = await openPage({ path: "/harness/?scene=dialogs&modal=open" });
    await page.locator("#open-confirm").click();
    expect(await dialogs(page)).toBe(2);
    // The confirmation takes the focus on its red button.
    expect(await page.evaluate(() => document.activeElement?.textContent)).toBe("모두 삭제");
    await page.keyboard.press("Escape");
    expect(await dialogs(page)).toBe(1);
    expect(await logged(page)).toEqual(["confirm close"]);
    await page.keyboard.press("Escape");
    expect(await dialogs(page)).toBe(0);
    expect(await logged(page)).toEqual(["confirm close", "modal close"]);
  });

  it("confirms, then closes the confirmation", async () => {
    const page = await openPage({ path: "/harness/?scene=dialogs&modal=open" });
    await page.locator("#open-confirm").click();
    await page.getByRole("button", { name: "모두 삭제", exact: true }).click();
    expect(await logged(page)).toEqual(["confirmed", "confirm close"]);
    expect(await dialogs(page)).toBe(1);
  });

  it("sets a confirmation's title level with its icon box", async () => {
    const page = await openPage({ path: "/harness/?scene=dialogs&modal=open" });
    await page.locator("#open-confirm").click();
    const confirmation = page.getByRole("dialog", { name: "기록을 모두 지울까요?" });
    const middle = async (selector: string) => {
      const box = (await confirmation.locator(selector).boundingBox())!;
      return box.y + box.height / 2;
    };
    // Measured once the dialog has grown in.
    await expect.poll(async () => Math.abs((await middle(".modal-icon")) - (await middle(".modal-title")))).toBeLessThan(1);
  });

  it("cannot be dismissed without onClose", async () => {
    const page = await openPage({ path: "/harness/?scene=locked" });
    await page.keyboard.press("Escape");
    await page.mouse.click(5, 5);
    expect(await dialogs(page)).toBe(1);
    expect(await page.getByRole("button", { name: "닫기" }).count()).toBe(0);
    expect(await page.getByRole("group", { name: "코드 482913" }).count()).toBe(1);
  });
});

describe("menu", () => {
  it("chooses an item: closes first, then acts, and nothing reaches the row", async () => {
    const page = await openPage({ path: "/harness/?scene=dialogs" });
    await openRowMenu(page);
    await page.getByRole("menuitem", { name: "복사" }).click();
    expect(await menuOpen(page)).toBe(0);
    expect(await logged(page)).toEqual(["open true", "open false", "item copy"]);
    await page.getByRole("button", { name: "연결된 기기로 보내기", exact: true }).click();
    expect(await logged(page)).toEqual(["open true", "open false", "item copy", "send"]);
    await page.locator(".text-preview").click();
    expect((await logged(page)).at(-1)).toBe("row");
  });

  it("shows check items and separators with their roles", async () => {
    const page = await openPage({ path: "/harness/?scene=dialogs" });
    await openRowMenu(page);
    expect(await page.getByRole("menuitemcheckbox", { name: "고정" }).getAttribute("aria-checked")).toBe("false");
    expect(await page.locator('[role="menu"] [role="separator"]').count()).toBe(1);
  });

  for (const [how, close] of [
    ["an outside press", (page: Page) => page.mouse.click(600, 400)],
    ["Escape", (page: Page) => page.keyboard.press("Escape")],
    ["a scroll", (page: Page) => page.locator("#list").evaluate((list) => list.scrollBy(0, 200))],
    ["a resize", (page: Page) => page.setViewportSize({ width: 900, height: 600 })],
    [
      "a scroll and a resize at once, once",
      (page: Page) =>
        page.evaluate(() => {
          window.dispatchEvent(new Event("resize"));
          document.getElementById("list")!.dispatchEvent(new Event("scroll"));
        }),
    ],
  ] as const) {
    it(`closes on ${how}`, async () => {
      const page = await openPage({ path: "/harness/?scene=dialogs" });
      await openRowMenu(page);
      await close(page);
      await expect.poll(() => menuOpen(page)).toBe(0);
      expect(await logged(page)).toEqual(["open true", "open false"]);
    });
  }

  it("takes Escape before the dialog it stands in", async () => {
    const page = await openPage({ path: "/harness/?scene=dialogs&modal=open" });
    await page.locator(".modal").getByRole("button", { name: "실행 중인 앱에서 추가", exact: true }).click();
    await page.getByRole("menuitem", { name: "복사" }).waitFor();
    await page.keyboard.press("Escape");
    expect([await menuOpen(page), await dialogs(page)]).toEqual([0, 1]);
    await page.keyboard.press("Escape");
    expect(await dialogs(page)).toBe(0);
  });

  it("opens upward near the bottom and keeps 8 px from the right edge", async () => {
    const page = await openPage({ path: "/harness/?scene=menu&x=900&y=600", viewport: { width: 980, height: 640 } });
    // Without motion the pop-up stands where it was placed at once, not 3 px off while it enters.
    await page.emulateMedia({ reducedMotion: "reduce" });
    const trigger = page.getByRole("button", { name: "파일 보내기" });
    await trigger.click();
    const pop = await page.locator('[role="menu"]').boundingBox();
    const anchor = await trigger.boundingBox();
    expect(pop!.y + pop!.height).toBeCloseTo(anchor!.y - 4, 0);
    expect(980 - (pop!.x + pop!.width)).toBeGreaterThanOrEqual(8);
  });

  it("opens downward from a trigger high on the page, aligned left", async () => {
    const page = await openPage({ path: "/harness/?scene=menu&x=2&y=40&align=left" });
    await page.emulateMedia({ reducedMotion: "reduce" });
    const trigger = page.getByRole("button", { name: "파일 보내기" });
    await trigger.click();
    const pop = await page.locator('[role="menu"]').boundingBox();
    const anchor = await trigger.boundingBox();
    expect(pop!.y).toBeCloseTo(anchor!.y + anchor!.height + 4, 0);
    expect(pop!.x).toBe(8);
  });
});

describe("toast", () => {
  const showToast = (page: Page, text: string, tone?: "error") =>
    page.evaluate(([text, tone]) => window.__showToast(text!, tone as "error" | undefined), [text, tone]);
  const toastText = (page: Page) => page.locator(".toast").evaluateAll((all) => all.map((toast) => toast.textContent));

  it("shows one toast at a time, each for 2,400 ms from its own start", async () => {
    const page = await openPage({ path: "/harness/?scene=toast", clock: "paused" });
    await showToast(page, "보냄");
    await page.clock.runFor(1000);
    await showToast(page, "연결 시간 초과", "error");
    expect(await toastText(page)).toEqual(["연결 시간 초과"]);
    expect(await page.locator(".toast.error").count()).toBe(1);
    await page.clock.runFor(2399);
    expect(await toastText(page)).toEqual(["연결 시간 초과"]);
    await page.clock.runFor(1);
    expect(await toastText(page)).toEqual([]);
  });

  it("keeps the element for the same text and only restarts its timer; a new text replaces it", async () => {
    const page = await openPage({ path: "/harness/?scene=toast", clock: "paused" });
    await showToast(page, "보냄");
    await page.locator(".toast").evaluate((toast) => toast.setAttribute("data-first", ""));
    await page.clock.runFor(2000);
    await showToast(page, "보냄");
    await page.clock.runFor(2000);
    expect(await page.locator(".toast[data-first]").count()).toBe(1);
    await showToast(page, "2개 보냄");
    expect(await page.locator(".toast[data-first]").count()).toBe(0);
    expect(await toastText(page)).toEqual(["2개 보냄"]);
  });

  it("writes a peer's text as text", async () => {
    const page = await openPage({ path: "/harness/?scene=toast", clock: "paused" });
    await showToast(page, '<img src=x onerror="console.error(1)">');
    expect(await toastText(page)).toEqual(['<img src=x onerror="console.error(1)">']);
    expect(await page.locator(".toast img").count()).toBe(0);
  });
});

describe("gallery", () => {
  it("loads a thumbnail through the asset URL under the policy", async () => {
    const thumb = "/home/minji/.local/share/dev.velmoranth.desktop/media/5b0e4a52-8c1f-4f0e-9d57-3c2a1e7b9f60.thumb.png";
    const page = await openPage({ path: `/harness/?scene=gallery&thumb=${encodeURIComponent(thumb)}`, fake: { label: "main" } });
    const image = page.locator(".image-wrap img");
    expect(await image.getAttribute("src")).toMatch(/\/asset\/%2Fhome%2Fminji%2F.*\.thumb\.png$/);
    expect(await image.evaluate((img: HTMLImageElement) => img.decode().then(() => img.naturalWidth))).toBe(240);
  });
});
