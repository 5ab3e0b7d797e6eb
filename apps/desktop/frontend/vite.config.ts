import { availableParallelism } from "node:os";

import { defineConfig } from "vitest/config";

// The pages run in Qt 6.4's web view, whose engine is Chromium 102: syntax and CSS are lowered to it, and
// the output is the fixed set of files the program embeds (one page, one script, one style sheet, the icon).
const engine = "chrome102";

export default defineConfig({
  base: "/",
  oxc: { jsx: { runtime: "automatic", importSource: "preact" } },
  build: {
    target: engine,
    cssTarget: engine,
    sourcemap: false,
    assetsInlineLimit: 0,
    cssCodeSplit: false,
    modulePreload: { polyfill: false },
    emptyOutDir: true,
    rolldownOptions: {
      output: {
        codeSplitting: false,
        // The one style sheet is named after the page's script; the icon by what it is, not by its size.
        assetFileNames: (asset) => {
          if (asset.names.includes("256x256.png")) return "assets/app-icon-[hash][extname]";
          if (asset.names.some((name) => name.endsWith(".css"))) return "assets/index-[hash][extname]";
          return "assets/[name]-[hash][extname]";
        },
      },
    },
  },
  test: {
    projects: [
      {
        extends: true,
        test: { name: "unit", environment: "jsdom", pool: "threads", include: ["tests/unit/**/*.test.{ts,tsx}"] },
      },
      {
        extends: true,
        test: {
          name: "browser",
          environment: "node",
          include: ["tests/browser/**/*.test.ts"],
          globalSetup: ["tests/support/global-setup.ts"],
          // A worker spends most of its time waiting for the one chromium that all of them share, so one per
          // core (not one core left out) keeps a small machine busy. The files share their workers' module
          // graph: each connects to the browser, keeps one page for the cases that can share it and opens
          // contexts of its own for the others; nothing is kept from one file to the next.
          maxWorkers: availableParallelism(),
          isolate: false,
          // Only a guard against a hang, and nothing asserts how long a step takes: beside busy cores a test
          // of many steps in one page can take many times what it takes alone.
          testTimeout: 600000,
          hookTimeout: 600000,
          // A polled expectation waits for the page, however slow; a wrong value still fails it.
          expect: { poll: { timeout: 60000 } },
        },
      },
      {
        // The main window's measurements in bench/frontend (npm run bench); never part of the tests.
        extends: true,
        test: {
          name: "bench",
          environment: "node",
          dir: "../../../bench/frontend",
          include: ["**/*.measure.ts"],
          globalSetup: ["tests/support/global-setup.ts"],
          testTimeout: 300000,
        },
      },
      {
        extends: true,
        test: {
          name: "shots",
          environment: "node",
          include: ["tests/shots/**/*.shots.ts"],
          globalSetup: ["tests/support/global-setup.ts"],
          // Only a guard against a hang, generous because a dialog's scrim blurs the whole window behind it,
          // which chromium without a GPU paints again for every frame and every shot.
          testTimeout: 180000,
        },
      },
    ],
  },
});
