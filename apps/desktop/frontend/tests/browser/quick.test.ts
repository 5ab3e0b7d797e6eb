import { describe, expect, it } from "vitest";
import type { Page } from "playwright-core";

import type { HistoryEntry } from "../../src/types";
import { fixtureNow, useBrowser } from "../support/browser";
import { answer, callsOf, emit, push } from "../support/main-window";
import {
  isSearchFocused,
  macUserAgent,
  openQuick,
  quickSnapshot,
  rowTexts,
  searchField,
  selectedIndex,
} from "../support/quick-window";

useBrowser();

const history = quickSnapshot().history!;
const byPrefix = (prefix: string) => history.find((entry) => entry.id.startsWith(prefix))!;
// The full fixture's rows: the two pinned entries first, then the rest in list order.
const [secret, plan, minutes, photo] = [byPrefix("22222222"), byPrefix("55555555"), byPrefix("11111111"), byPrefix("5b0e4a52")];
const pasting = () => quickSnapshot({ quickAutoPaste: true });

function manyEntries(count: number, fields: (i: number) => Partial<HistoryEntry> = () => ({})): HistoryEntry[] {
  return Array.from({ length: count }, (_, i) => ({
    ...minutes,
    id: `entry-${i}`,
    text: `메모 ${i}\n${"가나다 ".repeat(i % 7)}`,
    ts: fixtureNow - i * 1_000,
    rich: undefined,
    ...fields(i),
  }));
}

const footer = (page: Page) => page.locator(".quick-foot span").allTextContents();
const quickPastes = (page: Page) => callsOf(page, "quick_paste");
const flush = (page: Page) => page.evaluate(() => window.__fake.flush());
const rowCount = (page: Page) => page.locator(".quick-row").count();

describe("loading and opening", () => {
  it("draws the rows pinned first, the shortcut label, the footer and the loaded theme, the field focused", async () => {
    const page = await openQuick(pasting(), { colorScheme: "light" });
    expect(await rowTexts(page)).toEqual([
      " ••••••••",
      "새해 계획.zip",
      '회의록 "초안" 둘째 줄 — 다음 주 화요일',
      "",
      "보고서 <script>alert(1)</script>.pdf",
      '<b>굵게</b> & <i>기울임</i> <a href="javascript:alert(1)">링크</a>',
      "촬영 원본.mov",
    ]);
    expect(await page.locator(".quick-head .quick-kbd").textContent()).toBe("Ctrl+Alt+V");
    expect(await searchField(page).getAttribute("placeholder")).toBe("기록 검색");
    expect(await searchField(page).getAttribute("spellcheck")).toBe("false");
    expect(await isSearchFocused(page)).toBe(true);
    expect(await footer(page)).toEqual([" 붙여넣기", "Ctrl+↵ 복사만", "Alt+↵ 서식 없이", "Ctrl+1~9 바로 고르기", "esc 닫기"]);
    expect(await page.evaluate(() => document.documentElement.dataset.theme)).toBe("dark");
    // Before the settings come, the native window keeps the theme the host gave it.
    expect(await callsOf(page, "plugin:window|set_theme")).toEqual([{ label: "quick", value: "dark" }]);
    expect(await page.locator(".quick-banner").count()).toBe(0);
  });

  it("clears the query, the selection and the error on quick-open, reloads, and focuses the field after a zero-delay timer", async () => {
    const page = await openQuick(pasting(), { clock: "paused", answers: { quick_paste: { error: "항목 없음" } } });
    await searchField(page).fill("a");
    await page.keyboard.press("ArrowDown");
    await page.keyboard.press("Enter");
    await page.locator(".quick-banner.error").waitFor();
    await page.evaluate(() => (document.activeElement as HTMLElement).blur());
    // The settings changed since: the next opening brings them, with the theme.
    await answer(page, "snapshot", { value: quickSnapshot({ quickAutoPaste: false, theme: "light", quickShortcut: "" }) });

    await emit(page, "quick-open", null);
    expect(await searchField(page).inputValue()).toBe("");
    expect(await page.locator(".quick-banner.error").count()).toBe(0);
    expect(await selectedIndex(page)).toBe("0");
    expect(await isSearchFocused(page)).toBe(false);
    await page.clock.runFor(1);
    expect(await isSearchFocused(page)).toBe(true);

    await expect.poll(() => callsOf(page, "paste_permission")).toHaveLength(2);
    await flush(page);
    await page.clock.runFor(20);
    expect(await callsOf(page, "snapshot")).toHaveLength(2);
    expect(await page.locator(".quick-head .quick-kbd").textContent()).toBe("Ctrl+Shift+V");
    expect(await footer(page)).toEqual([" 복사", "Alt+↵ 서식 없이", "Ctrl+1~9 바로 고르기", "esc 닫기"]);
    expect(await page.evaluate(() => document.documentElement.dataset.theme)).toBe("light");
  });

  it("takes the list from a push with a history, keeps it for one without, and tells an empty history from no match", async () => {
    const page = await openQuick(pasting());
    const { history: _, ...withoutHistory } = pasting();
    await push(page, withoutHistory);
    await push(page, { ...pasting(), history: null });
    expect(await rowCount(page)).toBe(history.length);

    await searchField(page).fill("없는 말");
    expect(await page.locator(".quick-empty").textContent()).toBe("결과 없음");
    await push(page, { ...pasting(), history: [] });
    expect(await page.locator(".quick-empty").textContent()).toBe("아직 기록이 없습니다");
    await push(page, { ...pasting(), history: [minutes] });
    await searchField(page).fill("회의");
    expect(await rowTexts(page)).toEqual(['회의록 "초안" 둘째 줄 — 다음 주 화요일']);
  });

  it("filters a history of 1000 entries on every keystroke, drawing at most 60 rows", async () => {
    const page = await openQuick(quickSnapshot({}, manyEntries(1000)));
    expect(await rowCount(page)).toBe(60);
    const field = searchField(page);
    await field.focus();
    for (const [key, rows] of [["9", 60], ["9", 19], ["9", 1], ["x", 0]] as const) {
      await page.keyboard.press(key);
      expect(await rowCount(page)).toBe(rows);
    }
    expect(await page.locator(".quick-empty").textContent()).toBe("결과 없음");
  });
});

