// The real program's first run as a new user's first start (see program.mjs for its surroundings): a fresh
// profile, so that the onboarding shows, on an X server without a window manager, as xvfb-run gives, and
// no input at all. The CPU time of the whole process tree (every process under the program, every thread)
// from 5 to 65 s after the start, in two windows of 30 s, and for 20 s from 100 s on, beside the goals of
// a window in use (10 % of a core) and of a program left alone (2 %); the start counts as use for the
// page's endless animations, so the first minute is judged as use. The page is asked what it showed only
// after the last window, so that nothing but the program works while it is measured.
//   node first-run.mjs <program> <front-end folder>

import { resolve } from "node:path";

import { cpuOver, motionOf, runToEnd, sleep, startDesktop } from "./program.mjs";

const [program, frontendFolder] = process.argv.slice(2, 4).map((path) => resolve(path));

const windows = [
  { from: 5, seconds: 30, goal: 10 },
  { from: 35, seconds: 30, goal: 10 },
  { from: 100, seconds: 20, goal: 2 },
];

async function main() {
  const desktop = await startDesktop(frontendFolder, { bare: true });
  try {
    const app = await desktop.launch(program);
    const figures = [];
    for (const window of windows) {
      await sleep(Math.max(0, app.startedAt + window.from * 1000 - performance.now()));
      const figure = await cpuOver(app.child.pid, window.seconds);
      figures.push(figure);
      const span = `${window.from}–${window.from + window.seconds} s`;
      console.log(`${span.padEnd(10)} ${figure.percent.toFixed(2).padStart(7)} % of a core  (${(figure.percent / window.goal).toFixed(2)} of the ${window.goal} % goal)  ${figure.threads}`);
    }
    const firstMinute = (figures[0].percent + figures[1].percent) / 2;
    console.log(`5–65 s     ${firstMinute.toFixed(2).padStart(7)} % of a core  (${(firstMinute / 10).toFixed(2)} of the 10 % goal)`);
    const seen = await motionOf(app);
    console.log(`then: onboarding ${seen.onboarding ? "shown" : "not shown"}, motion ${seen.motion}, ${seen.endless} endless animations, focused ${seen.focused}, ${seen.visibility}`);
  } finally {
    desktop.stop();
  }
}

runToEnd(main);
