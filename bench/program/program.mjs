// What the measurements of the real program share: an X server of their own with a window manager and one
// other window, the program on a fresh profile with software rendering in its web engine (as on a machine
// without a GPU driver) and its pages' remote debugging on 127.0.0.1, the CPU ticks of its whole process
// tree from /proc, and its pages over CDP (chrome-remote-interface from the front end's lock file).

import { execFile, spawn } from "node:child_process";
import { chmodSync, mkdirSync, mkdtempSync, readdirSync, readFileSync, rmSync } from "node:fs";
import { createRequire } from "node:module";
import { createServer } from "node:net";
import { tmpdir } from "node:os";
import { join } from "node:path";

export const ticksPerSecond = 100; // USER_HZ of /proc/<pid>/stat on Linux

export const sleep = (ms) => new Promise((done) => setTimeout(done, ms));

// Polls `check` until it returns something other than undefined or false; the limit only bounds a hang.
export async function until(what, check, limitMs = 90_000) {
  const deadline = Date.now() + limitMs;
  for (;;) {
    try {
      const value = await check();
      if (value !== undefined && value !== false) return value;
    } catch {
      // not yet
    }
    if (Date.now() > deadline) throw new Error(`timed out waiting for ${what}`);
    await sleep(20);
  }
}

export function run(command, args, env) {
  return new Promise((done, fail) =>
    execFile(command, args, { env, timeout: 10_000 }, (error, stdout) => (error ? fail(error) : done(stdout))),
  );
}

function start(children, command, args, options = {}) {
  const child = spawn(command, args, { stdio: ["ignore", "ignore", "ignore"], ...options });
  children.push(child);
  return child;
}

async function freeLoopbackPort() {
  const server = createServer();
  await new Promise((done) => server.listen(0, "127.0.0.1", done));
  const { port } = server.address();
  await new Promise((done) => server.close(done));
  return port;
}

// Xvfb, openbox and an xmessage window that can take the focus. `stop` ends everything started here.
export async function startDesktop(frontendFolder) {
  const children = [];
  const root = mkdtempSync(join(tmpdir(), "vmprogram-"));
  const xvfb = start(children, "Xvfb", ["-displayfd", "3", "-screen", "0", "1280x800x24", "-nolisten", "tcp", "-noreset"], {
    stdio: ["ignore", "ignore", "ignore", "pipe"],
  });
  let said = "";
  xvfb.stdio[3].on("data", (chunk) => (said += chunk.toString()));
  const display = `:${await until("the X server", () => (said.includes("\n") ? said.trim() : undefined))}`;
  const xEnv = { PATH: process.env.PATH, DISPLAY: display, HOME: join(root, "home") };
  mkdirSync(xEnv.HOME);
  start(children, "openbox", ["--sm-disable"], { env: xEnv });
  await until("the window manager", async () => (await run("xprop", ["-root", "_NET_SUPPORTING_WM_CHECK"], xEnv)).includes("window id"));
  start(children, "xmessage", ["-geometry", "200x60+1000+700", "another window"], { env: xEnv });
  const CDP = createRequire(join(frontendFolder, "package.json"))("chrome-remote-interface");
  let launches = 0;

  // The program on a fresh profile; `extraEnv` adds to its environment.
  const launch = async (program, extraEnv = {}) => {
    const profile = join(root, `profile-${++launches}`);
    const folder = (name, mode) => {
      mkdirSync(join(profile, name), { recursive: true, mode });
      if (mode) chmodSync(join(profile, name), mode);
      return join(profile, name);
    };
    const port = await freeLoopbackPort();
    const env = {
      ...xEnv,
      LANG: "C.UTF-8",
      XDG_DATA_HOME: folder("data"),
      XDG_CONFIG_HOME: folder("config"),
      XDG_CACHE_HOME: folder("cache"),
      XDG_RUNTIME_DIR: folder("runtime", 0o700),
      QT_QPA_PLATFORM: "xcb",
      QTWEBENGINE_CHROMIUM_FLAGS: "--no-sandbox --disable-gpu",
      QTWEBENGINE_REMOTE_DEBUGGING: `127.0.0.1:${port}`,
      ...extraEnv,
    };
    const startedAt = performance.now();
    const child = start(children, program, [], { env });
    return { child, port, startedAt, page: (test) => page(CDP, port, test) };
  };

  const stop = () => {
    for (const child of children.reverse()) if (child.exitCode === null && child.signalCode === null) child.kill("SIGKILL");
    rmSync(root, { recursive: true, force: true });
  };
  return { xEnv, launch, stop };
}

// The first page target over CDP for which the expression `test` is true.
async function page(CDP, port, test) {
  const targets = (await (await fetch(`http://127.0.0.1:${port}/json/list`)).json()).filter((target) => target.type === "page");
  for (const target of targets) {
    const client = await CDP({ host: "127.0.0.1", port, target: target.id });
    const evaluate = async (expression) => {
      const { result, exceptionDetails } = await client.Runtime.evaluate({ expression, awaitPromise: true, returnByValue: true });
      if (exceptionDetails) throw new Error(exceptionDetails.exception?.description ?? exceptionDetails.text);
      return result.value;
    };
    if ((await evaluate(test).catch(() => false)) === true) return { client, evaluate };
    await client.close();
  }
  throw new Error("no such page yet");
}

// The shown window's page once it has content and has drawn two frames since; the time it was seen.
export async function firstPaint(program, contentTest) {
  const shown = await until("the shown page", () => program.page(`document.visibilityState === "visible" && (${contentTest})`));
  await shown.evaluate(`new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(() => done(true))))`);
  const paintedAt = performance.now();
  await shown.client.close();
  return paintedAt;
}

// When the shown page's first frame with text or an image was presented, by the engine's own paint timing,
// on this process's clock (as `performance.now()`, like `startedAt`). Exact, where `firstPaint` comes a poll
// and two frames late, and those frames wait for whatever runs after the paint.
export async function firstContentfulPaint(program, contentTest) {
  const shown = await until("the shown page", () => program.page(`document.visibilityState === "visible" && (${contentTest})`));
  const paintedAtEpoch = await until("its first contentful paint", () =>
    shown.evaluate(`(() => {
      const entry = performance.getEntriesByName("first-contentful-paint")[0];
      return entry ? performance.timeOrigin + entry.startTime : undefined;
    })()`),
  );
  await shown.client.close();
  return paintedAtEpoch - performance.timeOrigin;
}

// Every process under `root`, itself included, and its threads' CPU ticks by "pid/tid name".
export function treeThreads(root) {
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
