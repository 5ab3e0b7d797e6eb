import { describe, expect, it } from "vitest";
import type { Page } from "playwright-core";

import type { Snapshot } from "../../src/types";
import { calls, openPage, useBrowser } from "../support/browser";
import { callsOf, openMain, push, quietSnapshot, toastTexts } from "../support/main-window";

useBrowser();

function nothingOnline(): Snapshot {
  const snapshot = quietSnapshot();
  for (const device of snapshot.devices) device.online = false;
  return snapshot;
}

const drag = (page: Page, kind: string, paths: string[]) =>
  page.evaluate(([kind, paths]) => window.__fake.drag(kind as string, paths as string[]), [kind, paths] as const).then(() =>
    page.evaluate(() => window.__fake.flush()),
  );
const sendClipboard = (page: Page) => page.getByRole("button", { name: "클립보드 보내기" });
const filesButton = (page: Page) => page.locator(".toolbar").getByRole("button", { name: /파일/ });

async function pick(page: Page, item: "파일 고르기…" | "폴더 고르기… (zip 으로 보냄)") {
  await page.getByRole("button", { name: "파일 보내기" }).click();
  await page.getByRole("menuitem", { name: item }).click();
}

// Tests that read toasts run on the page clock: a toast stays until the test moves the clock on.
describe("sending from the toolbar", () => {
  it("with no device online disables the file button and the clipboard button, but a drop still sends", async () => {
    const page = await openMain(nothingOnline());
    expect(await filesButton(page).isDisabled()).toBe(true);
    expect(await filesButton(page).getAttribute("aria-haspopup")).toBeNull();
    expect(await sendClipboard(page).isDisabled()).toBe(true);
    expect(await sendClipboard(page).getAttribute("title")).toBe("현재 클립보드 보내기");

    await drag(page, "enter", ["/home/minji/사진.png"]);
    expect(await page.locator(".drop-overlay.off .drop-frame").textContent()).toBe("연결된 기기 없음");
    await drag(page, "drop", ["/home/minji/사진.png"]);
    expect(await page.locator(".drop-overlay").count()).toBe(0);
    await expect.poll(() => callsOf(page, "send_files")).toEqual([{ paths: ["/home/minji/사진.png"] }]);
  });

  it("sends the clipboard, toasting 보냄 or the rejection", async () => {
    const page = await openMain(quietSnapshot(), { clock: "paused" });
    await sendClipboard(page).click();
    await page.locator(".toast", { hasText: "보냄" }).waitFor();
    await page.evaluate(() => window.__fake.answer("send_clipboard", { error: "클립보드가 비어 있습니다" }));
    await sendClipboard(page).click();
    await page.locator(".toast.error", { hasText: "클립보드가 비어 있습니다" }).waitFor();
    expect(await callsOf(page, "send_clipboard")).toEqual([{}, {}]);
  });

  it.each([
    ["a cancelled picker sends nothing", null, [], null],
    ["one path", "C:\\Users\\민지\\보고서.pdf", ["C:\\Users\\민지\\보고서.pdf"], "1개 보냄"],
    ["a list of paths", ["/home/a.txt", "/home/b.txt"], ["/home/a.txt", "/home/b.txt"], "2개 보냄"],
  ])("picks files: %s", async (_, answer, sent, toast) => {
    const page = await openMain(quietSnapshot(), { clock: "paused", answers: { "plugin:dialog|open": { value: answer } } });
    await pick(page, "파일 고르기…");
    await expect.poll(() => callsOf(page, "plugin:dialog|open")).toEqual([{ options: { multiple: true, directory: false } }]);
    await page.evaluate(() => window.__fake.flush());
    if (toast) {
      await page.locator(".toast", { hasText: toast }).waitFor();
      expect(await callsOf(page, "send_files")).toEqual([{ paths: sent }]);
    } else {
      expect(await callsOf(page, "send_files")).toEqual([]);
      expect(await toastTexts(page)).toEqual([]);
    }
  });

  it("picks folders: the packing toast at once, then the count once sent", async () => {
    const page = await openMain(quietSnapshot(), {
      clock: "paused",
      answers: { "plugin:dialog|open": { value: ["/home/사진", "/home/문서"] }, send_files: { hold: true } },
    });
    await pick(page, "폴더 고르기… (zip 으로 보냄)");
    await page.locator(".toast", { hasText: "폴더를 압축하는 중…" }).waitFor();
    expect(await callsOf(page, "plugin:dialog|open")).toEqual([{ options: { multiple: true, directory: true } }]);
    expect(await callsOf(page, "send_files")).toEqual([{ paths: ["/home/사진", "/home/문서"] }]);
    await page.evaluate(() => window.__fake.release("send_files", { value: null }));
    await page.locator(".toast", { hasText: "폴더 2개를 zip 으로 보냄" }).waitFor();
  });

  it("toasts a refused send of picked files and ignores a failed picker", async () => {
    const page = await openMain(quietSnapshot(), {
      clock: "paused",
      answers: { "plugin:dialog|open": { value: "/home/a.txt" }, send_files: { error: "페어링된 기기가 없습니다" } },
    });
    await pick(page, "파일 고르기…");
    await page.locator(".toast.error", { hasText: "페어링된 기기가 없습니다" }).waitFor();

    await page.evaluate(() => window.__fake.answer("plugin:dialog|open", { error: "dialog failed" }));
    await pick(page, "폴더 고르기… (zip 으로 보냄)");
    await page.evaluate(() => window.__fake.flush());
    expect(await callsOf(page, "send_files")).toHaveLength(1);
    expect(await toastTexts(page)).toEqual(["페어링된 기기가 없습니다"]);
  });
});

