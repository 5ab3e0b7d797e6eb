// @vitest-environment node
// Peer text (device names, history texts, file names) is chosen by any device on the network: the page
// only ever renders it as text.
import { readdirSync, readFileSync } from "node:fs";
import { join } from "node:path";
import { describe, expect, it } from "vitest";

const src = `${import.meta.dirname}/../../src`;

function sources(folder: string): string[] {
  return readdirSync(folder, { withFileTypes: true }).flatMap((entry) =>
    entry.isDirectory() ? sources(join(folder, entry.name)) : [join(folder, entry.name)],
  );
}

describe("source rules", () => {
  it("never writes markup from text", () => {
    const offending = sources(src).filter((file) =>
      /innerHTML|outerHTML|dangerouslySetInnerHTML|insertAdjacentHTML|document\.write|createContextualFragment/.test(
        readFileSync(file, "utf8"),
      ),
    );
    expect(offending).toEqual([]);
  });

  it("keeps every user-facing text in texts.ts", () => {
    const offending = sources(src).filter((file) => !file.endsWith("texts.ts") && /[\uac00-\ud7a3]/.test(readFileSync(file, "utf8")));
    expect(offending).toEqual([]);
  });

  it("touches the host only from bridge.ts", () => {
    const offending = sources(src).filter(
      (file) => !file.endsWith("bridge.ts") && /__velmoranth|QWebChannel|webChannelTransport/.test(readFileSync(file, "utf8")),
    );
    expect(offending).toEqual([]);
  });
});
