import { describe, expect, it } from "vitest";
import type { Page } from "playwright-core";

import type { AppRef, Settings, Snapshot, UpdateInfo } from "../../src/types";
import { fixture, useBrowser } from "../support/browser";
import type { FakeAnswer } from "../support/fake-backend";
import { answer, callsOf, openMain, push, quietSnapshot, release } from "../support/main-window";

useBrowser();

const presets = [
  { id: "ctrl+shift+v", label: "Ctrl+Shift+V" },
  { id: "ctrl+alt+v", label: "Ctrl+Alt+V" },
  { id: "ctrl+shift+c", label: "Ctrl+Shift+C" },
  { id: "win+shift+v", label: "Win+Shift+V" },
];
const running: AppRef[] = [
  { id: "keepass.exe", name: "KeePass" },
  { id: "notepad.exe", name: "메모장" },
  { id: "1password.exe", name: "1Password" },
];

function quiet(edit: (snapshot: Snapshot) => void = () => {}): Snapshot {
  const snapshot = quietSnapshot();
  edit(snapshot);
  return snapshot;
}

async function openSettings(snapshot: Snapshot, answers: Record<string, FakeAnswer> = {}) {
  const page = await openMain(snapshot, {
    viewport: { width: 980, height: 1400 },
    answers: {
      quick_presets: { value: presets },
      running_apps: { value: running },
      paste_permission: { value: true },
      "plugin:autostart|is_enabled": { value: false },
      "plugin:app|version": { value: "0.1.0" },
      ...answers,
    },
  });
  await openDialog(page);
  return page;
}

const dialog = (page: Page) => page.getByRole("dialog", { name: "설정" });
const openDialog = async (page: Page) => {
  await page.getByRole("button", { name: "설정" }).click();
  await dialog(page).waitFor();
};
const toggle = (page: Page, name: string) => dialog(page).getByRole("switch", { name, exact: true });
const sent = async (page: Page) => ((await callsOf(page, "update_settings")) as Array<{ settings: Settings }>).map((call) => call.settings);
const lastSent = async (page: Page) => (await sent(page)).at(-1);
const topError = (page: Page) => dialog(page).locator(".modal-body > .modal-text.error");
const shortcutNote = (page: Page) => dialog(page).locator(".form-note.error-note");
const versionLine = (page: Page) => dialog(page).locator(".settings-version");