describe("the send buttons in a narrow window", () => {
  it.each<[string, () => Snapshot]>([
    ["online", quietSnapshot],
    ["offline", nothingOnline],
  ])("show only their icons, each with its tooltip, while a device is %s", async (_, snapshot) => {
    const page = await openMain(snapshot(), { viewport: { width: 880, height: 600 } });
    const buttons = await page.locator(".toolbar .btn").evaluateAll((found) =>
      found.map((button) => ({ iconOnly: button.querySelector(".btn-label")!.getBoundingClientRect().width <= 1, tooltip: button.getAttribute("title") })),
    );
    expect(buttons).toEqual([
      { iconOnly: true, tooltip: "파일 보내기" },
      { iconOnly: true, tooltip: "현재 클립보드 보내기" },
    ]);
  });
});

describe("dropping files", () => {
  it("shows the overlay while files hover, and sends every dropped path", async () => {
    const page = await openMain(quietSnapshot(), { clock: "paused" });
    await drag(page, "enter", ["/home/사진"]);
    const overlay = page.locator(".drop-overlay");
    expect(await overlay.getAttribute("class")).toBe("drop-overlay");
    expect(await overlay.textContent()).toBe("놓으면 연결된 기기로 전송");
    expect(await overlay.evaluate((element) => getComputedStyle(element).pointerEvents)).toBe("none");
    await drag(page, "leave", []);
    expect(await overlay.count()).toBe(0);

    await drag(page, "over", ["/home/사진"]);
    await drag(page, "drop", ["/home/사진"]);
    expect(await overlay.count()).toBe(0);
    await page.locator(".toast", { hasText: "1개 보냄" }).waitFor();
    // A drop without paths sends nothing.
    await drag(page, "drop", []);
    expect(await callsOf(page, "send_files")).toEqual([{ paths: ["/home/사진"] }]);
  });

  it("takes drops from the first showing, before any snapshot", async () => {
    const page = await openPage({ fake: { label: "main", answers: { snapshot: { hold: true } } } });
    await page.locator(".app .sidebar").waitFor();
    await expect
      .poll(async () => {
        await drag(page, "drop", ["/home/a.txt"]);
        return (await calls(page)).filter((call) => call.command === "send_files").length;
      })
      .toBeGreaterThan(0);
  });
});

describe("search and tabs", () => {
  it("takes Ctrl+F (any case, or Meta+F) from the page to the search, selecting its text", async () => {
    const page = await openMain(quietSnapshot());
    const search = page.getByPlaceholder("검색");
    await search.fill("회의");
    // Whether the F press reached the rest of the page with its default already prevented.
    await page.evaluate(() =>
      window.addEventListener("keydown", (event) => {
        if (event.key.toLowerCase() === "f") (window as unknown as { __taken: boolean }).__taken = event.defaultPrevented;
      }),
    );
    for (const keys of ["Control+f", "Control+Shift+F", "Meta+f"]) {
      await page.locator(".me-name").click();
      await page.keyboard.press(keys);
      const state = await search.evaluate((input: HTMLInputElement) => ({
        focused: document.activeElement === input,
        selected: [input.selectionStart, input.selectionEnd],
        taken: (window as unknown as { __taken: boolean }).__taken,
      }));
      expect(state, keys).toEqual({ focused: true, selected: [0, 2], taken: true });
    }
    expect(await search.getAttribute("spellcheck")).toBe("false");
  });

  it("clears the query with Escape in the field or with its clear button", async () => {
    const snapshot = quietSnapshot();
    snapshot.transfers = [];
    const page = await openMain(snapshot);
    const search = page.getByPlaceholder("검색");
    const clear = page.getByRole("button", { name: "지우기" });
    expect(await clear.count()).toBe(0);
    await search.fill("없는 말");
    await page.locator(".empty").waitFor();
    await search.press("Escape");
    expect(await search.inputValue()).toBe("");
    expect(await clear.count()).toBe(0);
    await expect.poll(() => page.locator(".row").count()).toBe(snapshot.history!.length);

    await search.fill("갤럭시");
    await clear.click();
    expect(await search.inputValue()).toBe("");
  });

  it("keeps one tab selected, and the search and tab after a push", async () => {
    const snapshot = quietSnapshot();
    const page = await openMain(snapshot);
    await page.getByRole("tab", { name: "파일" }).click();
    await page.getByPlaceholder("검색").fill("새해");
    await expect.poll(() => page.locator(".row:not(.transfer)").count()).toBe(1);
    await push(page, { ...snapshot, transfers: [] });
    expect(await page.getByRole("tab", { selected: true }).allTextContents()).toEqual(["파일"]);
    expect(await page.locator(".row").count()).toBe(1);
  });
});
