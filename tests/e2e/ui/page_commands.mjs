// The page's own command table, read from its source: each application command with the keys of the record
// the page sends, in the page's order. The table's module is bundled with a bridge that only records.

import { createRequire } from "node:module";
import { join } from "node:path";

const recordingBridge = `
export const windowLabel = "main";
export function invoke(command, args = {}) {
  globalThis.__sentCommands.push([command, Object.keys(args)]);
  return Promise.resolve(null);
}`;

export async function pageCommands(frontendFolder) {
  const { build } = createRequire(join(frontendFolder, "package.json"))("esbuild");
  const bundle = await build({
    entryPoints: [join(frontendFolder, "src/commands.ts")],
    bundle: true,
    write: false,
    format: "esm",
    logLevel: "silent",
    plugins: [
      {
        name: "recording-bridge",
        setup(builder) {
          builder.onResolve({ filter: /\/bridge$/ }, () => ({ path: "bridge", namespace: "recording" }));
          builder.onLoad({ filter: /.*/, namespace: "recording" }, () => ({ contents: recordingBridge, loader: "js" }));
        },
      },
    ],
  });
  globalThis.__sentCommands = [];
  const { commands } = await import(`data:text/javascript,${encodeURIComponent(bundle.outputFiles[0].text)}`);
  // Every method takes at most three arguments; only the keys of what it sends matter here.
  for (const method of Object.values(commands)) method("x", "x", "x");
  return globalThis.__sentCommands;
}