describe("picking", () => {
  it("pastes on Enter, a click and Ctrl+3, plain with Alt, copy-only with Ctrl", async () => {
    const page = await openQuick(pasting());
    await page.keyboard.press("Enter");
    await page.keyboard.press("Control+Enter");
    await page.keyboard.press("Alt+Enter");
    await page.keyboard.press("Control+Alt+Enter");
    await page.keyboard.press("Control+3");
    await page.locator(".quick-row").nth(1).click();
    await expect.poll(() => quickPastes(page)).toEqual([
      { id: secret.id, paste: true, plain: false },
      { id: secret.id, paste: false, plain: false },
      { id: secret.id, paste: true, plain: true },
      { id: secret.id, paste: false, plain: true },
      { id: minutes.id, paste: true, plain: false },
      { id: plan.id, paste: true, plain: false },
    ]);
  });

  it("picks nothing with Ctrl+5 among three rows, nor with Enter once ArrowDown left no row", async () => {
    const page = await openQuick(pasting());
    await searchField(page).fill("macbook");
    expect(await rowCount(page)).toBe(3);
    await page.keyboard.press("Control+5");
    await searchField(page).fill("없는 말");
    await page.keyboard.press("ArrowDown");
    await page.keyboard.press("Enter");
    await page.keyboard.press("ArrowUp");
    await searchField(page).fill("macbook");
    await page.keyboard.press("Control+3");
    await expect.poll(() => quickPastes(page)).toEqual([{ id: byPrefix("66666666").id, paste: true, plain: false }]);
  });

  it("only copies without auto paste: every pick, the footer, and no permission banner", async () => {
    const page = await openQuick(quickSnapshot({ quickAutoPaste: false }), { answers: { paste_permission: { value: false } } });
    await page.keyboard.press("Enter");
    await page.keyboard.press("Control+2");
    await page.locator(".quick-row").nth(2).click();
    await expect.poll(() => quickPastes(page)).toEqual([
      { id: secret.id, paste: false, plain: false },
      { id: plan.id, paste: false, plain: false },
      { id: minutes.id, paste: false, plain: false },
    ]);
    expect(await footer(page)).toEqual([" 복사", "Alt+↵ 서식 없이", "Ctrl+1~9 바로 고르기", "esc 닫기"]);
    expect(await page.locator(".quick-banner").count()).toBe(0);
  });

  it("shows the permission banner when pasting is not allowed, whose button asks with a prompt", async () => {
    const page = await openQuick(pasting(), { answers: { paste_permission: { value: false } } });
    const banner = page.locator(".quick-banner");
    expect(await banner.textContent()).toBe("붙여넣기 권한이 없어 복사만 합니다권한 허용");
    await banner.getByRole("button", { name: "권한 허용" }).click();
    await expect.poll(() => callsOf(page, "paste_permission")).toEqual([{ prompt: false }, { prompt: true }]);
  });

  it("keeps a rejected pick's text in the error banner, also after a later successful pick", async () => {
    const page = await openQuick(pasting(), { answers: { quick_paste: { error: "클립보드를 쓸 수 없습니다" } } });
    await page.keyboard.press("Enter");
    const banner = page.locator(".quick-banner.error");
    await banner.waitFor();
    expect(await banner.textContent()).toBe("클립보드를 쓸 수 없습니다");
    await answer(page, "quick_paste", { value: true });
    await page.keyboard.press("Enter");
    await expect.poll(() => quickPastes(page)).toHaveLength(2);
    await flush(page);
    expect(await banner.textContent()).toBe("클립보드를 쓸 수 없습니다");
  });

  it("leaves an Enter that ends a composition to the input method", async () => {
    const page = await openQuick(pasting());
    await searchField(page).evaluate((field) =>
      field.dispatchEvent(new KeyboardEvent("keydown", { key: "Enter", isComposing: true, bubbles: true, cancelable: true })),
    );
    await flush(page);
    expect(await quickPastes(page)).toEqual([]);
  });
});

