import { describe, expect, it } from "vitest";
import type { Page } from "playwright-core";

import type { Device, Snapshot } from "../../src/types";
import { fixtureNow, useBrowser } from "../support/browser";
import { callsOf, eventSnapshot, firstStartSnapshot, openMain, push, quietSnapshot, toastTexts } from "../support/main-window";

useBrowser();

const card = (page: Page) => page.locator(".me");
const deviceRow = (page: Page, name: string) => page.locator(".device", { has: page.locator(".device-name", { hasText: name }) });
const connectButton = (page: Page, name: string) => deviceRow(page, name).locator(".btn");
const sectionHeads = (page: Page) => page.locator(".section-head").evaluateAll((heads) =>
  heads.map((head) => ({
    text: head.firstElementChild?.textContent,
    spinner: head.querySelector(".spinner") !== null,
  })),
);

async function openDeviceMenu(page: Page, name: string) {
  await deviceRow(page, name).hover();
  await deviceRow(page, name).getByRole("button", { name: "더 보기" }).click();
}

describe("this device's card", () => {
  it.each<[string, (snapshot: Snapshot) => void, { tag: string; tone: string; pulse: boolean; line: string }]>([
    ["paused for 30 minutes", () => {}, { tag: "일시정지, 30분 남음", tone: "tag yellow", pulse: false, line: "192.168.0.12연결 1대" }],
    ["syncing", (s) => Object.assign(s, { paused: false, pausedUntil: null }), { tag: "동기화 중", tone: "tag green", pulse: true, line: "192.168.0.12연결 1대" }],
    ["paused until resumed, nothing online", (s) => { s.pausedUntil = null; s.devices.forEach((d) => (d.online = false)); }, { tag: "일시정지", tone: "tag yellow", pulse: false, line: "192.168.0.12연결된 기기 없음" }],
    ["without a network", (s) => Object.assign(s, { paused: false, me: { ...s.me, addresses: [] } }), { tag: "네트워크 없음", tone: "tag red", pulse: false, line: "오프라인" }],
  ])("%s", async (_, edit, expected) => {
    const snapshot = quietSnapshot();
    edit(snapshot);
    const page = await openMain(snapshot, { clock: "fixed" });
    const tag = card(page).locator(".tag");
    expect({
      tag: await tag.textContent(),
      tone: await tag.getAttribute("class"),
      pulse: (await tag.locator(".pulse").count()) === 1,
      line: await card(page).locator(".me-addr").textContent(),
    }).toEqual(expected);
    expect(await card(page).locator(".me-name").textContent()).toBe(snapshot.me.name);
  });

  it("refreshes the time left of a pause on its 15 s clock, without new data", async () => {
    // 29 minutes 10 seconds left: 30 rounded up, 29 once 15 s have passed.
    const page = await openMain({ ...quietSnapshot(), pausedUntil: fixtureNow + 29 * 60_000 + 10_000 }, { clock: "paused" });
    const tag = card(page).locator(".tag");
    expect(await tag.textContent()).toBe("일시정지, 30분 남음");
    await page.clock.runFor(15_000);
    expect(await tag.textContent()).toBe("일시정지, 29분 남음");
  });

  it("measures a new pause against the time it arrives, not against the clock's last tick", async () => {
    const page = await openMain({ ...quietSnapshot(), paused: false, pausedUntil: null }, { clock: "paused" });
    const tag = card(page).locator(".tag");
    // 14 s after the last tick, the engine pauses for 5 minutes from now.
    await page.clock.runFor(14_000);
    const now = await page.evaluate(() => Date.now());
    await push(page, { ...quietSnapshot(), paused: true, pausedUntil: now + 5 * 60_000 });
    expect(await tag.textContent()).toBe("일시정지, 5분 남음");
  });
});

