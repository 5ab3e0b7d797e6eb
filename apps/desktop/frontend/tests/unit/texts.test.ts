// @vitest-environment node
// The special characters of the user-facing texts, checked against code points written out here, so that
// an editor or a copy cannot swap them for look-alikes.
import { describe, expect, it } from "vitest";

import { texts } from "../../src/texts";

const codePoints = (text: string) => [...text].map((character) => character.codePointAt(0));
const u = (hex: number) => String.fromCodePoint(hex);

describe("texts", () => {
  it("writes Wi-Fi with U+2011 NON-BREAKING HYPHEN everywhere", () => {
    const withWifi = [texts.sidebar.searching, texts.history.noDeviceLine, texts.diagnostics.subtitle, texts.onboarding.lead, texts.onboarding.phoneLead];
    for (const text of withWifi) {
      expect(text).toContain(`Wi${u(0x2011)}Fi`);
      expect(text).not.toContain("Wi-Fi");
    }
  });

  it("quotes 주변 with U+2018 and U+2019", () => {
    expect(texts.history.noDeviceLine).toContain(`${u(0x2018)}주변${u(0x2019)}`);
  });

  it("masks with eight U+2022 bullets", () => {
    expect(codePoints(texts.history.masked)).toEqual(Array(8).fill(0x2022));
    expect(codePoints(texts.quick.masked)).toEqual([0x20, ...Array(8).fill(0x2022)]);
  });

  it("writes dimensions with U+00D7, the quick meta gap with U+2002 and ellipses with U+2026", () => {
    expect(texts.history.dimensions(1920, 1200)).toBe(`1920${u(0xd7)}1200`);
    expect(codePoints(texts.quick.metaGap)).toEqual([0x2002]);
    for (const text of [texts.history.pickFiles, texts.history.zipping, texts.diagnostics.checking, texts.diagnostics.exportLogs]) {
      expect(text.endsWith(u(0x2026)) || text.includes(`${u(0x2026)} `)).toBe(true);
      expect(text).not.toContain("...");
    }
    expect(texts.history.pickFolders).toBe(`폴더 고르기${u(0x2026)} (zip 으로 보냄)`);
  });

  it("writes the key signs as their own characters", () => {
    expect(codePoints(texts.quick.copyOnly).slice(0, 1)).toEqual([0x21b5]);
    expect(codePoints(texts.quick.modKey(true))).toEqual([0x2318]);
    expect(texts.quick.modKey(false)).toBe("Ctrl+");
    expect(codePoints(texts.quick.altEnter(true))).toEqual([0x2325, 0x21b5]);
    expect(texts.quick.altEnter(false)).toBe(`Alt+${u(0x21b5)}`);
    expect(codePoints(texts.onboarding.shortcut(true))).toEqual([0x21e7, 0x2318, 0x56]);
    expect(texts.onboarding.shortcut(false)).toBe("Ctrl+Shift+V");
  });
});
