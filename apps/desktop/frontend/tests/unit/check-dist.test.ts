// @vitest-environment node
import { mkdirSync, mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { afterEach, describe, expect, it } from "vitest";

// @ts-expect-error: a plain script of the build, without types
import { checkDist } from "../../tools/check-dist.mjs";

const page = (head: string, body = '<div id="root"></div>') =>
  `<!doctype html><html lang="ko"><head><meta charset="UTF-8"><title>Velmoranth</title>${head}</head><body>${body}</body></html>`;
const goodHead = '<script type="module" crossorigin src="/assets/index-Ab1_c.js"></script><link rel="stylesheet" href="/assets/index-Zz9.css">';
const icon = Buffer.from([0x89, 0x50, 0x4e, 0x47, 1, 2, 3]);

let folders: string[] = [];
afterEach(() => {
  folders.forEach((folder) => rmSync(folder, { recursive: true, force: true }));
  folders = [];
});

function dist(files: Record<string, string | Buffer>): { folder: string; icon: string } {
  const folder = mkdtempSync(join(tmpdir(), "dist-"));
  folders.push(folder);
  const all: Record<string, string | Buffer> = {
    "index.html": page(goodHead),
    "assets/app-icon-Q1w2.png": icon,
    "assets/index-Zz9.css": ".a{color:red}",
    "assets/index-Ab1_c.js": "export{}",
    ...files,
  };
  for (const [name, content] of Object.entries(all)) {
    mkdirSync(join(folder, name, ".."), { recursive: true });
    writeFileSync(join(folder, name), content);
  }
  writeFileSync(join(folder, "..", `${folder.split("/").at(-1)}.icon.png`), icon);
  return { folder, icon: `${folder}.icon.png` };
}

describe("checkDist", () => {
  it("accepts exactly the four files", () => {
    const { folder, icon } = dist({});
    expect(checkDist(folder, icon)).toEqual([]);
  });

  it.each([
    ["an inline script", { "index.html": page(`${goodHead}<script>alert(1)</script>`) }, "inline script"],
    ["an event handler", { "index.html": page(goodHead, '<div id="root" onclick="x()"></div>') }, "onclick"],
    ["a style attribute", { "index.html": page(goodHead, '<div id="root" style="color:red"></div>') }, "inline style"],
    ["a style element", { "index.html": page(`${goodHead}<style>a{}</style>`) }, "<style>"],
    [
      "a policy of its own",
      { "index.html": page(`<meta http-equiv="Content-Security-Policy" content="default-src *">${goodHead}`) },
      "policy of its own",
    ],
    ["a source map", { "assets/index-Ab1_c.js.map": "{}" }, "unexpected file assets/index-Ab1_c.js.map"],
    ["a second chunk", { "assets/vendor-X1.js": "" }, "unexpected file assets/vendor-X1.js"],
    ["another icon", { "assets/app-icon-Q1w2.png": Buffer.from([0x89, 0x50]) }, "differs from"],
    ["a style sheet past Chromium 102", { "assets/index-Zz9.css": ".a:has(b){color:red}" }, ":has()"],
    ["nested rules", { "assets/index-Zz9.css": ".a{&:hover{color:red}}" }, "nesting"],
  ])("refuses %s", (_, files, problem) => {
    const { folder, icon } = dist(files);
    const problems: string[] = checkDist(folder, icon);
    expect(problems.join("\n")).toContain(problem);
  });
});
