import { readdirSync } from "node:fs";
import { join } from "node:path";
import { describe, expect, inject, it } from "vitest";

import type { Snapshot } from "../../src/types";
import { calls, fixture, openPage, useBrowser } from "../support/browser";

useBrowser();

const full = fixture<Snapshot>("snapshot-full.json");

describe("mount", () => {
  it("shows the main view in the main window and fills it from the snapshot reply", async () => {
    const page = await openPage({ fake: { label: "main", answers: { snapshot: { value: full } } } });
    await page.locator(".toolbar").waitFor();
    expect(await page.locator(".me-name").textContent()).toBe(full.me.name);
    expect(await page.evaluate(() => document.documentElement.classList.contains("quick-window"))).toBe(false);
    const made = await calls(page);
    expect(made.filter((call) => call.command === "snapshot")).toEqual([{ command: "snapshot", args: {} }]);
    // The host icon is served as the page's own asset and loads under the policy.
    const icon = readdirSync(join(inject("distFolder"), "assets")).find((name) => name.startsWith("app-icon-"));
    const width = await page.evaluate((src) => {
      const image = new Image();
      image.src = src;
      return image.decode().then(() => image.naturalWidth);
    }, `/assets/${icon}`);
    expect(width).toBe(256);
  });

  it("keeps the empty frame until a snapshot arrives, drops a payload that is not JSON and applies the next", async () => {
    const page = await openPage({ fake: { label: "main", answers: { snapshot: { error: "아직 준비 중" } } } });
    await page.locator(".app .sidebar").waitFor();
    await page.evaluate(() => window.__fake.emitRaw("snapshot", "{not json"));
    await page.evaluate(() => window.__fake.flush());
    expect(await page.locator(".toolbar").count()).toBe(0);
    await page.evaluate((snapshot) => window.__fake.emit("snapshot", snapshot), full);
    await page.locator(".toolbar").waitFor();
  });

  it("shows the quick view in the quick window, marks the document, and starts no snapshot feed of the store", async () => {
    const page = await openPage({ path: "/?window=main", fake: { label: "quick" } });
    await page.locator(".quick").waitFor();
    expect(await page.evaluate(() => document.documentElement.className)).toBe("quick-window");
    expect(await page.locator(".app").count()).toBe(0);
    // Only the view's own load asks, once; a reply without settings ends it there.
    await page.evaluate(() => window.__fake.flush());
    expect((await calls(page)).map((call) => call.command).filter((command) => !command.startsWith("plugin:"))).toEqual(["snapshot"]);
  });

  it("in a plain browser picks the view by the query and every call fails quietly", async () => {
    const quick = await openPage({ path: "/?window=quick" });
    await quick.locator(".quick").waitFor();
    expect(await quick.evaluate(() => document.documentElement.classList.contains("quick-window"))).toBe(true);

    const main = await openPage({ path: "/" });
    await main.locator(".app .sidebar").waitFor();
    // The refused calls settle in the page's own task; one more task of the page comes after them.
    await main.evaluate(() => new Promise((done) => setTimeout(done, 0)));
    expect(await main.locator(".toolbar").count()).toBe(0);
  });
});