describe("the settings dialog's commits", () => {
  it("send the whole working copy each time: switches and choices at once, the name and numbers when left, numbers whole and bounded", async () => {
    const snapshot = quiet((s) => (s.settings.quickShortcut = ""));
    const page = await openSettings(snapshot);
    let expected: Settings = { ...snapshot.settings };
    const expectSent = async (change: Partial<Settings>, count: number) => {
      expected = { ...expected, ...change };
      expect(await lastSent(page)).toEqual(expected);
      expect((await sent(page)).length).toBe(count);
    };
    // An empty shortcut shows the first preset and is not sent until chosen.
    await expect.poll(() => dialog(page).locator("#settings-shortcut").inputValue()).toBe("ctrl+shift+v");
    expect(await sent(page)).toEqual([]);

    await toggle(page, "이미지").click();
    await expectSent({ syncImages: false }, 1);
    // Built on the working copy, not on a snapshot that has not caught up.
    await toggle(page, "파일").click();
    await expectSent({ syncFiles: true }, 2);
    await dialog(page).getByLabel("화면 색").selectOption("light");
    await expectSent({ theme: "light" }, 3);

    const name = dialog(page).getByLabel("기기 이름");
    expect(await name.getAttribute("maxlength")).toBe("64");
    await name.fill("");
    await name.pressSequentially(" 거실 PC");
    expect((await sent(page)).length).toBe(3);
    await name.press("Enter");
    expect(await page.evaluate(() => document.activeElement?.id)).not.toBe("settings-name");
    // Not trimmed here: the engine trims it.
    await expectSent({ deviceName: " 거실 PC" }, 4);
    await name.fill("");
    await name.press("Tab");
    await expectSent({ deviceName: "" }, 5);

    const limit = dialog(page).getByLabel("기록 보관 개수");
    for (const [typed, shown] of [
      ["5", "20"],
      ["5000", "1000"],
      ["", "20"],
      // Emptied again while the copy already holds 20.
      ["", "20"],
    ]) {
      await limit.fill(typed);
      if (typed === "") expect(await limit.inputValue()).toBe("20");
      await limit.press("Tab");
      expect(await limit.inputValue()).toBe(shown);
      await expectSent({ historyLimit: Number(shown) }, (await sent(page)).length);
    }
    expect((await sent(page)).length).toBe(9);

    const megabytes = dialog(page).getByLabel("파일 자동 전송 한도");
    await megabytes.fill("");
    expect(await megabytes.inputValue()).toBe("0");
    await megabytes.press("Tab");
    await expectSent({ maxAutoFileMb: 0 }, 10);
    await megabytes.fill("2.5");
    expect(await megabytes.inputValue()).toBe("2");
    await megabytes.press("Tab");
    await expectSent({ maxAutoFileMb: 2 }, 11);
    // A fraction of the value already held is cut as well.
    await megabytes.fill("2.7");
    expect(await megabytes.inputValue()).toBe("2");
    expect((await sent(page)).every((settings) => settings.onboarded === true && Number.isInteger(settings.historyLimit))).toBe(true);

    // Later snapshots leave the open dialog alone; the next opening starts from the snapshot again.
    await push(page, quiet((s) => (s.settings.deviceName = "다른 이름")));
    expect(await name.inputValue()).toBe("");
    await page.keyboard.press("Escape");
    await openDialog(page);
    expect(await dialog(page).getByLabel("기기 이름").inputValue()).toBe("다른 이름");
  });

  it("show a rejected commit above the groups and a rejected shortcut in its own note, each until a commit that clears it succeeds", async () => {
    const page = await openSettings(quiet());
    const shortcut = dialog(page).getByLabel("기록 창 단축키");
    await expect.poll(() => shortcut.inputValue()).toBe("ctrl+alt+v");

    await answer(page, "update_settings", { error: "설정 파일을 쓸 수 없습니다: 디스크가 가득 찼습니다" });
    await toggle(page, "복사하면 자동 전송").click();
    await expect.poll(() => topError(page).textContent()).toBe("설정 파일을 쓸 수 없습니다: 디스크가 가득 찼습니다");
    expect(await shortcutNote(page).count()).toBe(0);

    const taken = "단축키를 쓸 수 없습니다 (다른 앱이 쓰는 중일 수 있음): Ctrl+Shift+C";
    await answer(page, "update_settings", { error: taken });
    await shortcut.selectOption("ctrl+shift+c");
    await expect.poll(() => shortcutNote(page).textContent()).toBe(taken);
    expect((await lastSent(page))?.quickShortcut).toBe("ctrl+shift+c");
    // The choice stands: it was saved before the registration failed.
    expect(await shortcut.inputValue()).toBe("ctrl+shift+c");

    await answer(page, "update_settings", { value: null });
    await toggle(page, "이미지").click();
    await expect.poll(() => topError(page).count()).toBe(0);
    expect(await shortcutNote(page).textContent()).toBe(taken);
    await shortcut.selectOption("win+shift+v");
    await expect.poll(() => shortcutNote(page).count()).toBe(0);

    // A successful shortcut change saved the whole copy, so it clears the other line too.
    await answer(page, "update_settings", { error: "설정 파일을 쓸 수 없습니다" });
    await toggle(page, "이미지").click();
    await topError(page).waitFor();
    await answer(page, "update_settings", { value: null });
    await shortcut.selectOption("ctrl+shift+v");
    await expect.poll(() => topError(page).count()).toBe(0);
  });
});