describe("closing", () => {
  it("clears a query on the first Escape and asks to hide on the second", async () => {
    const page = await openQuick(pasting());
    await searchField(page).fill("회의");
    await page.keyboard.press("Escape");
    expect(await searchField(page).inputValue()).toBe("");
    expect(await rowCount(page)).toBe(history.length);
    await flush(page);
    expect(await callsOf(page, "quick_hide")).toEqual([]);
    await page.keyboard.press("Escape");
    // No opening was announced yet: the hide names no showing.
    await expect.poll(() => callsOf(page, "quick_hide")).toEqual([{ showing: null }]);
  });

  // Without a compositing manager nothing shows through the window: what the page leaves transparent
  // shows black unless the page paints it.
  it("paints its margin in the panel's colour of either palette, without the shadow, while nothing composites", async () => {
    for (const [theme, solid] of [["light", "rgb(255, 255, 255)"], ["dark", "rgb(33, 34, 46)"]] as const) {
      const page = await openQuick(quickSnapshot({ theme }));
      const margin = () =>
        page.evaluate(() => [
          getComputedStyle(document.documentElement).backgroundColor,
          getComputedStyle(document.body).backgroundColor,
          getComputedStyle(document.querySelector(".quick")!).boxShadow === "none",
        ]);
      const transparent = "rgba(0, 0, 0, 0)";
      await expect.poll(() => page.evaluate(() => document.documentElement.dataset.theme)).toBe(theme);
      expect(await margin()).toEqual([transparent, transparent, false]);
      await page.evaluate(() => window.__fake.composited(false));
      await expect.poll(margin).toEqual([solid, solid, true]);
      await page.evaluate(() => window.__fake.composited(true));
      await expect.poll(margin).toEqual([transparent, transparent, false]);
    }
  });

  it("asks to hide when the window loses the focus, not when it gains it", async () => {
    const page = await openQuick(pasting(), { answers: { quick_hide: { error: "창 없음" } } });
    await emit(page, "quick-open", 4);
    await page.evaluate(() => window.__fake.focus(true));
    await flush(page);
    expect(await callsOf(page, "quick_hide")).toEqual([]);
    await page.evaluate(() => window.__fake.focus(false));
    await expect.poll(() => callsOf(page, "quick_hide")).toEqual([{ showing: 4, focusLost: true }]);
    // A failed hide shows nothing.
    await flush(page);
    expect(await page.locator(".quick-banner").count()).toBe(0);
  });

  // The host ignores a hide for a showing that is over, so each hide must name the showing the page last
  // heard of, whichever way it was asked for.
  it("names in each hide the showing of the latest quick-open", async () => {
    const page = await openQuick(pasting());
    await emit(page, "quick-open", 7);
    await page.evaluate(() => window.__fake.focus(false));
    await emit(page, "quick-open", 8);
    await searchField(page).focus();
    await page.keyboard.press("Escape");
    await page.evaluate(() => window.__fake.focus(false));
    await expect
      .poll(() => callsOf(page, "quick_hide"))
      .toEqual([{ showing: 7, focusLost: true }, { showing: 8 }, { showing: 8, focusLost: true }]);
  });
});

