// Pages for the browser tests: a ko-KR page in Seoul, optionally with the fake backend installed before its
// scripts and the clock fixed at the fixtures' instant. Every console error, uncaught exception and policy
// violation is collected; `expectCleanPages` fails the test on any of them.

import { readFileSync } from "node:fs";
import { resolve } from "node:path";
import { chromium, type Browser, type BrowserContext, type Page } from "playwright-core";
import { afterAll, afterEach, beforeAll, expect, inject } from "vitest";

import type { FakeBackend, FakeConfig, RecordedCall } from "./fake-backend";

declare global {
  interface Window {
    __fake: FakeBackend;
  }
}

const fixtures = resolve(import.meta.dirname, "../fixtures");

export const fixtureNow: number = JSON.parse(readFileSync(resolve(fixtures, "instant.json"), "utf8")).now;

export function fixture<T = Record<string, unknown>>(name: string): T {
  return JSON.parse(readFileSync(resolve(fixtures, name), "utf8"));
}

export interface PageOptions {
  path?: string;
  fake?: Omit<FakeConfig, "assetBase"> & { assetBase?: string };
  colorScheme?: "light" | "dark";
  viewport?: { width: number; height: number };
  // The web view's user agent, for the pages that tell macOS from other systems by it.
  userAgent?: string;
  // Permissions granted to the page, such as "clipboard-read" to read back what it copied.
  permissions?: string[];
  // "paused" installs the page clock at the fixtures' instant; timers, frames and the effects of the views
  // then run only when the test advances the clock. "fixed" only stops the time of day at that instant.
  clock?: "paused" | "fixed";
}

let browser: Browser;
const contexts: BrowserContext[] = [];
const problems: string[] = [];

export function useBrowser() {
  beforeAll(async () => {
    browser = await chromium.connect(inject("browserEndpoint"));
  });
  afterAll(async () => {
    await browser.close();
  });
  afterEach(async () => {
    const found = problems.splice(0);
    await Promise.all(contexts.splice(0).map((context) => context.close()));
    expect(found, "console errors, uncaught exceptions or policy violations").toEqual([]);
  });
}

export async function openPage(options: PageOptions = {}): Promise<Page> {
  const origin = inject("origin");
  const context = await browser.newContext({
    locale: "ko-KR",
    timezoneId: "Asia/Seoul",
    viewport: options.viewport ?? { width: 980, height: 640 },
    colorScheme: options.colorScheme ?? "dark",
    userAgent: options.userAgent,
    permissions: options.permissions,
  });
  contexts.push(context);
  const page = await context.newPage();
  page.on("console", (message) => {
    if (message.type() === "error") problems.push(`console: ${message.text()}`);
  });
  page.on("pageerror", (error) => problems.push(`uncaught: ${error.message}`));
  await page.addInitScript(() =>
    document.addEventListener("securitypolicyviolation", (event) =>
      console.error(`policy violation: ${event.violatedDirective} ${event.blockedURI}`),
    ),
  );
  // The fake goes in before the clock, so that its replies and events keep the browser's own timers.
  if (options.fake) {
    const config: FakeConfig = { assetBase: `${origin}/asset/`, ...options.fake };
    await page.addInitScript({
      content: `${inject("fakeBackendScript")}\n__fakeBackend.installFakeBackend(${JSON.stringify(config)});`,
    });
  }
  if (options.clock === "paused") {
    // Installed a little earlier and paused at the instant: from then on time moves only when the test
    // moves it.
    await page.clock.install({ time: fixtureNow - 10_000 });
    await page.clock.pauseAt(fixtureNow);
  } else if (options.clock === "fixed") {
    await page.clock.setFixedTime(fixtureNow);
  }
  await page.goto(`${origin}${options.path ?? "/"}`);
  return page;
}

export function calls(page: Page): Promise<RecordedCall[]> {
  return page.evaluate(() => window.__fake.calls);
}
