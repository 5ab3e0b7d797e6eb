// Start time of the real program against the same shell with a static page (the page host of the desktop
// tests, apps/desktop/tests/host/app/page_host_main.cpp), side by side on one X server (see program.mjs):
// from the exec to the shown window's paints, both on a fresh profile. One start of each as a warm-up, then
// A and B interleaved; the figure is the median ratio of the program's time to the static page's, with its
// spread. Three times of each start: the engine's own records of its first paint (the main window's frame
// before its first snapshot, which has no text yet; the static page's text) and of its first contentful
// paint, and when the page saw its content two frames later.
//   node start.mjs <program> <page host> <front-end folder> [rounds, 7]

import { mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join, resolve } from "node:path";

import { paintTimes, runToEnd, sleep, startDesktop, treeThreads } from "./program.mjs";

const [program, pageHost, frontendFolder] = process.argv.slice(2, 5).map((path) => resolve(path));
const rounds = Number(process.argv[5] ?? 7);

// Content is text: the main page's frame before its first snapshot has elements but none.
const mainPage = `!document.documentElement.classList.contains("quick-window") && document.querySelector("#root")?.textContent.trim() !== ""`;
const staticPage = `document.body?.textContent.trim() !== ""`;

const median = (values) => {
  const sorted = [...values].sort((a, b) => a - b);
  const middle = Math.floor(sorted.length / 2);
  return sorted.length % 2 ? sorted[middle] : (sorted[middle - 1] + sorted[middle]) / 2;
};

async function timeOneStart(desktop, binary, extraEnv, contentTest) {
  const app = await desktop.launch(binary, extraEnv);
  const painted = await paintTimes(app, contentTest);
  // The whole tree, so that no web engine process of this start lingers into the next.
  const pids = new Set([...treeThreads(app.child.pid).keys()].map((key) => Number(key.split("/")[0])));
  for (const pid of pids) {
    try {
      process.kill(pid, "SIGKILL");
    } catch {
      // ended meanwhile
    }
  }
  await sleep(500);
  return {
    first: painted.first - app.startedAt,
    contentful: painted.contentful - app.startedAt,
    seen: painted.seen - app.startedAt,
  };
}

async function main() {
  const pages = mkdtempSync(join(tmpdir(), "vmstatic-"));
  writeFileSync(
    join(pages, "index.html"),
    '<!doctype html><html lang="ko"><head><meta charset="utf-8"><title>Velmoranth</title></head><body><p>정적 페이지</p></body></html>',
  );
  const desktop = await startDesktop(frontendFolder);
  try {
    const startProgram = () => timeOneStart(desktop, program, {}, mainPage);
    const startStatic = () => timeOneStart(desktop, pageHost, { VELMORANTH_TEST_PAGES: pages }, staticPage);
    await startProgram();
    await startStatic();
    const kinds = { first: "first paint", contentful: "first contentful paint", seen: "content seen" };
    const programStarts = [];
    const staticStarts = [];
    for (let round = 0; round < rounds; ++round) {
      // Which goes first alternates, so that neither always starts on the other's leftovers.
      if (round % 2 === 0) {
        programStarts.push(await startProgram());
        staticStarts.push(await startStatic());
      } else {
        staticStarts.push(await startStatic());
        programStarts.push(await startProgram());
      }
      const [a, b] = [programStarts.at(-1), staticStarts.at(-1)];
      console.log(
        `round ${round + 1}: program first paint ${a.first.toFixed(0)} ms, contentful ${a.contentful.toFixed(0)}, ` +
          `seen ${a.seen.toFixed(0)}; static page ${b.first.toFixed(0)}, ${b.contentful.toFixed(0)}, ${b.seen.toFixed(0)}`,
      );
    }
    for (const [kind, what] of Object.entries(kinds)) {
      const ratios = programStarts.map((start, round) => start[kind] / staticStarts[round][kind]);
      console.log(
        `${what}, median of ${rounds}: program ${median(programStarts.map((start) => start[kind])).toFixed(0)} ms, ` +
          `static page ${median(staticStarts.map((start) => start[kind])).toFixed(0)} ms; program / static page: ` +
          `median ${median(ratios).toFixed(3)}, spread ${Math.min(...ratios).toFixed(3)} .. ${Math.max(...ratios).toFixed(3)} (target at most 1.2)`,
      );
    }
  } finally {
    desktop.stop();
    rmSync(pages, { recursive: true, force: true });
  }
}

runToEnd(main);