describe("selection", () => {
  it("follows the arrows and the pointer, returns to the first row when the query changes, and scrolls the row into view", async () => {
    const page = await openQuick(quickSnapshot({}, manyEntries(60)));
    expect(await selectedIndex(page)).toBe("0");
    await page.keyboard.press("ArrowUp");
    expect(await selectedIndex(page)).toBe("0");
    for (let i = 0; i < 20; i += 1) await page.keyboard.press("ArrowDown");
    expect(await selectedIndex(page)).toBe("20");
    const inView = () =>
      page.evaluate(() => {
        const list = document.querySelector(".quick-list")!.getBoundingClientRect();
        const row = document.querySelector('[data-i="20"]')!.getBoundingClientRect();
        const first = document.querySelector('[data-i="0"]')!.getBoundingClientRect();
        // Rows are a fraction of a pixel off the grid.
        return { scrolled: first.top < list.top, inside: row.top >= list.top - 1 && row.bottom <= list.bottom + 1 };
      });
    await expect.poll(inView).toEqual({ scrolled: true, inside: true });
    await page.locator('[data-i="18"]').hover();
    expect(await selectedIndex(page)).toBe("18");
    await page.keyboard.type("메");
    expect(await selectedIndex(page)).toBe("0");
  });
});

describe("rows", () => {
  it("masks a sensitive entry also when the query matches its hidden text", async () => {
    const page = await openQuick(pasting());
    await searchField(page).fill("hunter2");
    const masked = page.locator(".quick-row .quick-text.masked");
    expect(await masked.textContent()).toBe(" ••••••••");
    expect(await masked.locator("svg").count()).toBe(1);
    expect(await page.locator(".quick-list").textContent()).not.toContain("hunter2");
  });

  it("shows an image's thumbnail from the asset route, and the name of an image without one", async () => {
    const named = { ...byPrefix("33333333"), name: "스크린샷 2026-03-13.jpg" };
    const page = await openQuick(quickSnapshot({}, [photo, named]));
    const image = page.locator(".quick-row.kind-image img");
    expect(await image.getAttribute("src")).toBe(`${new URL(page.url()).origin}/asset/${encodeURIComponent(photo.thumb!)}`);
    expect(await image.getAttribute("alt")).toBe("");
    expect(await image.getAttribute("draggable")).toBe("false");
    await expect.poll(() => image.evaluate((img: HTMLImageElement) => img.naturalWidth)).toBeGreaterThan(0);
    expect(await rowTexts(page)).toEqual(["스크린샷 2026-03-13.jpg"]);
  });

  it("writes the meta line, the pin, and key hints on the first nine rows only", async () => {
    const entries = manyEntries(12, (i) =>
      i === 1
        ? { sourceId: "b4d6", sourceName: "갤럭시 S24", ts: fixtureNow - 15 * 3_600_000 - 8 * 60_000 }
        : { sourceId: null, pinned: i === 0 ? true : undefined },
    );
    const page = await openQuick(quickSnapshot({}, entries), { clock: "fixed" });
    const metas = await page.locator(".quick-meta").allTextContents();
    expect(metas.slice(0, 2)).toEqual(["이 기기\u2002방금", "갤럭시 S24\u2002어제 오후 11:59"]);
    expect(await page.locator(".quick-row").first().getByRole("img", { name: "고정됨" }).count()).toBe(1);
    expect(await page.locator(".quick-pin").count()).toBe(1);
    const hints = await page.locator(".quick-row").evaluateAll((rows) => rows.map((row) => row.querySelector(".quick-kbd.small")?.textContent ?? null));
    expect(hints).toEqual(["Ctrl+1", "Ctrl+2", "Ctrl+3", "Ctrl+4", "Ctrl+5", "Ctrl+6", "Ctrl+7", "Ctrl+8", "Ctrl+9", null, null, null]);
    const row = page.locator(".quick-row").first();
    expect(await row.getAttribute("role")).toBe("option");
    expect(await row.getAttribute("class")).toBe("quick-row kind-text on");
  });
});

