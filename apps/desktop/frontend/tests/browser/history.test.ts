import { describe, expect, inject, it } from "vitest";
import type { Page } from "playwright-core";

import type { HistoryEntry, Snapshot } from "../../src/types";
import { fixtureNow, openPage, useBrowser } from "../support/browser";
import { firstStartSnapshot, openMain, push, quietSnapshot, rowWith } from "../support/main-window";

useBrowser();

const headings = (page: Page) => page.locator(".day-head").allTextContents();
const freshRows = (page: Page) => page.locator(".row.fresh .text-preview").allTextContents();

// A new text entry made from a copy of one the C++ side wrote.
function newText(snapshot: Snapshot, text: string, ts = fixtureNow): HistoryEntry {
  const [first] = snapshot.history!;
  return { ...first, id: `${text}-0000-4000-8000-000000000000`, text, ts, rich: undefined };
}

describe("empty states", () => {
  it("says why nothing shows: no device paired, nothing yet, nothing found", async () => {
    const page = await openMain(firstStartSnapshot());
    const empty = page.locator(".empty");
    expect(await empty.locator(".empty-title").textContent()).toBe("먼저 기기를 연결하세요");
    expect(await empty.locator(".empty-sub").textContent()).toBe(
      "같은 Wi\u2011Fi에서 Velmoranth를 켠 기기가 왼쪽 \u2018주변\u2019에 보입니다",
    );

    const paired = quietSnapshot();
    paired.transfers = [];
    await push(page, { ...paired, history: [] });
    expect(await empty.locator(".empty-title").textContent()).toBe("아직 기록이 없습니다");
    expect(await empty.locator(".empty-sub").textContent()).toBe("보내거나 받은 내용이 여기에 쌓입니다");

    // With no image in the history the image tab finds nothing, though the history is not empty.
    await push(page, { ...paired, history: paired.history!.filter((entry) => entry.kind !== "image") });
    await page.getByRole("tab", { name: "이미지" }).click();
    expect(await page.locator(".row").count()).toBe(0);
    expect(await empty.locator(".empty-title").textContent()).toBe("결과 없음");
    expect(await empty.locator(".empty-sub").textContent()).toBe("다른 검색어나 필터를 써 보세요");
  });

  it("draws each empty state as an open column across the list, its icon a 48 px disc", async () => {
    const paired = { ...quietSnapshot(), transfers: [] };
    const page = await openMain({ ...firstStartSnapshot(), transfers: [] });
    const boxes: unknown[] = [];
    const box = () =>
      page.locator(".empty").evaluate((empty) => {
        const icon = empty.querySelector(".empty-icon")!.getBoundingClientRect();
        const list = empty.parentElement!.getBoundingClientRect();
        const style = getComputedStyle(empty);
        return {
          icon: [Math.round(icon.width), Math.round(icon.height)],
          border: style.borderTopWidth,
          across: empty.getBoundingClientRect().width >= list.width - 24 - 0.5,
        };
      });
    boxes.push(await box());
    await push(page, { ...paired, history: [] });
    boxes.push(await box());
    await push(page, paired);
    await page.locator(".search input").fill("없는 말");
    await page.locator(".empty-title", { hasText: "결과 없음" }).waitFor();
    boxes.push(await box());
    expect(boxes).toEqual(Array(3).fill({ icon: [48, 48], border: "0px", across: true }));
  });

  it("shows running transfers in place of an empty state", async () => {
    const page = await openMain({ ...quietSnapshot(), history: [] });
    expect(await page.locator(".row.transfer").count()).toBe(2);
    expect(await page.locator(".empty").count()).toBe(0);
  });
});

describe("a wide window", () => {
  it("stops the rows at a readable width", async () => {
    const page = await openMain(quietSnapshot(), { viewport: { width: 1920, height: 800 } });
    const widths = await page.locator(".row").evaluateAll((rows) => rows.map((row) => Math.round(row.getBoundingClientRect().width)));
    expect(new Set(widths)).toEqual(new Set([960]));
  });
});