describe("the device sections", () => {
  it("count both sections and show each row's second line, tags and tooltip", async () => {
    const page = await openMain(quietSnapshot());
    expect(await sectionHeads(page)).toEqual([
      { text: "내 기기2", spinner: false },
      { text: "주변2", spinner: false },
    ]);
    const rows = await page.locator(".device").evaluateAll((rows) =>
      rows.map((row) => ({
        name: row.querySelector(".device-name")?.textContent,
        offline: row.classList.contains("offline"),
        dot: row.querySelector(".dot")?.className,
        sub: row.querySelector(".device-sub")?.textContent,
        error: row.querySelector(".device-sub")?.classList.contains("error"),
        tags: [...row.querySelectorAll(".tag")].map((tag) => `${tag.className}: ${tag.textContent}`),
        title: row.getAttribute("title"),
      })),
    );
    expect(rows).toEqual([
      { name: "민지의 MacBook", offline: false, dot: "dot on", sub: "macOS 14.4192.168.0.21", error: false, tags: ["tag: 자동 전송 꺼짐", "tag accent: 3개 대기"], title: null },
      { name: "갤럭시 S24", offline: true, dot: "dot", sub: "연결 시간 초과", error: true, tags: [], title: "연결 시간 초과" },
      { name: "<img src=x onerror=alert(1)>", offline: false, dot: "dot on", sub: "iOS 17.2192.168.0.31", error: false, tags: [], title: null },
      { name: "서재 \"Linux\" 박스", offline: true, dot: "dot", sub: "Linux오프라인", error: false, tags: [], title: null },
    ]);
    expect(await page.locator(".device-sub .mono").allTextContents()).toEqual(["192.168.0.21", "192.168.0.31"]);
  });

  it("shows the dashed box without paired devices and the searching line and spinner without nearby ones", async () => {
    const snapshot = firstStartSnapshot();
    const page = await openMain(snapshot);
    expect(await sectionHeads(page)).toEqual([
      { text: "내 기기", spinner: false },
      { text: "주변", spinner: true },
    ]);
    expect(await page.locator(".section-empty:not(.plain)").textContent()).toBe("아래 주변 기기에서 연결을 눌러 페어링하세요");
    expect(await page.locator(".section-empty.plain").textContent()).toBe("같은 Wi\u2011Fi에서 Velmoranth를 켠 기기를 찾는 중");
  });

  it("cuts a long system name, never the address or 오프라인 after it", async () => {
    const snapshot = quietSnapshot();
    const system = "Debian GNU/Linux 12 (bookworm)";
    for (const device of snapshot.devices) device.os = system;
    snapshot.devices[1].lastError = null;
    const page = await openMain(snapshot);
    const lines = await page.locator(".device-sub").evaluateAll((subs) =>
      subs.map((sub) => {
        const [label, status] = [...sub.children] as HTMLElement[];
        const line = sub.getBoundingClientRect();
        return {
          status: status.textContent,
          statusWhole: status.scrollWidth <= status.clientWidth && status.getBoundingClientRect().right <= line.right + 0.5,
          labelCut: label.scrollWidth > label.clientWidth,
        };
      }),
    );
    expect(lines).toEqual(
      ["192.168.0.21", "오프라인", "192.168.0.31", "오프라인"].map((status) => ({ status, statusWhole: true, labelCut: true })),
    );
  });

  it("draws an unknown platform as a laptop named by its value", async () => {
    const snapshot = quietSnapshot();
    const stranger: Device = { ...snapshot.devices[2], id: "beos-1", name: "낯선 기기", platform: "beos", os: null };
    snapshot.devices.push(stranger);
    snapshot.me.platform = "beos";
    const page = await openMain(snapshot);
    const row = deviceRow(page, "낯선 기기");
    expect(await row.locator(".device-sub").textContent()).toBe(`beos${stranger.address}`);
    expect(await row.locator(".device-icon svg").getAttribute("class")).toContain("lucide-laptop");
    expect(await card(page).locator(".me-addr svg").getAttribute("class")).toContain("lucide-laptop");
  });
});

describe("pairing a nearby device", () => {
  it("keeps 연결 disabled while offline, while its call runs and while it is the target, and enables it once the attempt failed", async () => {
    const snapshot = quietSnapshot();
    snapshot.outgoing = null;
    const phone = snapshot.devices[2];
    const page = await openMain(snapshot, { answers: { pair: { hold: true } } });
    expect(await connectButton(page, "서재").isDisabled()).toBe(true);
    const button = connectButton(page, phone.name);
    expect(await button.textContent()).toBe("연결");

    await button.click();
    expect(await callsOf(page, "pair")).toEqual([{ deviceId: phone.id }]);
    expect(await button.isDisabled()).toBe(true);
    await push(page, { ...snapshot, outgoing: { deviceId: phone.id, deviceName: phone.name, code: null, status: "connecting", message: null } });
    expect(await button.locator(".spinner").count()).toBe(1);
    await page.evaluate(() => window.__fake.release("pair", { error: "상대 기기에서 거절했습니다" }));
    await page.evaluate(() => window.__fake.flush());
    expect(await button.isDisabled()).toBe(true);

    // The event snapshot carries the failed attempt.
    await push(page, eventSnapshot());
    expect(await button.textContent()).toBe("연결");
    expect(await button.isDisabled()).toBe(false);
    // The failure is the pairing dialog's to show, not a toast.
    expect(await toastTexts(page)).toEqual([]);
  });
});

