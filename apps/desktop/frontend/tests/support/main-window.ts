// The main window in the browser tests: opened over the fake backend with a snapshot the C++ side wrote
// (edited as the test needs), and the ways tests read what it shows and what it called.

import type { Page } from "playwright-core";
import { expect } from "vitest";

import type { HistoryEntry, Snapshot } from "../../src/types";
import { calls, fixture, fixtureNow, openPage } from "./browser";
import type { FakeAnswer } from "./fake-backend";

export const fullSnapshot = () => fixture<Snapshot>("snapshot-full.json");
export const firstStartSnapshot = () => fixture<Snapshot>("snapshot-first-start.json");
export const eventSnapshot = () => fixture<Snapshot>("snapshot-event.json");
// The full snapshot without its pair requests and own attempt, whose faces would lie over the window.
export const quietSnapshot = (): Snapshot => ({ ...fullSnapshot(), incoming: [], outgoing: null });

// A history of `count` entries made from copies of the fixture's own, newest first, about 25 a day: a third
// images, each with a thumbnail path of its own (the test server serves the fixture's thumbnail for
// any), the others texts and files; every `pinnedEvery`-th entry pinned when given.
export function longHistory(count: number, pinnedEvery = 0): HistoryEntry[] {
  const samples = fullSnapshot().history!;
  const images = samples.filter((entry) => entry.kind === "image" && entry.thumb);
  const others = samples.filter((entry) => entry.kind !== "image");
  return Array.from({ length: count }, (_, index) => {
    const id = `${String(index).padStart(8, "0")}-0000-4000-8000-000000000000`;
    const pinned = pinnedEvery > 0 && index % pinnedEvery === 0 ? true : undefined;
    const ts = fixtureNow - index * 3_456_000;
    if (index % 3 === 0) {
      const image = images[(index / 3) % images.length];
      return { ...image, id, pinned, ts, thumb: `/media/${index}/${image.thumb!.split("/").pop()}` };
    }
    const sample = others[index % others.length];
    const text = sample.text === undefined ? undefined : `${sample.text} ${index}`;
    return { ...sample, id, text, pinned, ts };
  });
}

export interface MainOptions {
  answers?: Record<string, FakeAnswer>;
  clock?: "paused" | "fixed";
  viewport?: { width: number; height: number };
  userAgent?: string;
  permissions?: string[];
}

// Shown once the toolbar is drawn. On a paused clock the views' effects wait for the clock, so it is moved
// on in small steps until then, and a little further so that every view has subscribed.
export async function openMain(snapshot: Snapshot, options: MainOptions = {}): Promise<Page> {
  const page = await openPage({
    clock: options.clock,
    viewport: options.viewport,
    userAgent: options.userAgent,
    permissions: options.permissions,
    fake: { label: "main", answers: { snapshot: { value: snapshot }, ...options.answers } },
  });
  if (options.clock === "paused") {
    await expect
      .poll(async () => {
        await page.clock.runFor(20);
        return page.locator(".toolbar").count();
      })
      .toBe(1);
    await page.clock.runFor(60);
  } else {
    await page.locator(".toolbar").waitFor();
  }
  return page;
}

// Sends an event and returns once the page has taken it in and drawn what it changed.
export async function emit(page: Page, name: string, payload: unknown) {
  await page.evaluate(([name, payload]) => window.__fake.emit(name as string, payload), [name, payload] as const);
  await page.evaluate(() => window.__fake.flush());
}

export const push = (page: Page, snapshot: Snapshot) => emit(page, "snapshot", snapshot);

export async function callsOf(page: Page, command: string): Promise<unknown[]> {
  return (await calls(page)).filter((call) => call.command === command).map((call) => call.args);
}

export function toastTexts(page: Page): Promise<Array<string | null>> {
  return page.locator(".toast").evaluateAll((toasts) => toasts.map((toast) => toast.textContent));
}

export function rowWith(page: Page, text: string) {
  return page.locator(".row", { hasText: text });
}

// Answers a call the fake holds, and returns once the page has taken the answer in.
export async function release(page: Page, command: string, answer: { value: unknown } | { error: string }) {
  await page.evaluate(([command, answer]) => window.__fake.release(command as string, answer as { value: unknown }), [command, answer] as const);
  await page.evaluate(() => window.__fake.flush());
}

// How the fake answers a command from now on.
export function answer(page: Page, command: string, answer: FakeAnswer) {
  return page.evaluate(([command, answer]) => window.__fake.answer(command as string, answer as FakeAnswer), [command, answer] as const);
}
