import { describe, expect, it } from "vitest";
import type { Page } from "playwright-core";

import { idleAfterMs, motionFrameMs } from "../../src/motion";
import { useBrowser } from "../support/browser";
import { openMain, quietSnapshot } from "../support/main-window";

useBrowser();

interface Running {
  name: string;
  playState: string;
  time: number | null;
}

// The card's pulse (this device syncing) and the "주변" spinner (no nearby device), on a paused clock.
async function openWithBoth(): Promise<Page> {
  const snapshot = quietSnapshot();
  Object.assign(snapshot, { paused: false, pausedUntil: null, devices: snapshot.devices.filter((device) => device.paired) });
  const page = await openMain(snapshot, { clock: "paused" });
  await page.locator(".tag.green .pulse").waitFor();
  await page.locator(".section-head .spinner").waitFor();
  return page;
}

const endless = (page: Page): Promise<Running[]> =>
  page.evaluate(() =>
    document
      .getAnimations()
      .filter((animation): animation is CSSAnimation => animation instanceof CSSAnimation)
      .filter((animation) => animation.animationName === "pulse" || animation.animationName === "spin")
      .map((animation) => ({ name: animation.animationName, playState: animation.playState, time: Number(animation.currentTime) }))
      .sort((a, b) => a.name.localeCompare(b.name)),
  );

// What the dot and the spinner look like now.
const look = (page: Page) =>
  page.evaluate(() => ({
    pulse: getComputedStyle(document.querySelector(".tag.green .pulse")!).opacity,
    spinner: getComputedStyle(document.querySelector(".section-head .spinner")!).transform,
  }));

async function expectStepped(page: Page) {
  const running = await endless(page);
  expect(running.map(({ name, playState }) => ({ name, playState }))).toEqual([
    { name: "pulse", playState: "paused" },
    { name: "spin", playState: "paused" },
  ]);
  // Both on the same frame of the common grid.
  expect(running[0].time).toBe(running[1].time);
  expect(Number(running[0].time) % motionFrameMs).toBe(0);
}

async function setVisibility(page: Page, state: "visible" | "hidden") {
  await page.evaluate((state) => {
    Object.defineProperty(document, "visibilityState", { configurable: true, get: () => state });
    document.dispatchEvent(new Event("visibilitychange"));
  }, state);
}

async function hostFocus(page: Page, focused: boolean) {
  await page.evaluate((focused) => window.__fake.focus(focused), focused);
  await page.evaluate(() => window.__fake.flush());
}

describe("the endless animations", () => {
  it("step both on one grid of frames, keeping their period and curve", async () => {
    const page = await openWithBoth();
    // Drawn after the timer's last frame, they stand at their own first frame until its next one; how far
    // the clock went while the page loaded decides which comes first.
    await page.clock.runFor(motionFrameMs);
    await expectStepped(page);
    const [{ time: start }] = await endless(page);
    await page.clock.runFor(motionFrameMs);
    expect((await endless(page)).map((animation) => animation.time)).toEqual([Number(start) + motionFrameMs, Number(start) + motionFrameMs]);

    // Mid-cycle of the pulse: at its faintest; the spinner a quarter further per 200 ms.
    const toMid = (((1000 - ((Number(start) + motionFrameMs) % 2000)) % 2000) + 2000) % 2000;
    await page.clock.runFor(toMid);
    const [{ time }] = await endless(page);
    expect(Number(time) % 2000).toBe(1000);
    const angle = ((Number(time) % 800) / 800) * 2 * Math.PI;
    const drawn = await look(page);
    expect(Number(drawn.pulse)).toBeCloseTo(0.35, 5);
    const [a, b] = drawn.spinner.slice("matrix(".length, -1).split(",").map(Number);
    // As numbers: at a quarter turn one of them is a zero whose sign is rounding's.
    expect(a).toBeCloseTo(Math.cos(angle), 4);
    expect(b).toBeCloseTo(Math.sin(angle), 4);
  });

  it.each<[string, (page: Page) => Promise<void>, (page: Page) => Promise<void>]>([
    ["hidden", (page) => setVisibility(page, "hidden"), (page) => setVisibility(page, "visible")],
    ["unfocused, as the host says", (page) => hostFocus(page, false), (page) => hostFocus(page, true)],
    [
      "unfocused, as the page's own events say",
      (page) => page.evaluate(() => void window.dispatchEvent(new Event("blur"))),
      (page) => page.evaluate(() => void window.dispatchEvent(new Event("focus"))),
    ],
  ])("stand still while the window is %s, and move again when it is back", async (_, leave, comeBack) => {
    const page = await openWithBoth();
    await leave(page);
    expect(await endless(page)).toEqual([]);
    await page.clock.runFor(idleAfterMs * 2);
    expect(await endless(page)).toEqual([]);
    await comeBack(page);
    await expectStepped(page);
  });

  it("stand still a minute after the last input, as under reduced motion", async () => {
    const page = await openWithBoth();
    await page.clock.runFor(idleAfterMs - 2 * motionFrameMs);
    await expectStepped(page);
    await page.clock.runFor(2 * motionFrameMs);
    expect(await endless(page)).toEqual([]);
    const still = await look(page);
    await page.emulateMedia({ reducedMotion: "reduce" });
    expect(await look(page)).toEqual(still);
    expect(still).toEqual({ pulse: "1", spinner: "none" });
  });

  it.each<[string, (page: Page) => Promise<void>]>([
    ["a pointer move", (page) => page.mouse.move(300, 200)],
    ["a key", (page) => page.keyboard.press("Shift")],
    ["a wheel turn", (page) => page.mouse.wheel(0, 40)],
    ["a click", (page) => page.mouse.click(5, 600)],
  ])("move again on %s after standing still, and the minute starts over", async (_, input) => {
    const page = await openWithBoth();
    await page.clock.runFor(idleAfterMs);
    expect(await endless(page)).toEqual([]);
    await input(page);
    // A wheel turn reaches the page after its call returns.
    await expect.poll(async () => (await endless(page)).length).toBe(2);
    await expectStepped(page);
    await page.clock.runFor(idleAfterMs - 2 * motionFrameMs);
    await expectStepped(page);
    await page.clock.runFor(2 * motionFrameMs);
    expect(await endless(page)).toEqual([]);
  });
});
