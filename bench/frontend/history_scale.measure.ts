// What the size of the history costs the main window, in Debian's chromium over the fake backend (npm run
// bench in apps/desktop/frontend, or scripts/bench frontend), at 20, 200, 600 and 1,200 entries (a sixth
// pinned, a third images), each beside the 20-entry window in the same run:
//
// - first content: the page's first contentful paint from its navigation, a fresh renderer each time, the
//   sizes taken in turn round by round (target: 1,200 entries within 1.2 times 20);
// - search and clear: from the input event of a term typed into the search field (and of the field
//   emptied) to the end of the frame that draws the list it leaves (targets at 1,200 entries: 50 ms and
//   100 ms);
// - renderer memory: the resident set of the page's renderer process once the list is drawn, scrolled to
//   its middle and its thumbnails loaded (target: within 50 MB of 20 entries), and the page's elements and
//   rows drawn there.
//
// The load average is printed before and after: the figures mean little on a machine busy with other work.

import { readFileSync } from "node:fs";
import type { Browser, Page } from "playwright-core";
import { describe, it } from "vitest";

import type { Snapshot } from "../../apps/desktop/frontend/src/types";
import { openPage, useBrowser } from "../../apps/desktop/frontend/tests/support/browser";
import { longHistory, quietSnapshot } from "../../apps/desktop/frontend/tests/support/main-window";

useBrowser();

const sizes = [20, 200, 600, 1200];
const firstContentRounds = 7;
const searchRounds = 15;
const viewport = { width: 1280, height: 800 };
// A term in a sixth of the entries: the list it leaves is still long.
const term = "회의록";

const snapshotOf = (count: number): Snapshot => ({ ...quietSnapshot(), history: longHistory(count, 6), transfers: [] });

async function open(count: number): Promise<Page> {
  const page = await openPage({ ownContext: true, viewport, fake: { label: "main", answers: { snapshot: { value: snapshotOf(count) } } } });
  await page.locator(".history-rows").waitFor();
  return page;
}

function firstContent(page: Page): Promise<number> {
  return page.evaluate(
    () =>
      new Promise<number>((done) => {
        const found = () => performance.getEntriesByName("first-contentful-paint")[0]?.startTime;
        if (found() !== undefined) return done(found()!);
        new PerformanceObserver(() => found() !== undefined && done(found()!)).observe({ type: "paint", buffered: true });
      }),
  );
}

// Milliseconds from the input event that sets the search field to `text` to the end of the frame that
// draws the list's change.
function inputToFrame(page: Page, text: string): Promise<number> {
  return page.evaluate(
    (text) =>
      new Promise<number>((done) => {
        const field = document.querySelector<HTMLInputElement>(".search input")!;
        let start = 0;
        const changes = new MutationObserver(() => {
          changes.disconnect();
          // A task posted at the start of the next frame runs once that frame is drawn.
          requestAnimationFrame(() => {
            const channel = new MessageChannel();
            channel.port1.onmessage = () => done(performance.now() - start);
            channel.port2.postMessage(null);
          });
        });
        changes.observe(document.querySelector(".history")!, { childList: true, subtree: true, characterData: true });
        start = performance.now();
        field.value = text;
        field.dispatchEvent(new Event("input", { bubbles: true }));
      }),
    text,
  );
}

// Scrolls the list and waits until the rows it draws there and the thumbnails in view are in.
async function scrollAndSettle(page: Page, to: "middle" | "top") {
  await page.locator(".history").evaluate((list, to) => (list.scrollTop = to === "top" ? 0 : list.scrollHeight / 2), to);
  for (let frame = 0; frame < 2; frame += 1) {
    await page.waitForFunction(() => {
      const list = document.querySelector(".history")!.getBoundingClientRect();
      return [...document.querySelectorAll<HTMLImageElement>(".history img")].every((image) => {
        const box = image.getBoundingClientRect();
        return image.naturalWidth > 0 || box.bottom < list.top || box.top > list.bottom;
      });
    });
    await page.evaluate(() => new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(done))));
  }
}

