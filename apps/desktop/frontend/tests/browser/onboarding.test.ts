import { describe, expect, it } from "vitest";
import type { Page } from "playwright-core";

import type { Settings, Snapshot } from "../../src/types";
import { useBrowser } from "../support/browser";
import { answer, callsOf, firstStartSnapshot, fullSnapshot, openMain, push, release } from "../support/main-window";

useBrowser();

const overlay = (page: Page) => page.locator(".onboarding");
const sent = async (page: Page) => ((await callsOf(page, "update_settings")) as Array<{ settings: Settings }>).map((call) => call.settings);
const press = (page: Page, name: string) => overlay(page).getByRole("button", { name, exact: true }).click();
const nameField = (page: Page) => overlay(page).getByLabel("이 기기 이름");

// The step as drawn: its marks, heading, the lines that come and go, and the footer's two buttons.
function step(page: Page) {
  return overlay(page).evaluate((panel) => ({
    marks: [...panel.querySelectorAll(".ob-steps span")].map((mark) => mark.className),
    title: panel.querySelector("#ob-title")?.textContent,
    address: panel.querySelector(".ob-addr")?.textContent ?? null,
    paired: panel.querySelector(".ob-ok")?.textContent ?? null,
    footer: [...panel.querySelectorAll(".ob-foot .btn")].map((button) => `${button.className}: ${button.textContent}${button.querySelector("svg") ? " →" : ""}`),
  }));
}

function pairedStart(): Snapshot {
  const snapshot = firstStartSnapshot();
  snapshot.devices = fullSnapshot().devices;
  snapshot.me.addresses = ["192.168.0.12", "10.20.0.5"];
  return snapshot;
}