describe("the settings dialog's failure lines", () => {
  // The engine registers the shortcut after saving on every commit, so a shortcut already held by another
  // application refuses each later save of anything else too, with the same text: the save went through.
  it.each<[string, string, { banner: string | null; note: string | null }]>([
    ["a refused shortcut", "단축키를 쓸 수 없습니다 (다른 앱이 쓰는 중일 수 있음): Ctrl+Alt+V", {
      banner: null,
      note: "단축키를 쓸 수 없습니다 (다른 앱이 쓰는 중일 수 있음): Ctrl+Alt+V",
    }],
    ["an unwritten configuration", "설정 파일을 쓸 수 없습니다: 디스크가 가득 찼습니다", { banner: "설정 파일을 쓸 수 없습니다: 디스크가 가득 찼습니다", note: null }],
  ])("show %s from a commit of another setting where it belongs", async (_, error, expected) => {
    const page = await openSettings(quiet());
    await answer(page, "update_settings", { error });
    await toggle(page, "이미지").click();
    await expect.poll(async () => (await topError(page).count()) + (await shortcutNote(page).count())).toBe(1);
    expect({
      banner: (await topError(page).count()) ? await topError(page).textContent() : null,
      note: (await shortcutNote(page).count()) ? await shortcutNote(page).textContent() : null,
    }).toEqual(expected);
  });

  it("clear the banner when a later commit is saved with its shortcut refused", async () => {
    const page = await openSettings(quiet());
    await answer(page, "update_settings", { error: "설정 파일을 쓸 수 없습니다" });
    await toggle(page, "이미지").click();
    await topError(page).waitFor();
    await answer(page, "update_settings", { error: "단축키를 쓸 수 없습니다 (다른 앱이 쓰는 중일 수 있음): Ctrl+Alt+V" });
    await toggle(page, "파일").click();
    await shortcutNote(page).waitFor();
    expect(await topError(page).count()).toBe(0);
  });
});

