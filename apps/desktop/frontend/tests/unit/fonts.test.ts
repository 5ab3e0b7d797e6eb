// @vitest-environment node
import { describe, expect, it } from "vitest";

import { hangulFaceRules, installedOnly, withHangulFace } from "../../src/fonts";

const uiStack = `-apple-system, BlinkMacSystemFont, "Segoe UI Variable Text", "Segoe UI", system-ui, "Apple SD Gothic Neo", "Malgun Gothic", sans-serif`;
const monoStack = `ui-monospace,"SF Mono","JetBrains Mono",Menlo,Consolas,monospace`;

describe("installedOnly", () => {
  it.each([
    ["a system without any named family keeps the generic ones", uiStack, [], "system-ui, sans-serif"],
    ["the mono stack, written without spaces", monoStack, [], "ui-monospace, monospace"],
    [
      "installed families stay in their place, whatever their case",
      uiStack,
      ["segoe ui", "MALGUN GOTHIC", "DejaVu Sans"],
      `"Segoe UI", system-ui, "Malgun Gothic", sans-serif`,
    ],
    ["an unquoted name of several words is one family", "Segoe   UI, serif", ["segoe ui"], `"Segoe UI", serif`],
    ["a quoted generic name is a family like any other", `"monospace", 'sans-serif', cursive`, [], "cursive"],
    [
      "quotes and escapes inside a name",
      `"Odd \\"Font\\"", 'It\\'s', serif`,
      [`odd "font"`, "it's"],
      `"Odd \\"Font\\"", "It's", serif`,
    ],
    ["a name outside ASCII", `"맑은 고딕", sans-serif`, ["맑은 고딕"], `"맑은 고딕", sans-serif`],
  ])("%s", (_, stack, installed, expected) => {
    expect(installedOnly(stack, new Set(installed.map((name) => name.toLowerCase())))).toBe(expected);
  });

  it("leaves nothing to set when no family of the stack is there", () => {
    expect(installedOnly(`"Segoe UI", Menlo`, new Set(["dejavu sans"]))).toBeNull();
    expect(installedOnly("", new Set())).toBeNull();
  });
});

describe("withHangulFace", () => {
  const face = (beforeSansSerif: boolean) => ({ name: "NotoSansCJKkr-Regular", boldName: null, beforeSansSerif });
  it.each([
    ["before sans-serif where it may stand there", "system-ui, sans-serif", true, `system-ui, "Velmoranth Hangul", sans-serif`],
    ["last where it may not", "system-ui, sans-serif", false, `system-ui, sans-serif, "Velmoranth Hangul"`],
    ["last in a stack without sans-serif", "ui-monospace, monospace", true, `ui-monospace, monospace, "Velmoranth Hangul"`],
    ["a family quoted as sans-serif is not the generic one", `"sans-serif", serif`, true, `"sans-serif", serif, "Velmoranth Hangul"`],
    ["the generic one in any case", `"Malgun Gothic", Sans-Serif`, true, `"Malgun Gothic", "Velmoranth Hangul", Sans-Serif`],
  ])("%s", (_, stack, beforeSansSerif, expected) => {
    expect(withHangulFace(stack, face(beforeSansSerif))).toBe(expected);
  });
});

describe("hangulFaceRules", () => {
  const syllables = "unicode-range: U+AC00-D7A3;";
  it("splits the weights at 600 between the regular and the bold face", () => {
    expect(hangulFaceRules({ name: "Regular", boldName: "Bold", beforeSansSerif: true })).toEqual([
      `@font-face { font-family: "Velmoranth Hangul"; src: local("Regular"); font-weight: 1 599; ${syllables} }`,
      `@font-face { font-family: "Velmoranth Hangul"; src: local("Bold"); font-weight: 600 1000; ${syllables} }`,
    ]);
  });

  it("leaves every weight to the regular face, to be thickened, where there is no bold one", () => {
    expect(hangulFaceRules({ name: "Regular", boldName: null, beforeSansSerif: false })).toEqual([
      `@font-face { font-family: "Velmoranth Hangul"; src: local("Regular"); ${syllables} }`,
    ]);
  });
});
