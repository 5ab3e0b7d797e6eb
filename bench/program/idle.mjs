// The real program at rest, run by run.sh inside a network namespace of its own: an X server of its own with
// a window manager, software rendering in the web engine (as on a machine without a GPU driver), a fresh
// profile whose onboarding is finished over the pages' remote debugging. From the main window's first paint
// on, the CPU time of the whole process tree (every process under the program, every thread, from /proc) is
// taken in each state the window can rest in, after a minute that lets the start settle:
//   focused, used          the pointer moves over the window every few seconds, the animations run
//   focused, left alone    the same after a minute without input
//   shown, not focused     another window is active
//   hidden                 the program hid its main window
// The figure is CPU seconds per wall second (100 % is one core), with the busiest threads beside it.
//   node measure.mjs <program> <front-end folder> [seconds per state, 30]

import { execFile, spawn } from "node:child_process";
import { chmodSync, mkdirSync, mkdtempSync, readdirSync, readFileSync, rmSync } from "node:fs";
import { createRequire } from "node:module";
import { createServer } from "node:net";
import { tmpdir } from "node:os";
import { join, resolve } from "node:path";

const [program, frontendFolder] = process.argv.slice(2, 4).map((path) => resolve(path));
const stateSeconds = Number(process.argv[4] ?? 30);
const CDP = createRequire(join(frontendFolder, "package.json"))("chrome-remote-interface");

const settleMs = 60_000;
const idleAfterMs = 60_000;
const inputEveryMs = 5_000;
const ticksPerSecond = 100; // USER_HZ of /proc/<pid>/stat on Linux
const children = [];

const sleep = (ms) => new Promise((done) => setTimeout(done, ms));

async function until(what, check, limitMs = 90_000) {
  const deadline = Date.now() + limitMs;
  for (;;) {
    try {
      const value = await check();
      if (value !== undefined && value !== false) return value;
    } catch {
      // not yet
    }
    if (Date.now() > deadline) throw new Error(`timed out waiting for ${what}`);
    await sleep(50);
  }
}

function start(command, args, options = {}) {
  const child = spawn(command, args, { stdio: ["ignore", "ignore", "ignore"], ...options });
  children.push(child);
  return child;
}

function run(command, args, env) {
  return new Promise((done, fail) =>
    execFile(command, args, { env, timeout: 10_000 }, (error, stdout) => (error ? fail(error) : done(stdout))),
  );
}

async function startX() {
  const xvfb = start("Xvfb", ["-displayfd", "3", "-screen", "0", "1280x800x24", "-nolisten", "tcp", "-noreset"], {
    stdio: ["ignore", "ignore", "ignore", "pipe"],
  });
  let said = "";
  xvfb.stdio[3].on("data", (chunk) => (said += chunk.toString()));
  return `:${await until("the X server", () => (said.includes("\n") ? said.trim() : undefined))}`;
}

async function freeLoopbackPort() {
  const server = createServer();
  await new Promise((done) => server.listen(0, "127.0.0.1", done));
  const { port } = server.address();
  await new Promise((done) => server.close(done));
  return port;
}

// Every process under `root`, itself included, and its threads' CPU ticks by "pid/tid name".
function treeThreads(root) {
  const parentOf = new Map();
  for (const entry of readdirSync("/proc")) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const stat = readFileSync(`/proc/${entry}/stat`, "utf8");
      parentOf.set(entry, stat.slice(stat.lastIndexOf(")") + 2).split(" ")[1]);
    } catch {
      // ended meanwhile
    }
  }
  const inTree = new Set([String(root)]);
  for (let grown = true; grown; ) {
    grown = false;
    for (const [pid, parent] of parentOf) {
      if (!inTree.has(pid) && inTree.has(parent)) {
        inTree.add(pid);
        grown = true;
      }
    }
  }
  const ticks = new Map();
  for (const pid of inTree) {
    let tasks = [];
    try {
      tasks = readdirSync(`/proc/${pid}/task`);
    } catch {
      continue;
    }
    for (const tid of tasks) {
      try {
        const stat = readFileSync(`/proc/${pid}/task/${tid}/stat`, "utf8");
        const name = stat.slice(stat.indexOf("(") + 1, stat.lastIndexOf(")"));
        const fields = stat.slice(stat.lastIndexOf(")") + 2).split(" ");
        ticks.set(`${pid}/${tid} ${name}`, Number(fields[11]) + Number(fields[12]));
      } catch {
        // ended meanwhile
      }
    }
  }
  return ticks;
}