describe("on the page clock", () => {
  it("marks a new first entry fresh for 600 ms and scrolls back to the top", async () => {
    const snapshot = quietSnapshot();
    const page = await openMain(snapshot, { clock: "paused", viewport: { width: 980, height: 420 } });
    await page.locator(".history").evaluate((list) => list.scrollTo(0, 400));
    expect(await freshRows(page)).toEqual([]);

    await push(page, { ...snapshot, history: [newText(snapshot, "새 항목"), ...snapshot.history!] });
    expect(await freshRows(page)).toEqual(["새 항목"]);
    await expect.poll(() => page.locator(".history").evaluate((list) => list.scrollTop)).toBe(0);
    await page.clock.runFor(599);
    expect(await freshRows(page)).toEqual(["새 항목"]);
    await page.clock.runFor(1);
    expect(await freshRows(page)).toEqual([]);
  });

  it("re-arms the mark on a second change within 600 ms, and marks an older entry copied to the front", async () => {
    const snapshot = quietSnapshot();
    const page = await openMain(snapshot, { clock: "paused" });
    const first = newText(snapshot, "첫째");
    const second = newText(snapshot, "둘째");
    await push(page, { ...snapshot, history: [first, ...snapshot.history!] });
    await page.clock.runFor(300);
    await push(page, { ...snapshot, history: [second, first, ...snapshot.history!] });
    expect(await freshRows(page)).toEqual(["둘째"]);
    await page.clock.runFor(599);
    expect(await freshRows(page)).toEqual(["둘째"]);
    await page.clock.runFor(1);
    expect(await freshRows(page)).toEqual([]);

    // The first entry deleted: the one now first is fresh.
    await push(page, { ...snapshot, history: [first, ...snapshot.history!] });
    expect(await freshRows(page)).toEqual(["첫째"]);
  });

  it("animates nothing from or to an empty history", async () => {
    const snapshot = quietSnapshot();
    const page = await openMain(snapshot, { clock: "paused" });
    await push(page, { ...snapshot, history: [] });
    expect(await page.locator(".row.fresh").count()).toBe(0);
    await push(page, { ...snapshot, history: [newText(snapshot, "빈 뒤에")] });
    expect(await rowWith(page, "빈 뒤에").count()).toBe(1);
    expect(await page.locator(".row.fresh").count()).toBe(0);
  });

  it("moves 방금 to 1분 전 and rolls the day headings over within 30 s, without new data", async () => {
    const page = await openMain(quietSnapshot(), { clock: "paused" });
    // Copied 40 s before the instant.
    const secret = page.locator(".row.kind-text", { has: page.locator(".masked") }).locator(".meta");
    expect(await secret.textContent()).toContain("방금");
    expect(await headings(page)).toEqual(["고정", "오늘", "어제", "2025년 12월 31일"]);
    await page.clock.runFor(29_000);
    expect(await secret.textContent()).toContain("방금");
    await page.clock.runFor(1_500);
    expect(await secret.textContent()).toContain("1분 전");

    // To ten seconds before midnight (the instant is 15:07), then on past it.
    await page.clock.fastForward(8 * 3_600_000 + 52 * 60_000 + 20_000);
    expect(await headings(page)).toEqual(["고정", "오늘", "어제", "2025년 12월 31일"]);
    await page.clock.runFor(30_000);
    expect(await headings(page)).toEqual(["고정", "어제", "3월 13일", "2025년 12월 31일"]);
    expect(await rowWith(page, "회의록").locator(".meta").textContent()).toContain("오후 3:05");
  });
});

describe("filtering", () => {
  it("finds by text or device name, keeps a sensitive row masked, and narrows by tab", async () => {
    const snapshot = quietSnapshot();
    snapshot.transfers = [];
    const page = await openMain(snapshot);
    const search = page.getByPlaceholder("검색");
    await search.fill("  HUNTER2 ");
    await expect.poll(() => page.locator(".row").count()).toBe(1);
    expect(await page.locator(".row .text-preview").textContent()).toBe("\u2022".repeat(8));
    expect(await page.locator(".row").textContent()).not.toContain("hunter2");

    await search.fill("macbook");
    await expect.poll(() => page.locator(".row").count()).toBe(3);
    await page.getByRole("tab", { name: "텍스트" }).click();
    expect(await page.getByRole("tab", { name: "텍스트" }).getAttribute("aria-selected")).toBe("true");
    expect(await page.locator(".row").count()).toBe(2);
    expect(await page.locator(".row.kind-text").count()).toBe(2);
  });
});

