// The style sheet's font stacks name the families of several systems, and a system has few of them. The web
// engine asks its font service for each family it does not have again at every size and weight of the page,
// and on Linux each answer is a round of fontconfig matching that weighs on the main window's first frame.
// Cut to the families this system has, the stacks pick the same font for every character, since an absent
// family is passed over anyway.

// The stacks, custom properties of the root that every font declaration of the style sheet goes through.
export const fontStackProperties = ["--ui-font", "--mono"] as const;

// Names that stand for the engine's own choice of a font and are never looked up as installed families.
const genericFamilies = new Set([
  "serif",
  "sans-serif",
  "monospace",
  "cursive",
  "fantasy",
  "system-ui",
  "ui-serif",
  "ui-sans-serif",
  "ui-monospace",
  "ui-rounded",
  "math",
  "emoji",
  "fangsong",
]);

interface FamilyName {
  name: string;
  quoted: boolean;
}

function parseStack(stack: string): FamilyName[] {
  const families: FamilyName[] = [];
  for (const match of stack.matchAll(/\s*(?:"((?:[^"\\]|\\.)*)"|'((?:[^'\\]|\\.)*)'|([^,"']+))\s*(?:,|$)/g)) {
    const quotedName = match[1] ?? match[2];
    if (quotedName !== undefined) families.push({ name: quotedName.replace(/\\(.)/g, "$1"), quoted: true });
    else if (match[3]?.trim()) families.push({ name: match[3].trim().replace(/\s+/g, " "), quoted: false });
  }
  return families;
}

function formatStack(families: readonly FamilyName[]): string {
  return families.map(({ name, quoted }) => (quoted || /[^\w-]/.test(name) ? cssString(name) : name)).join(", ");
}

// `stack` without the named families that are not in `installed` (lower-case names); the generic ones stay,
// and a quoted name is a family even when it reads as a generic one. Null when nothing would be left.
export function installedOnly(stack: string, installed: ReadonlySet<string>): string | null {
  const kept = parseStack(stack).filter(
    ({ name, quoted }) => (!quoted && genericFamilies.has(name.toLowerCase())) || installed.has(name.toLowerCase()),
  );
  return kept.length === 0 ? null : formatStack(kept);
}

// The faces the host names for Hangul (docs/bridge.md): the names `local()` finds the regular and the bold
// face by (no bold one where the fallback has none), and whether no face of the family that draws
// `sans-serif` has any syllable.
export interface HangulFace {
  name: string;
  boldName: string | null;
  beforeSansSerif: boolean;
}

// The family by which the page names the host's face for Hangul; no system has it.
const hangulFamily = "Velmoranth Hangul";

// A CSS string of `text`, whatever it holds: a face's name comes from a font file on the system.
function cssString(text: string): string {
  return `"${text.replace(/[\\"]/g, "\\$&").replace(/[\0-\x1f\x7f]/g, (char) => `\\${char.charCodeAt(0).toString(16)} `)}"`;
}

// `stack` with the host's Hangul face: before a generic `sans-serif` that cannot draw Hangul, else last.
// Either way it comes where the engine would have found no family for a syllable and begun its fallback,
// so every character keeps its font and weight, a bold synthesized as the fallback would. Before
// `sans-serif`, a run of Hangul does not set up that family at each of its sizes and weights only to pass it
// over.
export function withHangulFace(stack: string, face: HangulFace): string {
  const families = parseStack(stack);
  const sansSerif = face.beforeSansSerif
    ? families.findIndex(({ name, quoted }) => !quoted && name.toLowerCase() === "sans-serif")
    : -1;
  families.splice(sansSerif === -1 ? families.length : sansSerif, 0, { name: hangulFamily, quoted: true });
  return formatStack(families);
}

// The @font-face rules of the pages' Hangul family: the regular face below the bold weights and the bold
// face from them on, where the host names one; else the regular face for every weight, thickened at the
// bold ones as the engine's own fallback would thicken it.
export function hangulFaceRules(face: HangulFace): string[] {
  const rule = (name: string, weights: string) =>
    `@font-face { font-family: ${cssString(hangulFamily)}; src: local(${cssString(name)});${weights} unicode-range: U+AC00-D7A3; }`;
  if (face.boldName === null) return [rule(face.name, "")];
  return [rule(face.name, " font-weight: 1 599;"), rule(face.boldName, " font-weight: 600 1000;")];
}

// Sets the root's stacks once, before the first render. They keep the families of `installed`, which the
// host lists; without that list (a plain browser) or before the style sheet applies, they stay whole.
// With `hangulFace`, the faces that the engine's own fallback draws every Hangul syllable with (the host
// says which, or null), both take them for the syllables alone (`withHangulFace`). The engine finds a face
// by its name instead of searching fontconfig's lists again at each of the page's sizes and weights.
export function fitFontStacks(
  installed: readonly string[] | null,
  hangulFace: HangulFace | null,
  root = document.documentElement,
) {
  const names = installed && new Set(installed.map((name) => name.toLowerCase()));
  if (hangulFace !== null) {
    const rules = document.createElement("style");
    rules.textContent = hangulFaceRules(hangulFace).join("\n");
    document.head.append(rules);
  }
  const style = getComputedStyle(root);
  for (const property of fontStackProperties) {
    const stack = style.getPropertyValue(property).trim();
    if (!stack) continue;
    const kept = (names && installedOnly(stack, names)) ?? stack;
    const fitted = hangulFace !== null ? withHangulFace(kept, hangulFace) : kept;
    if (fitted !== stack) root.style.setProperty(property, fitted);
  }
}
