// The real program at rest (see program.mjs for its surroundings); its onboarding is finished over the
// pages' remote debugging. From the main window's first paint on, the CPU time of the whole process tree
// (every process under the program, every thread) is taken in each state the window can rest in, after a
// minute that lets the start settle:
//   focused, used          the pointer moves over the window every few seconds, the animations run
//   focused, left alone    the same after a minute without input
//   shown, not focused     another window is active
//   hidden                 the program hid its main window
// The figure is CPU seconds per wall second (100 % is one core), with the busiest threads beside it.
//   node idle.mjs <program> <front-end folder> [seconds per state, 30]

import { resolve } from "node:path";

import { cpuOver, mainPage, motionOf, paintTimes, run, runToEnd, sleep, startDesktop, until } from "./program.mjs";

const [program, frontendFolder] = process.argv.slice(2, 4).map((path) => resolve(path));
const stateSeconds = Number(process.argv[4] ?? 30);

const settleMs = 60_000;
const idleAfterMs = 60_000;
const inputEveryMs = 5_000;

async function main() {
  const desktop = await startDesktop(frontendFolder);
  const { xEnv } = desktop;
  try {
    const app = await desktop.launch(program);
    const paintedAt = (await paintTimes(app, mainPage)).seen;
    const paintedAtWall = Date.now();
    console.log(`first paint of the main page ${((paintedAt - app.startedAt) / 1000).toFixed(2)} s after the start`);
    const first = await app.page(mainPage);
    for (const label of ["다음", "나중에 연결", "시작하기"]) {
      await until(`the button ${label}`, () =>
        first.evaluate(`(() => { const b = [...document.querySelectorAll("button")].find((b) => b.textContent.trim() === ${JSON.stringify(label)}); b?.click(); return !!b; })()`),
      );
    }
    await until("the onboarding closed", () => first.evaluate(`document.querySelector(".onboarding") === null`));
    await first.client.close();

    const window = (await run("xdotool", ["search", "--onlyvisible", "--name", "Velmoranth"], xEnv)).trim().split("\n")[0];
    const other = (await run("xdotool", ["search", "--name", "xmessage"], xEnv)).trim().split("\n")[0];
    const geometry = await run("xdotool", ["getwindowgeometry", "--shell", window], xEnv);
    const at = Object.fromEntries(geometry.trim().split("\n").map((line) => line.split("=")));
    // Over the sidebar's drag strip, which has no hover look: the moves are input and nothing else.
    const points = [[Number(at.X) + 120, Number(at.Y) + 6], [Number(at.X) + 124, Number(at.Y) + 6]];
    let step = 0;
    const moveOnce = () => run("xdotool", ["mousemove", ...points[step++ % 2].map(String)], xEnv);
    const keepUsing = async (endAt) => {
      while (Date.now() + inputEveryMs < endAt) {
        await moveOnce();
        await sleep(inputEveryMs);
      }
    };
    await run("xdotool", ["windowactivate", "--sync", window], xEnv);
    await keepUsing(paintedAtWall + settleMs);
    await sleep(Math.max(0, paintedAtWall + settleMs - Date.now()));

    const record = async (name, during) => {
      const seen = await motionOf(app);
      const figure = await cpuOver(app.child.pid, stateSeconds, during);
      console.log(`${name.padEnd(24)} ${figure.percent.toFixed(2).padStart(7)} % of a core  [motion ${seen.motion}, ${seen.endless} endless animations, focused ${seen.focused}, ${seen.visibility}]  ${figure.threads}`);
    };
    await moveOnce();
    await record("focused, used", keepUsing);
    await sleep(idleAfterMs + 2_000);
    await record("focused, left alone");
    await run("xdotool", ["windowactivate", "--sync", other], xEnv);
    await sleep(2_000);
    await record("shown, not focused");
    await run("xdotool", ["windowactivate", "--sync", window], xEnv);
    const main = await app.page(mainPage);
    await main.evaluate(`new QWebChannel(qt.webChannelTransport, (c) => c.objects.bridge.invoke(900001, "plugin:window|hide", "{}"))`);
    await main.client.close();
    await until("the hidden window", async () => !(await run("xdotool", ["search", "--onlyvisible", "--name", "Velmoranth"], xEnv).catch(() => "")).trim());
    await sleep(2_000);
    await record("hidden");
  } finally {
    desktop.stop();
  }
}

runToEnd(main);
