// How the main window keeps up with a long history, in Debian's chromium over the fake backend (npm run
// bench in apps/desktop/frontend, or scripts/bench frontend). Measured in the page: from the moment a
// "snapshot" event is delivered, at the start of a frame, to the end of that frame's rendering, so the wait
// for the display's next frame is not counted.
//
// - progress push: an event snapshot without a history member that only moves a transfer along, with
//   1000 history entries shown and with none. The push must not redraw the rows: the two should be close
//   (target: at most 2 times).
// - first render: the push that brings the 1000 entries to an empty window.

import type { Page } from "playwright-core";
import { describe, expect, it } from "vitest";

import type { HistoryEntry, Snapshot } from "../../apps/desktop/frontend/src/types";
import { fixture, fixtureNow, openPage, useBrowser } from "../../apps/desktop/frontend/tests/support/browser";

useBrowser();

const entriesShown = 1000;
const warmUp = 30;
const rounds = 300;
const firstRenders = 15;
const block = 30;

// 1000 entries made from copies of the fixture's own, over the last 40 days, newest first.
function longHistory(): HistoryEntry[] {
  const samples = fixture<Snapshot>("snapshot-full.json").history!;
  return Array.from({ length: entriesShown }, (_, index) => {
    const sample = samples[index % samples.length];
    const id = `${String(index).padStart(8, "0")}-0000-4000-8000-000000000000`;
    const text = sample.text === undefined ? undefined : `${sample.text} ${index}`;
    return { ...sample, id, text, pinned: undefined, ts: fixtureNow - index * 3_456_000 };
  });
}

function withHistory(history: HistoryEntry[]): Snapshot {
  return { ...fixture<Snapshot>("snapshot-full.json"), history };
}

async function open(snapshot: Snapshot): Promise<Page> {
  const page = await openPage({ fake: { label: "main", answers: { snapshot: { value: snapshot } } } });
  await page.locator(".toolbar").waitFor();
  return page;
}

// Milliseconds from delivering each payload at the start of a frame to the end of that frame.
function framesAfter(page: Page, payloads: string[]): Promise<number[]> {
  return page.evaluate(async (payloads) => {
    const times: number[] = [];
    for (const payload of payloads) {
      times.push(
        await new Promise<number>((done) =>
          requestAnimationFrame(() => {
            const start = performance.now();
            window.__fake.emitRawNow("snapshot", payload);
            // A task posted now runs once this frame's style, layout and paint are done.
            const channel = new MessageChannel();
            channel.port1.onmessage = () => done(performance.now() - start);
            channel.port2.postMessage(null);
          }),
        ),
      );
    }
    return times;
  }, payloads);
}

// Pushes that only move the first transfer's `done`, as a running transfer does.
function progressPushes(count: number): string[] {
  const event = fixture<Snapshot>("snapshot-event.json");
  const transfers = fixture<Snapshot>("snapshot-full.json").transfers;
  return Array.from({ length: count }, (_, index) =>
    JSON.stringify({
      ...event,
      transfers: [{ ...transfers[0], done: (index * 4096) % transfers[0].total }, transfers[1]],
    }),
  );
}

function summary(times: number[]) {
  const sorted = [...times].sort((a, b) => a - b);
  const at = (share: number) => sorted[Math.min(sorted.length - 1, Math.floor(share * sorted.length))];
  return { median: at(0.5), p95: at(0.95) };
}

const ms = (value: number) => `${value.toFixed(2)} ms`;

// Both windows are measured in alternating blocks, so that the machine's other work weighs on both alike.
async function progressFrames(): Promise<{ none: number[]; full: number[] }> {
  const pages = { none: await open(withHistory([])), full: await open(withHistory(longHistory())) };
  expect(await pages.full.locator(".history-rows").getAttribute("aria-rowcount")).toBe(String(entriesShown + 2));
  const pushes = progressPushes(warmUp + rounds);
  const times = { none: [] as number[], full: [] as number[] };
  for (const page of Object.values(pages)) await framesAfter(page, pushes.slice(0, warmUp));
  for (let start = warmUp; start < pushes.length; start += block) {
    for (const [name, page] of Object.entries(pages) as Array<[keyof typeof times, Page]>) {
      times[name].push(...(await framesAfter(page, pushes.slice(start, start + block))));
    }
  }
  for (const page of Object.values(pages)) {
    expect(await page.locator(".row.transfer .progress > div").first().getAttribute("style")).toMatch(/width: \d/);
    await page.close();
  }
  return times;
}

describe("main window with a long history", () => {
  it("takes a progress push without redrawing the history, and draws 1000 entries at once", async () => {
    const frames = await progressFrames();
    const none = summary(frames.none);
    const full = summary(frames.full);

    const page = await open(withHistory([]));
    const bring = JSON.stringify(withHistory(longHistory()));
    const empty = JSON.stringify(withHistory([]));
    const firsts: number[] = [];
    for (let round = 0; round < firstRenders; round += 1) {
      firsts.push(...(await framesAfter(page, [bring])));
      await framesAfter(page, [empty]);
    }
    const first = summary(firsts);

    const ratio = full.median / none.median;
    console.log(
      [
        `progress push, ${rounds} pushes, frame rendered after the event:`,
        `  no history shown:     median ${ms(none.median)}, p95 ${ms(none.p95)}`,
        `  ${entriesShown} entries shown:   median ${ms(full.median)}, p95 ${ms(full.p95)}`,
        `  ratio (1000 / none):  ${ratio.toFixed(2)} (target at most 2)`,
        `first render of ${entriesShown} entries, ${firstRenders} times: median ${ms(first.median)}, p95 ${ms(first.p95)}`,
      ].join("\n"),
    );
  });
});
