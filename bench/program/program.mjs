// What the measurements of the real program share: an X server of their own with a window manager and one
// other window, the program on a fresh profile with software rendering in its web engine (as on a machine
// without a GPU driver) and its pages' remote debugging on 127.0.0.1 or another address of their choice, the
// CPU ticks of its whole process tree from /proc, and its pages over CDP (chrome-remote-interface from the
// front end's lock file). A desktop may run in another network namespace than the script's own.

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

// What the command prints, as text, or as a Buffer with `encoding: "buffer"`.
export function run(command, args, env, { encoding = "utf8" } = {}) {
  return new Promise((done, fail) =>
    execFile(command, args, { env, encoding, maxBuffer: 64 << 20, timeout: 10_000 }, (error, stdout) =>
      error ? fail(error) : done(stdout),
    ),
  );
}

function start(children, command, args, options = {}) {
  const child = spawn(command, args, { stdio: ["ignore", "ignore", "ignore"], ...options });
  children.push(child);
  return child;
}

// A port free on the script's own loopback. A desktop in another namespace takes the same number: only its
// program listens there, so the number is all but surely free there too, and a clash fails the run at once.
async function freeLoopbackPort() {
  const server = createServer();
  await new Promise((done) => server.listen(0, "127.0.0.1", done));
  const { port } = server.address();
  await new Promise((done) => server.close(done));
  return port;
}

// Xvfb, openbox and an xmessage window that can take the focus, or with `bare` the X server alone, as
// xvfb-run gives it. With `namespace`, everything of the desktop runs in that network namespace (through
// `ip netns exec`), and its programs' pages are debugged on `debugAddress`, one of that namespace's
// addresses that the script's namespace reaches. The X server listens on its abstract socket alone, which
// belongs to the namespace it runs in: on /tmp/.X11-unix, shared by every namespace, servers in two of them
// could take the same display. `start` and `run` run a command of the caller's on the desktop, and `stop`
// ends everything started here.
export async function startDesktop(frontendFolder, { bare = false, namespace, debugAddress = "127.0.0.1" } = {}) {
  const children = [];
  const root = mkdtempSync(join(tmpdir(), "vmprogram-"));
  const inside = (command, args) => (namespace ? ["ip", ["netns", "exec", namespace, command, ...args]] : [command, args]);
  const startInside = (command, args, options) => start(children, ...inside(command, args), options);
  const xvfb = startInside("Xvfb", ["-displayfd", "3", "-screen", "0", "1280x800x24", "-nolisten", "tcp", "-nolisten", "unix", "-noreset"], {
    stdio: ["ignore", "ignore", "ignore", "pipe"],
  });
  let said = "";
  xvfb.stdio[3].on("data", (chunk) => (said += chunk.toString()));
  const display = `:${await until("the X server", () => (said.includes("\n") ? said.trim() : undefined))}`;
  const xEnv = { PATH: process.env.PATH, DISPLAY: display, HOME: join(root, "home") };
  mkdirSync(xEnv.HOME);
  const runInside = (command, args, options) => run(...inside(command, args), xEnv, options);
  if (!bare) {
    startInside("openbox", ["--sm-disable"], { env: xEnv });
    await until("the window manager", async () => (await runInside("xprop", ["-root", "_NET_SUPPORTING_WM_CHECK"])).includes("window id"));
    startInside("xmessage", ["-geometry", "200x60+1000+700", "another window"], { env: xEnv });
  }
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
      QTWEBENGINE_REMOTE_DEBUGGING: `${debugAddress}:${port}`,
      ...extraEnv,
    };
    const startedAt = performance.now();
    const child = startInside(program, [], { env });
    return { child, host: debugAddress, port, startedAt, CDP, page: (test) => page(CDP, debugAddress, port, test) };
  };

  const stop = () => {
    for (const child of children.reverse()) if (child.exitCode === null && child.signalCode === null) child.kill("SIGKILL");
    rmSync(root, { recursive: true, force: true });
  };
  return {
    xEnv,
    launch,
    start: (command, args, options) => startInside(command, args, { env: xEnv, ...options }),
    run: runInside,
    stop,
  };
}

// The page targets the browser lists, over plain HTTP, which does not reach any page's renderer.
async function pageTargets(host, port) {
  return (await (await fetch(`http://${host}:${port}/json/list`)).json()).filter((target) => target.type === "page");
}

