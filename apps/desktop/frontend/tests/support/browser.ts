// Pages for the browser tests: a ko-KR page in Seoul, optionally with the fake backend installed before its
// scripts and the clock fixed at the fixtures' instant. Every console error, uncaught exception and policy
// violation is collected; `expectCleanPages` fails the test on any of them.

import { readFileSync } from "node:fs";
import { resolve } from "node:path";
import { chromium, type Browser, type BrowserContext, type Disposable, type Page } from "playwright-core";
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
  // A context of its own, so a renderer of its own: for measurements that start from a fresh one.
  ownContext?: boolean;
  // "paused" installs the page clock at the fixtures' instant; timers, frames and the effects of the views
  // then run only when the test advances the clock. "fixed" only stops the time of day at that instant.
  clock?: "paused" | "fixed";
}

let browser: Browser;
const problems: string[] = [];

// One page per file is kept for the cases that need nothing a context holds for good, and is sent back to
// a blank document after each: opening a page costs a renderer and most of a case's time. A page on the
// page clock or with its own user agent gets a context of its own, as does a second page in one case.
interface SharedPage {
  context: BrowserContext;
  page: Page;
  inUse: boolean;
  // The case's own init scripts, removed when it ends.
  scripts: Disposable[];
}
let shared: SharedPage | null = null;
const ownContexts: BrowserContext[] = [];

const blank = "about:blank";
const defaultViewport = { width: 980, height: 640 };

export function useBrowser() {
  beforeAll(async () => {
    browser = await chromium.connect(inject("browserEndpoint"));
  });
  afterAll(async () => {
    await browser.close();
    shared = null;
  });
  afterEach(async () => {
    await Promise.all([...ownContexts.splice(0).map((context) => context.close()), releaseShared()]);
    const found = problems.splice(0);
    expect(found, "console errors, uncaught exceptions or policy violations").toEqual([]);
  });
}

// Leaves the shared page as a new one: a blank document, no init scripts or permissions of the case, the
// mouse where a new page has it. A context that took the page clock after all, or a page that cannot go
// back to blank, is closed and made anew for the next case.
async function releaseShared() {
  if (!shared?.inUse) return;
  const { context, page, scripts } = shared;
  try {
    if (await page.evaluate(() => "isFake" in Date)) throw new Error("the case installed the page clock");
    await page.goto(blank);
    await Promise.all(scripts.splice(0).map((script) => script.dispose()));
    await context.clearPermissions();
    await page.mouse.move(0, 0);
    shared.inUse = false;
  } catch {
    shared = null;
    await context.close().catch(() => {});
  }
}

function watchProblems(page: Page) {
  page.on("console", (message) => {
    if (message.type() === "error") problems.push(`console: ${message.text()}`);
  });
  page.on("pageerror", (error) => problems.push(`uncaught: ${error.message}`));
}

const contextOptions = { locale: "ko-KR", timezoneId: "Asia/Seoul" } as const;

async function newWatchedPage(context: BrowserContext): Promise<Page> {
  const page = await context.newPage();
  watchProblems(page);
  await page.addInitScript(() =>
    document.addEventListener("securitypolicyviolation", (event) =>
      console.error(`policy violation: ${event.violatedDirective} ${event.blockedURI}`),
    ),
  );
  return page;
}

async function ownPage(options: PageOptions): Promise<Page> {
  const context = await browser.newContext({
    ...contextOptions,
    viewport: options.viewport ?? defaultViewport,
    colorScheme: options.colorScheme ?? "dark",
    userAgent: options.userAgent,
    permissions: options.permissions,
  });
  ownContexts.push(context);
  return newWatchedPage(context);
}

async function sharedPage(options: PageOptions): Promise<{ page: Page; scripts: Disposable[] }> {
  if (!shared) {
    const context = await browser.newContext(contextOptions);
    shared = { context, page: await newWatchedPage(context), inUse: false, scripts: [] };
  }
  shared.inUse = true;
  const { context, page, scripts } = shared;
  await page.setViewportSize(options.viewport ?? defaultViewport);
  await page.emulateMedia({
    colorScheme: options.colorScheme ?? "dark",
    reducedMotion: null,
    forcedColors: null,
    contrast: null,
    media: null,
  });
  if (options.permissions) await context.grantPermissions(options.permissions);
  return { page, scripts };
}

export async function openPage(options: PageOptions = {}): Promise<Page> {
  const origin = inject("origin");
  const own =
    options.ownContext === true ||
    options.clock !== undefined ||
    options.userAgent !== undefined ||
    shared?.inUse === true;
  const { page, scripts } = own ? { page: await ownPage(options), scripts: null } : await sharedPage(options);
  // The fake goes in before the clock, so that its replies and events keep the browser's own timers.
  if (options.fake) {
    const config: FakeConfig = { assetBase: `${origin}/asset/`, ...options.fake };
    const script = await page.addInitScript({
      content: `${inject("fakeBackendScript")}\n__fakeBackend.installFakeBackend(${JSON.stringify(config)});`,
    });
    scripts?.push(script);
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