describe("on a Mac", () => {
  it("writes the Mac's key signs and picks with the command key", async () => {
    const page = await openQuick(pasting(), { userAgent: macUserAgent });
    expect(await footer(page)).toEqual([" 붙여넣기", "⌘↵ 복사만", "⌥↵ 서식 없이", "⌘1~9 바로 고르기", "esc 닫기"]);
    expect(await page.locator(".quick-row .quick-kbd.small").first().textContent()).toBe("⌘1");
    await page.keyboard.press("Control+3");
    await page.keyboard.press("Meta+3");
    await page.keyboard.press("Meta+Enter");
    await expect.poll(() => quickPastes(page)).toEqual([
      { id: minutes.id, paste: true, plain: false },
      { id: secret.id, paste: false, plain: false },
    ]);
  });
});

describe("the keyboard after a click", () => {
  // Each part takes no focus of its own; the history is empty for the empty line.
  it.each<[string, (page: Page) => Promise<void>, HistoryEntry[] | undefined]>([
    ["the footer", (page) => page.locator(".quick-foot").click(), undefined],
    ["the head's icon", (page) => page.locator(".quick-head > svg").click(), undefined],
    ["the shortcut's key cap", (page) => page.locator(".quick-head .quick-kbd").click(), undefined],
    ["the permission banner's text", (page) => page.locator(".quick-banner span").click(), undefined],
    ["the empty line", (page) => page.locator(".quick-empty").click(), []],
    ["the window's edge around the panel", (page) => page.mouse.click(4, 300), undefined],
  ])("keeps them for the view after a click on %s", async (_, click, entries) => {
    const page = await openQuick(quickSnapshot({ quickAutoPaste: true }, entries), { answers: { paste_permission: { value: false } } });
    await click(page);
    expect(await isSearchFocused(page)).toBe(true);
    if (entries === undefined) {
      await page.keyboard.press("ArrowDown");
      expect(await selectedIndex(page)).toBe("1");
    }
    await page.keyboard.type("계획");
    expect(await searchField(page).inputValue()).toBe("계획");
    await page.keyboard.press("Escape");
    await page.keyboard.press("Escape");
    await expect.poll(() => callsOf(page, "quick_hide")).toEqual([{ showing: null }]);
  });

  it("takes the field back on a click once the focus had gone to the page", async () => {
    const page = await openQuick(pasting());
    await page.evaluate(() => (document.activeElement as HTMLElement).blur());
    await page.locator(".quick-foot").click();
    expect(await isSearchFocused(page)).toBe(true);
  });

  it("still picks a row and allows the paste on a click", async () => {
    const page = await openQuick(pasting(), { answers: { paste_permission: { value: false } } });
    await page.locator(".quick-banner .btn").click();
    await page.locator(".quick-row").nth(1).click();
    await expect.poll(() => quickPastes(page)).toEqual([{ id: plan.id, paste: true, plain: false }]);
    expect(await callsOf(page, "paste_permission")).toContainEqual({ prompt: true });
    expect(await isSearchFocused(page)).toBe(true);
  });
});
