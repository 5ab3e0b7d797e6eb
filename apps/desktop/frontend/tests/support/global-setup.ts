// Once per browser run: the build under test, the fake backend and harness bundles, the static server and
// one chromium that every test file connects to.

import { existsSync } from "node:fs";
import { mkdtemp, rm, writeFile } from "node:fs/promises";
import { tmpdir } from "node:os";
import { join, resolve } from "node:path";
import { build as esbuild } from "esbuild";
import { chromium } from "playwright-core";
import { build as viteBuild } from "vite";
import type { TestProject } from "vitest/node";

import { startServer } from "./server";

declare module "vitest" {
  export interface ProvidedContext {
    origin: string;
    browserEndpoint: string;
    fakeBackendScript: string;
    distFolder: string;
  }
}

const root = resolve(import.meta.dirname, "../..");

// As root chromium needs --no-sandbox; the rest keeps it off this machine's closed network.
export const chromiumArgs = [
  "--no-sandbox",
  "--disable-gpu",
  "--disable-quic",
  "--no-first-run",
  "--disable-background-networking",
  "--disable-component-update",
  "--disable-sync",
];

async function builtPage(): Promise<string> {
  const fromBuild = process.env.VELMORANTH_FRONTEND_DIST;
  if (fromBuild && existsSync(join(fromBuild, "index.html"))) return fromBuild;
  const dist = join(root, "dist");
  await viteBuild({ root, logLevel: "warn", build: { outDir: dist } });
  return dist;
}

export default async function setup(project: TestProject) {
  const scratch = await mkdtemp(join(tmpdir(), "velmoranth-frontend-"));
  const fake = await esbuild({
    entryPoints: [join(root, "tests/support/fake-backend.ts")],
    bundle: true,
    write: false,
    format: "iife",
    globalName: "__fakeBackend",
  });
  await esbuild({
    entryPoints: [join(root, "tests/support/harness.tsx")],
    bundle: true,
    outdir: scratch,
    entryNames: "harness",
    format: "esm",
    jsx: "automatic",
    jsxImportSource: "preact",
    loader: { ".png": "file" },
    assetNames: "[name]",
    publicPath: "/harness/",
    logLevel: "warning",
  });
  await writeFile(
    join(scratch, "index.html"),
    '<!doctype html><html lang="ko"><head><meta charset="UTF-8"><link rel="stylesheet" href="/harness/harness.css">' +
      '<script type="module" src="/harness/harness.js"></script></head><body><div id="root"></div></body></html>',
  );

  const dist = await builtPage();
  const { server, origin } = await startServer({ dist, harness: scratch, media: join(root, "tests/fixtures/media") });
  const browser = await chromium.launchServer({ executablePath: "/usr/bin/chromium", headless: true, args: chromiumArgs });

  project.provide("origin", origin);
  project.provide("browserEndpoint", browser.wsEndpoint());
  project.provide("fakeBackendScript", fake.outputFiles[0].text);
  project.provide("distFolder", dist);

  return async () => {
    await browser.close();
    await new Promise((done) => server.close(done));
    await rm(scratch, { recursive: true, force: true });
  };
}