describe("the onboarding", () => {
  it("walks its three steps, sending only a changed name on 다음 and moving on at once, and cannot be dismissed", async () => {
    const snapshot = firstStartSnapshot();
    const page = await openMain(snapshot, { answers: { update_settings: { hold: true } } });
    expect(await page.getByRole("dialog", { name: "Velmoranth" }).count()).toBe(1);
    expect(await step(page)).toEqual({
      marks: ["on", "", ""],
      title: "Velmoranth",
      address: null,
      paired: null,
      footer: ["btn ghost: 건너뛰기", "btn primary: 다음 →"],
    });
    expect(await overlay(page).locator(".app-mark").evaluate((image: HTMLImageElement) => image.decode().then(() => image.naturalWidth))).toBe(256);
    expect([await nameField(page).inputValue(), await nameField(page).getAttribute("maxlength")]).toEqual(["DESKTOP-7Q2K", "40"]);
    await page.keyboard.press("Escape");
    await page.locator(".onboarding-scrim").click({ position: { x: 5, y: 5 } });
    expect(await overlay(page).count()).toBe(1);

    // The unchanged name and a blank one are not sent.
    await press(page, "다음");
    expect((await step(page)).title).toBe("휴대폰 연결");
    await press(page, "뒤로");
    await nameField(page).fill("   ");
    await press(page, "다음");
    await press(page, "뒤로");
    expect(await sent(page)).toEqual([]);

    // Step 1 without an address has no address line.
    await nameField(page).fill("  거실 노트북 ");
    await press(page, "다음");
    expect(await sent(page)).toEqual([{ ...snapshot.settings, deviceName: "거실 노트북" }]);
    expect(await step(page)).toEqual({
      marks: ["done", "on", ""],
      title: "휴대폰 연결",
      address: null,
      paired: null,
      footer: ["btn ghost: 뒤로", "btn primary: 나중에 연결 →"],
    });
    await release(page, "update_settings", { error: "설정 파일을 쓸 수 없습니다" });
    expect(await overlay(page).locator(".ob-error").textContent()).toBe("설정 파일을 쓸 수 없습니다");

    await press(page, "나중에 연결");
    expect(await step(page)).toEqual({
      marks: ["done", "done", "on"],
      title: "빠른 붙여넣기",
      address: null,
      paired: null,
      footer: ["btn ghost: 뒤로", "btn primary: 시작하기"],
    });
    // Off macOS the key cap is the default shortcut's, whatever the settings chose, and no permission box.
    expect(await overlay(page).locator(".ob-lead").textContent()).toBe("어디서든 Ctrl+Shift+V 를 누르면 기록 창이 뜹니다. 고르면 바로 붙여넣습니다.");
    expect(await overlay(page).locator("kbd").textContent()).toBe("Ctrl+Shift+V");
    expect(await overlay(page).locator(".ob-perm").count()).toBe(0);
    // Asked when first shown and at every step change: 0, 1, 0, 1, 0, 1, 2.
    await expect.poll(async () => (await callsOf(page, "paste_permission")).length).toBe(7);
    expect(new Set((await callsOf(page, "paste_permission")).map((args) => JSON.stringify(args)))).toEqual(new Set(['{"prompt":false}']));
    // The error of the earlier save stays.
    expect(await overlay(page).locator(".ob-error").count()).toBe(1);
  });

  it("takes Enter in the name field for 다음, and leaves the focus in the search field when it closes", async () => {
    const snapshot = firstStartSnapshot();
    const page = await openMain(snapshot);
    await nameField(page).fill("서재 PC");
    await nameField(page).press("Enter");
    expect((await step(page)).title).toBe("휴대폰 연결");
    expect((await sent(page)).at(-1)).toEqual({ ...snapshot.settings, deviceName: "서재 PC" });
    await press(page, "나중에 연결");
    await press(page, "시작하기");
    await overlay(page).waitFor({ state: "detached" });
    expect(await page.evaluate(() => document.activeElement === document.querySelector(".search input"))).toBe(true);
  });

  it("finishes with the trimmed name or the current one, stays with the error when that fails, and hides on success", async () => {
    const snapshot = firstStartSnapshot();
    const page = await openMain(snapshot, { answers: { update_settings: { hold: true } } });
    await nameField(page).fill("  ");
    await press(page, "다음");
    await press(page, "나중에 연결");
    await press(page, "시작하기");
    expect((await sent(page)).at(-1)).toEqual({ ...snapshot.settings, onboarded: true });
    await release(page, "update_settings", { error: "설정 파일을 쓸 수 없습니다" });
    expect(await overlay(page).locator(".ob-error").textContent()).toBe("설정 파일을 쓸 수 없습니다");
    await press(page, "시작하기");
    await release(page, "update_settings", { value: null });
    expect(await overlay(page).count()).toBe(0);
    // Only the page's flag hides it; the snapshot still says not onboarded.
    await push(page, snapshot);
    expect(await overlay(page).count()).toBe(0);

    // Skipping saves the typed name, trimmed, with onboarded; a snapshot saying onboarded takes it down
    // even when the reply was a failure (a shortcut that could not be registered after the save).
    await page.reload();
    await overlay(page).waitFor();
    await nameField(page).fill(" 서재 PC  ");
    await press(page, "건너뛰기");
    expect((await sent(page)).at(-1)).toEqual({ ...snapshot.settings, deviceName: "서재 PC", onboarded: true });
    await release(page, "update_settings", { error: "단축키를 쓸 수 없습니다 (다른 앱이 쓰는 중일 수 있음): Ctrl+Shift+V" });
    expect(await overlay(page).count()).toBe(1);
    await push(page, { ...snapshot, settings: { ...snapshot.settings, onboarded: true } });
    expect(await overlay(page).count()).toBe(0);
  });

  it("passes over the phone step both ways once a device is paired, also when one is paired during that step", async () => {
    const page = await openMain(firstStartSnapshot());
    await press(page, "다음");
    expect((await step(page)).address).toBeNull();
    // The address line follows the snapshot; a pairing accepted here moves the step on by itself.
    await push(page, { ...firstStartSnapshot(), me: pairedStart().me });
    expect((await step(page)).address).toBe("안 보이면 휴대폰에서 이 주소로 연결하세요 192.168.0.12");
    await push(page, pairedStart());
    expect(await step(page)).toMatchObject({
      title: "빠른 붙여넣기",
      paired: "기기를 연결했습니다. 이제 복사하면 바로 건너갑니다.",
      footer: ["btn ghost: 뒤로", "btn primary: 시작하기"],
    });
    await press(page, "뒤로");
    expect((await step(page)).title).toBe("Velmoranth");
    await press(page, "다음");
    expect((await step(page)).marks).toEqual(["done", "done", "on"]);
    expect(await callsOf(page, "update_settings")).toEqual([]);
  });

  it("on macOS writes the Mac's shortcut and asks for the paste permission, as the settings do", async () => {
    const page = await openMain(firstStartSnapshot(), {
      userAgent: "Mozilla/5.0 (Macintosh; Intel Mac OS X 14_4) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/102.0 Safari/537.36",
      answers: { paste_permission: { value: false } },
    });
    await press(page, "다음");
    await press(page, "나중에 연결");
    expect(await overlay(page).locator("kbd").textContent()).toBe("\u21e7\u2318V");
    const box = overlay(page).locator(".ob-perm");
    expect(await box.locator("span").textContent()).toBe("다른 앱에 붙여넣으려면 손쉬운 사용 권한이 필요합니다. 없으면 복사만 합니다.");
    // The step's own look at the permission must have had its "no" before the answer changes, or that look
    // takes the "yes" and the box goes before the press.
    await expect.poll(() => callsOf(page, "paste_permission")).toContainEqual({ prompt: false });
    await page.evaluate(() => window.__fake.flush());
    await answer(page, "paste_permission", { value: true });
    await box.getByRole("button", { name: "권한 허용" }).click();
    await expect.poll(() => box.count()).toBe(0);
    expect((await callsOf(page, "paste_permission")).at(-1)).toEqual({ prompt: true });

    // The settings' row shows while automatic pasting is on.
    await press(page, "시작하기");
    await overlay(page).waitFor({ state: "detached" });
    await answer(page, "paste_permission", { value: false });
    await page.getByRole("button", { name: "설정" }).click();
    const note = page.getByRole("dialog", { name: "설정" }).locator(".form-group", { hasText: "빠른 붙여넣기" }).locator(".form-row").nth(2);
    await expect.poll(() => note.textContent()).toBe("다른 앱에 붙여넣으려면 손쉬운 사용 권한이 필요합니다권한 허용");
    await answer(page, "paste_permission", { value: true });
    await note.getByRole("button", { name: "권한 허용" }).click();
    await expect.poll(() => note.textContent()).toBe("붙여넣기 권한이 허용되어 있습니다");
    await page.getByRole("switch", { name: "고르면 바로 붙여넣기" }).click();
    expect(await page.getByText("붙여넣기 권한이 허용되어 있습니다").count()).toBe(0);
  });
});