// The resident set of the process with `pid`, in MB.
function residentMb(pid: number): number {
  const line = readFileSync(`/proc/${pid}/status`, "utf8")
    .split("\n")
    .find((row) => row.startsWith("VmRSS:"))!;
  return Number(line.split(/\s+/)[1]) / 1024;
}

async function rendererPids(browser: Browser): Promise<Set<number>> {
  const session = await browser.newBrowserCDPSession();
  try {
    const { processInfo } = (await session.send("SystemInfo.getProcessInfo")) as { processInfo: Array<{ type: string; id: number }> };
    return new Set(processInfo.filter((process) => process.type === "renderer").map((process) => process.id));
  } finally {
    await session.detach();
  }
}

function median(values: number[]): number {
  const sorted = [...values].sort((a, b) => a - b);
  const middle = Math.floor(sorted.length / 2);
  return sorted.length % 2 ? sorted[middle] : (sorted[middle - 1] + sorted[middle]) / 2;
}

const spread = (values: number[]) => `median ${median(values).toFixed(1)} (${Math.min(...values).toFixed(1)} .. ${Math.max(...values).toFixed(1)})`;
const loadAverage = () => readFileSync("/proc/loadavg", "utf8").split(" ").slice(0, 3).join(" ");

describe("the main window at history sizes", () => {
  it("costs about as much at 1,200 entries as at 20", { timeout: 900_000 }, async () => {
    const loadBefore = loadAverage();
    const first = new Map(sizes.map((size) => [size, [] as number[]]));
    let browser: Browser | null = null;
    for (let round = 0; round < firstContentRounds; round += 1) {
      // Which size goes first turns round by round, so that none always finds the machine as another left it.
      for (const size of [...sizes.slice(round % sizes.length), ...sizes.slice(0, round % sizes.length)]) {
        const page = await open(size);
        browser ??= page.context().browser();
        first.get(size)!.push(await firstContent(page));
        await page.context().close();
      }
    }

    const search = new Map(sizes.map((size) => [size, [] as number[]]));
    const clear = new Map(sizes.map((size) => [size, [] as number[]]));
    const memory = new Map<number, { resident: number; elements: number; rows: number }>();
    const pages = new Map<number, Page>();
    for (const size of sizes) {
      const before = await rendererPids(browser!);
      const page = await open(size);
      await scrollAndSettle(page, "middle");
      const counts = await page.evaluate(() => ({
        elements: document.querySelectorAll("*").length,
        rows: document.querySelectorAll(".history [data-row]").length,
      }));
      // The page's own renderer is the largest that came with it: a blank document may have had another.
      const resident = Math.max(...[...(await rendererPids(browser!))].filter((id) => !before.has(id)).map(residentMb));
      memory.set(size, { resident, ...counts });
      await scrollAndSettle(page, "top");
      pages.set(size, page);
    }
    for (let round = 0; round < searchRounds; round += 1) {
      for (const size of sizes) {
        const page = pages.get(size)!;
        search.get(size)!.push(await inputToFrame(page, term));
        clear.get(size)!.push(await inputToFrame(page, ""));
      }
    }

    const reference = sizes[0];
    const lines = [`main window at history sizes, ${viewport.width}×${viewport.height}, load average before ${loadBefore}, after ${loadAverage()}`];
    for (const size of sizes) {
      const { resident, elements, rows } = memory.get(size)!;
      lines.push(
        `${String(size).padStart(5)} entries: first contentful paint ${spread(first.get(size)!)} ms, ` +
          `${(median(first.get(size)!) / median(first.get(reference)!)).toFixed(3)} of ${reference}`,
        `               search "${term}" ${spread(search.get(size)!)} ms, clear ${spread(clear.get(size)!)} ms`,
        `               renderer ${resident.toFixed(1)} MB (${(resident - memory.get(reference)!.resident).toFixed(1)} MB beside ${reference}), ${elements} elements, ${rows} rows drawn`,
      );
    }
    lines.push(`targets at ${sizes.at(-1)} entries: first content within 1.2 of ${reference}, search within 50 ms, clear within 100 ms, renderer within 50 MB of ${reference}`);
    console.log(lines.join("\n"));
  });
});