async function measure(root, seconds, during = async () => {}) {
  const before = treeThreads(root);
  const startedAt = Date.now();
  const work = during(startedAt + seconds * 1000);
  await sleep(seconds * 1000);
  await work;
  const wall = (Date.now() - startedAt) / 1000;
  const after = treeThreads(root);
  const perThread = [...after].map(([key, value]) => [key.split(" ").slice(1).join(" "), (value - (before.get(key) ?? 0)) / ticksPerSecond]);
  const total = perThread.reduce((sum, [, cpu]) => sum + cpu, 0);
  const busiest = perThread.sort((a, b) => b[1] - a[1]).slice(0, 4).filter(([, cpu]) => cpu > 0);
  return {
    percent: (total / wall) * 100,
    threads: busiest.map(([name, cpu]) => `${name} ${((cpu / wall) * 100).toFixed(2)} %`).join(", "),
  };
}

// The main window's page over remote debugging (both pages have the same address; the quick one is marked).
async function page(port) {
  const targets = (await (await fetch(`http://127.0.0.1:${port}/json/list`)).json()).filter((target) => target.type === "page");
  for (const target of targets) {
    const client = await CDP({ host: "127.0.0.1", port, target: target.id });
    const evaluate = async (expression) => {
      const { result, exceptionDetails } = await client.Runtime.evaluate({ expression, awaitPromise: true, returnByValue: true });
      if (exceptionDetails) throw new Error(exceptionDetails.exception?.description ?? exceptionDetails.text);
      return result.value;
    };
    const drawnMain = `document.querySelector("#root")?.childElementCount > 0 && !document.documentElement.classList.contains("quick-window")`;
    if ((await evaluate(drawnMain)) === true) return { client, evaluate };
    await client.close();
  }
  throw new Error("no main page yet");
}

// What the main page says of its endless animations: the motion watch's state and how many run.
async function motionOf(port) {
  const main = await page(port);
  try {
    return await main.evaluate(
      `(() => ({ motion: document.documentElement.dataset.motion ?? "none", focused: document.hasFocus(), visibility: document.visibilityState,
        endless: document.getAnimations().filter((a) => a.animationName === "pulse" || a.animationName === "spin").length }))()`,
    );
  } finally {
    await main.client.close();
  }
}

async function main() {
  const root = mkdtempSync(join(tmpdir(), "vmidle-"));
  const folder = (name, mode) => {
    const path = join(root, name);
    mkdirSync(path, { recursive: true });
    if (mode) chmodSync(path, mode);
    return path;
  };
  const home = folder("home");
  const display = await startX();
  const xEnv = { PATH: process.env.PATH, DISPLAY: display, HOME: home };
  start("openbox", ["--sm-disable"], { env: xEnv });
  await until("the window manager", async () => (await run("xprop", ["-root", "_NET_SUPPORTING_WM_CHECK"], xEnv)).includes("window id"));
  start("xmessage", ["-geometry", "200x60+1000+700", "another window"], { env: xEnv });

  const port = await freeLoopbackPort();
  const startedAt = Date.now();
  const app = start(program, [], {
    env: {
      ...xEnv,
      LANG: "C.UTF-8",
      XDG_DATA_HOME: folder("data"),
      XDG_CONFIG_HOME: folder("config"),
      XDG_CACHE_HOME: folder("cache"),
      XDG_RUNTIME_DIR: folder("runtime", 0o700),
      QT_QPA_PLATFORM: "xcb",
      QTWEBENGINE_CHROMIUM_FLAGS: "--no-sandbox --disable-gpu",
      QTWEBENGINE_REMOTE_DEBUGGING: `127.0.0.1:${port}`,
    },
  });
  try {
    // Painted: the page's root has children (page) and a frame has been drawn since.
    const first = await until("the main page", () => page(port));
    await until("a drawn page", () =>
      first.evaluate(`new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(() => done(true))))`),
    );
    const paintedAt = Date.now();
    console.log(`first paint of the main page ${((paintedAt - startedAt) / 1000).toFixed(2)} s after the start (seen over remote debugging)`);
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
    await keepUsing(paintedAt + settleMs);
    await sleep(Math.max(0, paintedAt + settleMs - Date.now()));

    const record = async (name, during) => {
      const seen = await motionOf(port);
      const figure = await measure(app.pid, stateSeconds, during);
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
    const main = await page(port);
    await main.evaluate(`new QWebChannel(qt.webChannelTransport, (c) => c.objects.bridge.invoke(900001, "plugin:window|hide", "{}"))`);
    await main.client.close();
    await until("the hidden window", async () => !(await run("xdotool", ["search", "--onlyvisible", "--name", "Velmoranth"], xEnv).catch(() => "")).trim());
    await sleep(2_000);
    await record("hidden");
  } finally {
    for (const child of children.reverse()) if (child.exitCode === null) child.kill("SIGKILL");
    rmSync(root, { recursive: true, force: true });
  }
}

main().then(
  () => process.exit(0),
  (error) => {
    console.error(error.stack ?? String(error));
    for (const child of children) if (child.exitCode === null) child.kill("SIGKILL");
    process.exit(1);
  },
);