describe("the settings dialog's other controls", () => {
  it("read start at login before enabling its switch and show what is read after each press, or what was asked", async () => {
    const page = await openSettings(quiet(), { "plugin:autostart|is_enabled": { hold: true } });
    const loginStart = toggle(page, "로그인 시 자동 실행");
    expect([await loginStart.isDisabled(), await loginStart.getAttribute("aria-checked")]).toEqual([true, "false"]);
    await release(page, "plugin:autostart|is_enabled", { value: true });
    expect([await loginStart.isDisabled(), await loginStart.getAttribute("aria-checked")]).toEqual([false, "true"]);

    await loginStart.click();
    expect(await callsOf(page, "plugin:autostart|disable")).toEqual([{}]);
    await expect.poll(async () => (await callsOf(page, "plugin:autostart|is_enabled")).length).toBe(2);
    await release(page, "plugin:autostart|is_enabled", { value: false });
    expect(await loginStart.getAttribute("aria-checked")).toBe("false");

    await answer(page, "plugin:autostart|enable", { error: "권한이 없습니다" });
    await loginStart.click();
    await expect.poll(async () => (await callsOf(page, "plugin:autostart|is_enabled")).length).toBe(3);
    await release(page, "plugin:autostart|is_enabled", { error: "읽을 수 없습니다" });
    expect(await loginStart.getAttribute("aria-checked")).toBe("true");
    expect(await callsOf(page, "update_settings")).toEqual([]);

    // A failed first read leaves the switch off and disabled.
    await page.keyboard.press("Escape");
    await answer(page, "plugin:autostart|is_enabled", { error: "읽을 수 없습니다" });
    await openDialog(page);
    await expect.poll(async () => (await callsOf(page, "plugin:autostart|is_enabled")).length).toBe(4);
    await page.evaluate(() => window.__fake.flush());
    expect([await loginStart.isDisabled(), await loginStart.getAttribute("aria-checked")]).toEqual([true, "false"]);
  });

  it("list the excluded applications and add running ones, asking for them at every opening of the menu", async () => {
    const snapshot = quiet((s) => s.settings.excludedApps.push({ id: "keepass.exe", name: "KeePass 2" }));
    const page = await openSettings(snapshot);
    const rows = () => dialog(page).locator(".app-ref").evaluateAll((refs) => refs.map((ref) => ref.textContent));
    const addMenu = dialog(page).getByRole("button", { name: "실행 중인 앱에서 추가" });
    const menuItems = () => page.getByRole("menu").getByRole("menuitem").allTextContents();
    expect(await rows()).toEqual(["KeePasskeepass.exe", "1Password1password.exe", "KeePass 2keepass.exe"]);
    await expect.poll(async () => (await callsOf(page, "running_apps")).length).toBe(1);

    await addMenu.click();
    expect(await callsOf(page, "running_apps")).toHaveLength(2);
    expect(await menuItems()).toEqual(["메모장"]);
    await page.getByRole("menuitem", { name: "메모장" }).click();
    expect((await lastSent(page))?.excludedApps).toEqual([...snapshot.settings.excludedApps, { id: "notepad.exe", name: "메모장" }]);

    // One press takes away every entry of its id.
    await dialog(page).getByRole("button", { name: "KeePass 빼기" }).click();
    expect((await lastSent(page))?.excludedApps).toEqual([
      { id: "1password.exe", name: "1Password" },
      { id: "notepad.exe", name: "메모장" },
    ]);
    expect(await rows()).toEqual(["1Password1password.exe", "메모장notepad.exe"]);

    await answer(page, "running_apps", { value: [{ id: "notepad.exe", name: "메모장" }] });
    await addMenu.click();
    await expect.poll(() => menuItems()).toEqual(["추가할 앱이 없습니다"]);
    const commits = (await sent(page)).length;
    await page.getByRole("menuitem", { name: "추가할 앱이 없습니다" }).click();
    expect([await page.getByRole("menu").count(), (await sent(page)).length]).toEqual([0, commits]);

    await dialog(page).getByRole("button", { name: "1Password 빼기" }).click();
    await dialog(page).getByRole("button", { name: "메모장 빼기" }).click();
    expect(await dialog(page).locator(".form-note").textContent()).toBe("이 앱이 맨 앞일 때 복사한 내용은 보내지도 기록하지도 않습니다");
    expect((await lastSent(page))?.excludedApps).toEqual([]);
  });

  it("check for updates through all five states, restore the button after a failed installation, and confirm before clearing the history", async () => {
    const [offered] = fixture<UpdateInfo[]>("update-info.json");
    const page = await openSettings(quiet(), {
      "plugin:app|version": { hold: true },
      check_update: { hold: true },
      install_update: { hold: true },
    });
    const section = dialog(page).locator(".form-group", { hasText: "업데이트" });
    const state = async () => ({
      text: await section.locator(".update-status").textContent(),
      button: await section.locator(".btn").textContent(),
      primary: await section.locator(".btn.primary").count(),
      busy: await section.locator(".btn .spinner").count(),
      disabled: await section.locator(".btn").isDisabled(),
    });
    const checkButton = section.getByRole("button", { name: "새 버전 확인" });
    expect(await state()).toEqual({ text: "새 버전 확인", button: "확인", primary: 0, busy: 0, disabled: false });
    await checkButton.click();
    expect(await state()).toEqual({ text: "새 버전 확인", button: "", primary: 0, busy: 1, disabled: true });
    await release(page, "check_update", { value: null });
    expect(await state()).toEqual({ text: "최신 버전입니다", button: "확인", primary: 0, busy: 0, disabled: false });
    await checkButton.click();
    await release(page, "check_update", { error: "이 빌드는 자동 업데이트를 쓰지 않습니다 (개발 빌드)" });
    expect(await state()).toEqual({ text: "이 빌드는 자동 업데이트를 쓰지 않습니다 (개발 빌드)", button: "확인", primary: 0, busy: 0, disabled: false });
    await checkButton.click();
    await release(page, "check_update", { value: offered });
    expect(await state()).toEqual({ text: "새 버전 0.2.0", button: "설치하고 다시 켜기", primary: 1, busy: 0, disabled: false });
    await section.getByRole("button", { name: "설치하고 다시 켜기" }).click();
    expect(await state()).toEqual({ text: "새 버전 0.2.0", button: "", primary: 1, busy: 1, disabled: true });
    expect(await callsOf(page, "install_update")).toEqual([{}]);
    await release(page, "install_update", { error: "이미 최신 버전입니다" });
    expect(await state()).toEqual({ text: "이미 최신 버전입니다", button: "확인", primary: 0, busy: 0, disabled: false });

    // The version line before and after the version arrives.
    expect(await versionLine(page).textContent()).toBe("Velmoranth ");
    await release(page, "plugin:app|version", { value: "0.1.0" });
    expect(await versionLine(page).textContent()).toBe("Velmoranth 0.1.0");

    await dialog(page).getByRole("button", { name: "기록 모두 삭제" }).click();
    const confirm = page.getByRole("dialog", { name: "기록을 모두 지울까요?" });
    expect(await confirm.locator(".modal-text").textContent()).toBe("이 기기의 클립보드 기록이 모두 지워집니다. 받은 파일은 지워지지 않습니다.");
    await confirm.getByRole("button", { name: "취소" }).click();
    await dialog(page).getByRole("button", { name: "기록 모두 삭제" }).click();
    await page.keyboard.press("Escape");
    expect([await confirm.count(), await dialog(page).count()]).toEqual([0, 1]);
    expect(await callsOf(page, "clear_history")).toEqual([]);
    await dialog(page).getByRole("button", { name: "기록 모두 삭제" }).click();
    await confirm.getByRole("button", { name: "모두 삭제" }).click();
    expect(await callsOf(page, "clear_history")).toEqual([{}]);
    expect([await confirm.count(), await dialog(page).count()]).toEqual([0, 1]);
  });

  it("follow the snapshot in the subtitle and the received-files button, and hand over to the diagnostics", async () => {
    const page = await openSettings(quiet(), { diagnostics: { hold: true } });
    const subtitle = dialog(page).locator(".modal-sub");
    expect(await subtitle.innerHTML()).toBe('<span class="mono">192.168.0.12</span>');
    const folder = dialog(page).locator(".path-btn");
    expect([await folder.textContent(), await folder.getAttribute("title")]).toEqual([
      "C:\\Users\\민지\\Downloads\\Velmoranth",
      "C:\\Users\\민지\\Downloads\\Velmoranth",
    ]);

    const home = "/Users/minji/" + "받은 파일 ".repeat(48) + "끝";
    expect(home.length).toBeGreaterThanOrEqual(300);
    await push(page, quiet((s) => Object.assign(s.me, { addresses: [], downloadDir: home })));
    expect(await subtitle.textContent()).toBe("오프라인");
    expect([await folder.textContent(), await folder.getAttribute("title")]).toEqual([home.replace("/Users/minji", "~"), home]);
    // Measured once the dialog has grown in: its opening scale shrinks every box for 0.18 s.
    // Cut at its start: its last character shows in the box, its first does not.
    const fits = () =>
      folder.evaluate((button) => {
        const text = button.querySelector("span")!;
        const box = text.getBoundingClientRect();
        const shown = (offset: number) => {
          const range = document.createRange();
          const node = text.querySelector("bdi")!.firstChild!;
          range.setStart(node, offset);
          range.setEnd(node, offset + 1);
          const glyph = range.getBoundingClientRect();
          return glyph.left >= box.left - 0.5 && glyph.right <= box.right + 0.5;
        };
        return {
          fits: button.getBoundingClientRect().width <= 230,
          cut: text.scrollWidth > text.clientWidth,
          icon: button.querySelector("svg")!.getBoundingClientRect().width,
          first: shown(0),
          last: shown(text.textContent!.length - 1),
        };
      });
    await expect.poll(fits).toEqual({ fits: true, cut: true, icon: 13, first: false, last: true });
    await folder.click();
    expect(await callsOf(page, "open_downloads")).toEqual([{}]);

    await dialog(page).getByRole("button", { name: "연결 진단과 로그" }).click();
    expect(await dialog(page).count()).toBe(0);
    expect(await page.getByRole("dialog", { name: "연결 진단" }).locator(".diag-loading").textContent()).toBe("확인하는 중…");
  });
});
