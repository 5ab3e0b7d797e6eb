import { describe, expect, it } from "vitest";
import type { Page } from "playwright-core";

import { calls, fixture, openPage, useBrowser } from "../support/browser";

useBrowser();

function withTheme(theme: string) {
  const snapshot = fixture<{ settings: { theme: string } }>("snapshot-full.json");
  snapshot.settings.theme = theme;
  return snapshot;
}

const palette = (page: Page) => page.evaluate(() => document.documentElement.dataset.theme);
const themeCalls = async (page: Page) =>
  (await calls(page)).filter((call) => call.command === "plugin:window|set_theme").map((call) => call.args);

describe("the main window follows the theme", () => {
  it("follows a change of the system preference while shown when the theme is system", async () => {
    const page = await openPage({
      colorScheme: "light",
      fake: { label: "main", answers: { snapshot: { value: withTheme("system") } } },
    });
    await page.locator(".toolbar").waitFor();
    expect(await palette(page)).toBe("light");
    await page.emulateMedia({ colorScheme: "dark" });
    await expect.poll(() => palette(page)).toBe("dark");
    const sent = await themeCalls(page);
    expect(sent.length).toBeGreaterThanOrEqual(2);
    expect(sent.every((args) => JSON.stringify(args) === JSON.stringify({ label: "main", value: null }))).toBe(true);
  });

  it("keeps a chosen theme against the system and ignores a refused window theme", async () => {
    const page = await openPage({
      colorScheme: "light",
      fake: {
        label: "main",
        answers: {
          snapshot: { value: withTheme("dark") },
          "plugin:window|set_theme": { error: "plugin:window|set_theme is not allowed on window main" },
        },
      },
    });
    await page.locator(".toolbar").waitFor();
    await expect.poll(() => themeCalls(page)).toContainEqual({ label: "main", value: "dark" });
    expect(await palette(page)).toBe("dark");
    // Before the settings come, the native window keeps the theme the host gave it.
    expect(await themeCalls(page)).toEqual([{ label: "main", value: "dark" }]);
  });
});
