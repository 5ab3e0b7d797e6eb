import { execFileSync } from "node:child_process";
import { describe, expect, it } from "vitest";
import type { Page } from "playwright-core";

import type { HangulFace } from "../../src/fonts";
import type { Snapshot } from "../../src/types";
import { fixture, openPage, useBrowser } from "../support/browser";
import { openQuick, quickSnapshot } from "../support/quick-window";

useBrowser();

const full = fixture<Snapshot>("snapshot-full.json");

// Every name of every family that fontconfig has here, as a host on this machine would list them.
const installed = [
  ...new Set(
    execFileSync("fc-list", [":", "family"], { encoding: "utf8" })
      .split("\n")
      .flatMap((line) => line.split(","))
      .map((name) => name.trim())
      .filter(Boolean),
  ),
];

// The faces that fontconfig gives Hangul in Korean text, by the names the host gives them.
const hangulFace: HangulFace = {
  name: execFileSync("fc-match", ["-f", "%{postscriptname}", ":lang=ko:charset=ac00"], { encoding: "utf8" }),
  boldName: execFileSync("fc-match", ["-f", "%{postscriptname}", ":lang=ko:charset=ac00:weight=bold"], {
    encoding: "utf8",
  }),
  beforeSansSerif: true,
};

async function openMain(fontFamilies?: string[], hangulFace?: HangulFace) {
  const page = await openPage({
    fake: { label: "main", fontFamilies, hangulFace, answers: { snapshot: { value: full } } },
  });
  await page.locator(".toolbar").waitFor();
  return page;
}

const rootStacks = (page: Page) =>
  page.evaluate(() => ({
    ui: document.documentElement.style.getPropertyValue("--ui-font"),
    mono: document.documentElement.style.getPropertyValue("--mono"),
  }));

// Where every element of the window lies and how large it is, once its fonts and images are in and its
// opening transitions have ended; a box that an endless animation moves (a spinner, turning or stood still
// at some angle) is not compared.
const boxes = (page: Page) =>
  page.evaluate(async () => {
    await document.fonts.ready;
    await Promise.all([...document.images].map((image) => image.decode().catch(() => {})));
    const endless = (animation: Animation) => animation.effect?.getComputedTiming().endTime === Infinity;
    const ending = document.getAnimations().filter((animation) => !endless(animation));
    await Promise.all(ending.map((animation) => animation.finished.catch(() => {})));
    return [...document.querySelectorAll("#root *")].map((element) => {
      if (element.getAnimations().some(endless)) return `${element.tagName} ${element.className} animated`;
      const { x, y, width, height } = element.getBoundingClientRect();
      return `${element.tagName} ${element.className} ${x},${y} ${width}x${height}`;
    });
  });

const windows: Array<[string, (fontFamilies?: string[], face?: HangulFace) => Promise<Page>]> = [
  ["main", openMain],
  ["quick", (fontFamilies, hangulFace) => openQuick(quickSnapshot(), { fontFamilies, hangulFace })],
];

// The page's @font-face rules, as the engine read them.
const fontFaceRules = (page: Page) =>
  page.evaluate(() =>
    [...document.styleSheets]
      .flatMap((sheet) => [...sheet.cssRules])
      .filter((rule): rule is CSSFontFaceRule => rule instanceof CSSFontFaceRule)
      .map(({ style }) => ({
        family: style.getPropertyValue("font-family"),
        src: style.getPropertyValue("src"),
        weight: style.getPropertyValue("font-weight"),
        range: style.getPropertyValue("unicode-range"),
      })),
  );

describe("the font stacks", () => {
  it.each(windows)(
    "of the %s window are cut to the families the host has, and it is laid out exactly as with the whole stacks",
    async (_, open) => {
      const whole = await open();
      expect(await rootStacks(whole)).toEqual({ ui: "", mono: "" });
      const cut = await open(installed);
      const stacks = await rootStacks(cut);
      const named = (stack: string) =>
        stack
          .split(",")
          .map((name) => name.trim())
          .filter((name) => name.startsWith('"'))
          .map((name) => JSON.parse(name) as string);
      for (const stack of [stacks.ui, stacks.mono]) {
        expect(stack).not.toBe("");
        expect(named(stack).every((name) => installed.includes(name))).toBe(true);
      }
      expect(stacks.ui).not.toContain("Segoe UI");
      expect(await boxes(cut)).toEqual(await boxes(whole));
    },
  );

  it("keep a family of the stack that the host has, in its place", async () => {
    const page = await openMain(["Malgun Gothic", "JetBrains Mono"]);
    expect(await rootStacks(page)).toEqual({
      ui: `system-ui, "Malgun Gothic", sans-serif`,
      mono: `ui-monospace, "JetBrains Mono", monospace`,
    });
  });

  // Which face then draws a syllable at a weight only the host's engine decides: the real program's test
  // compares the drawing.
  it.each(windows)(
    "of the %s window take the host's faces for Hangul before sans-serif when it may stand there, else last, the bold one from 600 on",
    async (_, open) => {
      const whole = await open(installed);
      const { ui, mono } = await rootStacks(whole);
      expect(ui).toMatch(/, sans-serif$/);
      const placements: Array<[boolean, { ui: string; mono: string }]> = [
        [true, { ui: ui.replace(/, sans-serif$/, `, "Velmoranth Hangul", sans-serif`), mono: `${mono}, "Velmoranth Hangul"` }],
        [false, { ui: `${ui}, "Velmoranth Hangul"`, mono: `${mono}, "Velmoranth Hangul"` }],
      ];
      for (const [beforeSansSerif, stacks] of placements) {
        const named = await open(installed, { ...hangulFace, beforeSansSerif });
        expect(await rootStacks(named)).toEqual(stacks);
        expect(await fontFaceRules(named)).toEqual([
          { family: `"Velmoranth Hangul"`, src: `local(${JSON.stringify(hangulFace.name)})`, weight: "1 599", range: "U+AC00-D7A3" },
          { family: `"Velmoranth Hangul"`, src: `local(${JSON.stringify(hangulFace.boldName)})`, weight: "600 1000", range: "U+AC00-D7A3" },
        ]);
      }
    },
  );

  it("take a face's name as one name, whatever it holds", async () => {
    const odd = `Odd"Name\\with); src: local(x`;
    const page = await openMain(undefined, { name: odd, boldName: `${odd} Bold`, beforeSansSerif: true });
    expect((await fontFaceRules(page)).map(({ src }) => src)).toEqual([
      `local(${JSON.stringify(odd)})`,
      `local(${JSON.stringify(`${odd} Bold`)})`,
    ]);
  });
});