describe("bad input", () => {
  it("keeps the layout for names without a space and texts without a break", async () => {
    const snapshot = quietSnapshot();
    const long = "가".repeat(100) + "W".repeat(100);
    snapshot.me.name = long;
    snapshot.devices[0].name = long;
    snapshot.devices[1].lastError = long;
    snapshot.devices[2].name = long;
    const history = snapshot.history!;
    history[0] = { ...history[0], text: "x".repeat(2000), sourceName: long };
    history[4] = { ...history[4], name: `${long}.pdf` };
    snapshot.transfers[0].name = long;
    const page = await openMain(snapshot);
    const overflowing = await page.evaluate(() =>
      [".app", ".sidebar", ".main", ".history", ".device-scroll", ".me", ".row"].filter((selector) =>
        [...document.querySelectorAll(selector)].some((element) => element.scrollWidth > element.clientWidth),
      ),
    );
    expect(overflowing).toEqual([]);
    // Cut with an ellipsis, not wrapped.
    for (const cut of [
      page.locator(".me-name"),
      page.locator(".device-name").first(),
      page.locator(".device-sub.error"),
      page.locator(".row.transfer .file-name").first(),
      page.locator(".row.kind-file .file-name", { hasText: "WWW" }),
      rowWith(page, "xxxx").locator(".meta-source"),
    ]) {
      const box = await cut.evaluate((element) => ({
        cut: element.scrollWidth > element.clientWidth,
        ellipsis: getComputedStyle(element).textOverflow,
        lines: Math.round(element.getBoundingClientRect().height / parseFloat(getComputedStyle(element).lineHeight)),
      }));
      expect(box, String(cut)).toEqual({ cut: true, ellipsis: "ellipsis", lines: 1 });
    }
    // A long text is broken inside its words and held to four lines.
    const preview = await rowWith(page, "xxxx").locator(".text-preview").evaluate((element) => ({
      height: element.clientHeight,
      line: parseFloat(getComputedStyle(element).lineHeight),
    }));
    expect(Math.round(preview.height / preview.line)).toBe(4);
  });

  it("asks the asset route for a thumbnail path with spaces, #, %, ?, a backslash and Korean exactly", async () => {
    const snapshot = quietSnapshot();
    const thumb = "C:\\Users\\민지\\사진 모음 #1\\100% 완료?\\5b0e4a52-8c1f-4f0e-9d57-3c2a1e7b9f60.thumb.png";
    const image = snapshot.history!.find((entry) => entry.thumb)!;
    image.thumb = thumb;
    const page = await openMain(snapshot);
    const img = page.locator(".image-wrap img");
    expect(await img.evaluate((element: HTMLImageElement) => element.decode().then(() => element.naturalWidth))).toBe(240);
    expect(await img.evaluate((element: HTMLImageElement) => [element.loading, element.decoding, element.draggable, element.alt])).toEqual(
      ["lazy", "async", false, ""],
    );
    const requested: string[] = await (await fetch(`${inject("origin")}/asset-log`)).json();
    expect(requested).toContain(thumb);
  });

  it("shows markup from peers as text and makes no element of it", async () => {
    const snapshot = quietSnapshot();
    const markup = '<img src=x onerror="console.error(1)">';
    snapshot.devices[1].lastError = markup;
    snapshot.history![0].text = markup;
    snapshot.history![4].name = markup;
    snapshot.transfers[1].deviceName = markup;
    const page = await openMain(snapshot);
    expect(await page.locator(".device-name", { hasText: "<img src=x onerror=alert(1)>" }).count()).toBe(1);
    expect(await page.locator(".device-sub.error").textContent()).toBe(markup);
    expect(await page.locator(".text-preview", { hasText: markup }).count()).toBe(1);
    expect(await page.locator(".file-name", { hasText: markup }).count()).toBe(1);
    expect(await page.locator(".text-preview", { hasText: "<b>굵게</b>" }).count()).toBe(1);
    // The one image is the thumbnail.
    expect(await page.locator("#root img").count()).toBe(1);
    expect(await page.locator("#root b").allTextContents()).toEqual([]);
  });
});

// The host sends the history only when it changed, and to a page that has just loaded the last snapshot
// with it before anything else; the page's own ask for a snapshot may answer late or not at all.
describe("snapshots without the history", () => {
  it("leave the list as it was, and after a reload the list comes from the whole snapshot given first", async () => {
    const snapshot = quietSnapshot();
    const page = await openPage({ fake: { label: "main", answers: { snapshot: { hold: true } } } });
    const shown = () =>
      page.evaluate(() => ({
        name: document.querySelector(".me-name")?.textContent,
        rows: [...document.querySelectorAll<HTMLElement>("[data-row^='e:']")].map((row) => row.dataset.row),
      }));
    const withoutHistory = (name: string): Snapshot => ({ ...snapshot, me: { ...snapshot.me, name }, history: undefined });
    const rows = snapshot.history!.filter((entry) => entry.pinned).concat(snapshot.history!.filter((entry) => !entry.pinned));
    const expected = (name: string) => ({ name, rows: rows.map((entry) => `e:${entry.id}`) });

    await push(page, snapshot);
    await push(page, withoutHistory("첫 이름"));
    expect(await shown()).toEqual(expected("첫 이름"));

    await page.reload();
    await push(page, snapshot);
    await push(page, withoutHistory("둘째 이름"));
    expect(await shown()).toEqual(expected("둘째 이름"));
  });
});