describe("a paired device's menu", () => {
  it("switches automatic sending", async () => {
    const page = await openMain(quietSnapshot());
    await openDeviceMenu(page, "민지의 MacBook");
    const item = page.getByRole("menuitemcheckbox", { name: "자동 전송" });
    expect(await item.getAttribute("aria-checked")).toBe("false");
    await item.click();
    await expect.poll(() => callsOf(page, "set_peer_auto_send")).toEqual([{ deviceId: quietSnapshot().devices[0].id, on: true }]);
  });

  it("unpairs after its confirmation, closing it at once, and toasts a rejection", async () => {
    const snapshot = quietSnapshot();
    const page = await openMain(snapshot, { clock: "paused", answers: { unpair: { hold: true } } });
    await openDeviceMenu(page, "갤럭시 S24");
    await page.getByRole("menuitem", { name: "페어링 해제" }).click();
    const dialog = page.getByRole("dialog", { name: "페어링을 해제할까요?" });
    expect(await dialog.locator(".modal-text").textContent()).toBe(
      "갤럭시 S24와(과)의 연결이 양쪽 기기에서 지워집니다. 다시 쓰려면 새로 페어링해야 합니다.",
    );
    await dialog.getByRole("button", { name: "취소" }).click();
    expect(await callsOf(page, "unpair")).toEqual([]);

    await openDeviceMenu(page, "갤럭시 S24");
    await page.getByRole("menuitem", { name: "페어링 해제" }).click();
    await dialog.getByRole("button", { name: "해제" }).click();
    expect(await dialog.count()).toBe(0);
    expect(await callsOf(page, "unpair")).toEqual([{ deviceId: snapshot.devices[1].id }]);
    await page.evaluate(() => window.__fake.release("unpair", { error: "연결 시간 초과" }));
    await page.locator(".toast.error", { hasText: "연결 시간 초과" }).waitFor();
  });

  it("names a device of markup and 200 unbroken characters in its confirmation as text, inside the panel", async () => {
    const snapshot = quietSnapshot();
    const name = `<img src=x onerror=alert(1)>${"W".repeat(200)}`;
    snapshot.devices[1].name = name;
    const page = await openMain(snapshot);
    await openDeviceMenu(page, name);
    await page.getByRole("menuitem", { name: "페어링 해제" }).click();
    const dialog = page.getByRole("dialog", { name: "페어링을 해제할까요?" });
    expect(await dialog.locator(".modal-text").textContent()).toBe(`${name}와(과)의 연결이 양쪽 기기에서 지워집니다. 다시 쓰려면 새로 페어링해야 합니다.`);
    expect(await dialog.locator("img").count()).toBe(0);
    const text = dialog.locator(".modal-text");
    expect(await text.evaluate((element) => element.scrollWidth <= element.clientWidth)).toBe(true);
  });
});

describe("the footer", () => {
  it("pauses for 5, 30 and 60 minutes and until resumed", async () => {
    const snapshot = quietSnapshot();
    Object.assign(snapshot, { paused: false, pausedUntil: null });
    const page = await openMain(snapshot);
    for (const item of ["5분", "30분", "1시간", "다시 켤 때까지"]) {
      await page.getByRole("button", { name: "일시정지" }).click();
      expect(await page.locator('[role="menu"] [role="separator"]').count()).toBe(1);
      await page.getByRole("menuitem", { name: item }).click();
    }
    await expect.poll(() => callsOf(page, "set_paused_for")).toEqual([{ minutes: 5 }, { minutes: 30 }, { minutes: 60 }, { minutes: null }]);
    // Nothing changes until the next snapshot says so.
    expect(await card(page).locator(".tag").textContent()).toBe("동기화 중");
    await push(page, { ...snapshot, paused: true, pausedUntil: fixtureNow + 5 * 60_000 });
    expect(await page.getByRole("button", { name: "동기화 재개" }).count()).toBe(1);
  });

  it("resumes while paused", async () => {
    const page = await openMain(quietSnapshot());
    await page.getByRole("button", { name: "동기화 재개" }).click();
    await expect.poll(() => callsOf(page, "set_paused")).toEqual([{ paused: false }]);
    expect(await page.getByRole("button", { name: "일시정지" }).count()).toBe(0);
  });
});
