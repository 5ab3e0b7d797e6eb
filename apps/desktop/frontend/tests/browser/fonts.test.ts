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

// The face that fontconfig gives Hangul in Korean text, by the name the host gives it.
const hangulFace: HangulFace = {
  name: execFileSync("fc-match", ["-f", "%{fullname}", ":lang=ko:charset=ac00"], { encoding: "utf8" }),
  beforeSansSerif: true,
};

async function openMain(fontFamilies?: string[], hangulFace?: HangulFace, clock?: "fixed") {
  const page = await openPage({
    clock,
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

const windows: Array<[string, (fontFamilies?: string[], face?: HangulFace, clock?: "fixed") => Promise<Page>]> = [
  ["main", openMain],
  ["quick", (fontFamilies, hangulFace, clock) => openQuick(quickSnapshot(), { fontFamilies, hangulFace, clock })],
];

// Which faces draw the text of each element of the window, and how many glyphs each, as the engine says
// over its debugging protocol: two pages of one window that give the same list draw every character alike.
const usedFaces = async (page: Page) => {
  await boxes(page);
  const session = await page.context().newCDPSession(page);
  await session.send("DOM.enable");
  await session.send("CSS.enable");
  const { root } = await session.send("DOM.getDocument", { depth: -1 });
  const { nodeIds } = await session.send("DOM.querySelectorAll", { nodeId: root.nodeId, selector: "#root *" });
  const faces: string[] = [];
  for (const [index, nodeId] of nodeIds.entries()) {
    const { fonts } = await session.send("CSS.getPlatformFontsForNode", { nodeId });
    for (const font of fonts) faces.push(`${index} ${font.postScriptName} ${font.glyphCount}`);
  }
  await session.detach();
  return faces;
};

// Whether the page's engine draws Hangul in `sans-serif` with the family it takes for it: then a host of
// this engine would not let its face stand before `sans-serif`. (This browser takes a family for each
// script of the text, and for Hangul that family has it; the host's engine takes one for all.)
const sansSerifDrawsHangul = async (page: Page) => {
  const session = await page.context().newCDPSession(page);
  await page.evaluate(() => {
    const probe = document.createElement("span");
    probe.id = "hangul-probe";
    probe.style.font = "600 20px sans-serif";
    probe.textContent = "가";
    document.body.append(probe);
  });
  await session.send("DOM.enable");
  await session.send("CSS.enable");
  const { root } = await session.send("DOM.getDocument", { depth: -1 });
  const { nodeId } = await session.send("DOM.querySelector", { nodeId: root.nodeId, selector: "#hangul-probe" });
  const { fonts } = await session.send("CSS.getPlatformFontsForNode", { nodeId });
  await session.detach();
  await page.evaluate(() => document.getElementById("hangul-probe")?.remove());
  return fonts.some((font) => font.postScriptName.includes("CJK"));
};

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

  it.each(windows)(
    "of the %s window take the host's face for Hangul before sans-serif when it may stand there, else last, and every character is drawn as before",
    async (_, open) => {
      const fallback = await open(installed, undefined, "fixed");
      const { ui, mono } = await rootStacks(fallback);
      expect(ui).toMatch(/, sans-serif$/);
      const faces = await usedFaces(fallback);
      expect(faces.some((face) => face.includes("CJK"))).toBe(true);
      const beforeSansSerif = !(await sansSerifDrawsHangul(fallback));
      const placements: Array<[boolean, { ui: string; mono: string }]> = [
        [true, { ui: ui.replace(/, sans-serif$/, `, "Velmoranth Hangul", sans-serif`), mono: `${mono}, "Velmoranth Hangul"` }],
        [false, { ui: `${ui}, "Velmoranth Hangul"`, mono: `${mono}, "Velmoranth Hangul"` }],
      ];
      for (const [before, stacks] of placements) {
        const named = await open(installed, { ...hangulFace, beforeSansSerif: before }, "fixed");
        expect(await rootStacks(named)).toEqual(stacks);
        // Only where the host would place it so; before a sans-serif with Hangul, the syllables would change.
        if (before === beforeSansSerif) expect(await usedFaces(named)).toEqual(faces);
      }
    },
  );

  it("take a face's name as one name, whatever it holds", async () => {
    const odd = `Odd"Name\\with); src: local(x`;
    const page = await openMain(undefined, { name: odd, beforeSansSerif: true });
    const rule = await page.evaluate(() => {
      const sheet = [...document.styleSheets].find((candidate) => candidate.ownerNode instanceof HTMLStyleElement);
      const face = sheet?.cssRules[0] as CSSFontFaceRule | undefined;
      return { rules: sheet?.cssRules.length, src: face?.style.getPropertyValue("src") };
    });
    expect(rule).toEqual({ rules: 1, src: `local(${JSON.stringify(odd)})` });
  });
});