// A CDP session with one page. The protocol's description comes with the client (`local`): fetched from
// the program, it would cost a megabyte of JSON from its browser side at every connection, while the start
// being timed runs there.
async function connect(CDP, target) {
  const client = await CDP({ target: target.webSocketDebuggerUrl, local: true });
  const evaluate = async (expression) => {
    const { result, exceptionDetails } = await client.Runtime.evaluate({ expression, awaitPromise: true, returnByValue: true });
    if (exceptionDetails) throw new Error(exceptionDetails.exception?.description ?? exceptionDetails.text);
    return result.value;
  };
  return { client, evaluate };
}

// The first page target over CDP for which the expression `test` is true.
async function page(CDP, host, port, test) {
  for (const target of await pageTargets(host, port)) {
    const session = await connect(CDP, target);
    if ((await session.evaluate(test).catch(() => false)) === true) return session;
    await session.client.close();
  }
  throw new Error("no such page yet");
}

// Run in the page: resolves once the page is visible and `test` holds, judged at each change of its
// document, so that nothing polls the renderer while it starts; then, after two more frames, with that
// time and the engine's own first paint and first contentful paint, as epoch milliseconds. Settles only
// in the document it started in: a navigation ends the evaluation with an error.
const paintTimesOf = (test) => `new Promise((done) => {
  let met = false;
  const check = () => {
    if (met || document.visibilityState !== "visible" || !(${test})) return;
    met = true;
    observer.disconnect();
    requestAnimationFrame(() => requestAnimationFrame(() => {
      const seen = performance.timeOrigin + performance.now();
      new PerformanceObserver((list, paints) => {
        const entry = list.getEntriesByName("first-contentful-paint")[0];
        if (!entry) return;
        paints.disconnect();
        const first = performance.getEntriesByName("first-paint")[0] ?? entry;
        done({ seen, first: performance.timeOrigin + first.startTime, contentful: performance.timeOrigin + entry.startTime });
      }).observe({ type: "paint", buffered: true });
    }));
  };
  const observer = new MutationObserver(check);
  observer.observe(document, { childList: true, subtree: true, attributes: true });
  document.addEventListener("visibilitychange", check);
  check();
})`;

// When the shown page for which `test` holds first had content and drew two frames after it (`seen`), when
// the engine presented its first frame (`first`, which may hold no content yet) and its first frame with
// text or an image (`contentful`, exact where `seen` waits for whatever runs after the paint); all on this
// process's clock, as `performance.now()` like `startedAt`. The page's first target is awaited over HTTP
// alone and then watched from inside over one session, as a polling client would take the renderer's main
// thread from the start it times.
export async function paintTimes(program, test, limitMs = 90_000) {
  const epoch = (at) => at - performance.timeOrigin;
  const deadline = Date.now() + limitMs;
  while (Date.now() < deadline) {
    const target = await until("a page", async () => (await pageTargets(program.host, program.port))[0], deadline - Date.now());
    const session = await connect(program.CDP, target);
    let timer;
    const timeUp = new Promise((done) => (timer = setTimeout(done, Math.max(0, deadline - Date.now()), null)));
    try {
      const times = await Promise.race([session.evaluate(paintTimesOf(test)), timeUp]);
      if (times) return { seen: epoch(times.seen), first: epoch(times.first), contentful: epoch(times.contentful) };
    } catch {
      // The page navigated meanwhile; watch the document it has now.
    } finally {
      clearTimeout(timer);
      await session.client.close();
    }
  }
  throw new Error("timed out waiting for the page's content");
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

// The CPU time of the whole tree under `root` over `seconds` while `during` runs (given its end time): CPU
// seconds per wall second in percent (100 % is one core), and the busiest threads.
export async function cpuOver(root, seconds, during = async () => {}) {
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

// The main window's page, once it has drawn its first elements.
export const mainPage = `!document.documentElement.classList.contains("quick-window") && document.querySelector("#root")?.childElementCount > 0`;

// What the main page says of its endless animations: the motion watch's state and how many run, and
// whether the onboarding is shown.
export async function motionOf(app) {
  const main = await app.page(mainPage);
  try {
    return await main.evaluate(
      `(() => ({ motion: document.documentElement.dataset.motion ?? "none", focused: document.hasFocus(), visibility: document.visibilityState,
        endless: document.getAnimations().filter((a) => a.animationName === "pulse" || a.animationName === "spin").length,
        onboarding: document.querySelector(".onboarding") !== null }))()`,
    );
  } finally {
    await main.client.close();
  }
}

// Runs a measurement's `main` and ends the process with its outcome: the X server and the program it
// started would otherwise keep it alive.
export function runToEnd(main) {
  main().then(
    () => process.exit(0),
    (error) => {
      console.error(error.stack ?? String(error));
      process.exit(1);
    },
  );
}
