// The real program end to end, run by run.sh inside a network namespace of its own: an X server of its own,
// a scratch home and XDG folders, and the program with its pages' remote debugging on 127.0.0.1. The pages
// are driven over raw CDP (chrome-remote-interface from the front end's lock file). Screenshots go to the
// output folder, to be looked at, never compared.
//   node ui_end_to_end.mjs <program> <output folder> <front-end folder>

import { spawn, execFile } from "node:child_process";
import { chmodSync, copyFileSync, mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { createRequire } from "node:module";
import { createServer } from "node:net";
import { hostname, tmpdir } from "node:os";
import { join, resolve } from "node:path";

import { pageCommands } from "./page_commands.mjs";

const [program, outFolder, frontendFolder] = process.argv.slice(2).map((path) => resolve(path));
const CDP = createRequire(join(frontendFolder, "package.json"))("chrome-remote-interface");

const appOrigin = "app://localhost";
const pageUrl = `${appOrigin}/index.html`;
const assetBase = "asset://localhost/";
// Generous for the web engine on a busy machine; reaching one means something hangs.
const stepLimitMs = 60_000;
const wholeRunLimitMs = 300_000;
// Commands whose argument may be left out: an empty record is a valid call of them, with an effect.
const optionalArguments = new Set(["set_paused_for", "quick_hide"]);

const children = [];
const results = [];
let scratch = null;

function log(line) {
  process.stdout.write(`${line}\n`);
}

function sleep(ms) {
  return new Promise((done) => setTimeout(done, ms));
}

// Polls `check` until it returns something other than undefined or false, at most `limitMs`.
async function until(what, check, limitMs = stepLimitMs) {
  const deadline = Date.now() + limitMs;
  let last;
  for (;;) {
    try {
      const value = await check();
      if (value !== undefined && value !== false) return value;
    } catch (error) {
      last = error;
    }
    if (Date.now() > deadline) throw new Error(`timed out waiting for ${what}${last ? `: ${last.message}` : ""}`);
    await sleep(100);
  }
}

function withLimit(what, promise, limitMs = stepLimitMs) {
  let timer;
  const limit = new Promise((_, reject) => {
    timer = setTimeout(() => reject(new Error(`timed out: ${what}`)), limitMs);
  });
  return Promise.race([promise, limit]).finally(() => clearTimeout(timer));
}

function start(command, args, options = {}) {
  const child = spawn(command, args, { stdio: ["ignore", "ignore", "pipe"], ...options });
  child.output = "";
  child.stderr?.on("data", (chunk) => {
    child.output = (child.output + chunk.toString()).slice(-20_000);
  });
  child.on("error", (error) => {
    child.output += `\ncannot start ${command}: ${error.message}`;
  });
  children.push(child);
  return child;
}

function stopChildren() {
  for (const child of children.reverse()) {
    if (child.exitCode === null && child.signalCode === null) child.kill("SIGKILL");
  }
}

function run(command, args, env) {
  return new Promise((done, fail) =>
    execFile(command, args, { env, timeout: 10_000 }, (error, stdout) => (error ? fail(error) : done(stdout))),
  );
}

async function check(name, body) {
  try {
    await body();
    results.push([name, null]);
    log(`ok - ${name}`);
  } catch (error) {
    results.push([name, error]);
    log(`not ok - ${name}: ${error.stack ?? error}`);
  }
}

function expectEqual(actual, expected, what) {
  const [a, e] = [JSON.stringify(actual), JSON.stringify(expected)];
  if (a !== e) throw new Error(`${what}: expected ${e}, got ${a}`);
}

// The X server picks a free display and says which on the descriptor given.
async function startX() {
  const xvfb = start("Xvfb", ["-displayfd", "3", "-screen", "0", "1280x800x24", "-nolisten", "tcp", "-noreset"], {
    stdio: ["ignore", "ignore", "pipe", "pipe"],
  });
  let said = "";
  xvfb.stdio[3].on("data", (chunk) => (said += chunk.toString()));
  const number = await until("the X server's display", () => (said.includes("\n") ? said.trim() : undefined));
  return `:${number}`;
}

async function freeLoopbackPort() {
  const server = createServer();
  await new Promise((done) => server.listen(0, "127.0.0.1", done));
  const { port } = server.address();
  await new Promise((done) => server.close(done));
  return port;
}

function scratchFolders() {
  const root = mkdtempSync(join(tmpdir(), "vmui-"));
  const folders = {
    root,
    home: join(root, "home"),
    dataHome: join(root, "data"),
    configHome: join(root, "config"),
    cacheHome: join(root, "cache"),
    runtime: join(root, "runtime"),
  };
  for (const folder of Object.values(folders)) mkdirSync(folder, { recursive: true });
  chmodSync(folders.runtime, 0o700);
  folders.data = join(folders.dataHome, "dev.velmoranth.desktop");
  folders.media = join(folders.data, "media");
  mkdirSync(folders.media, { recursive: true, mode: 0o700 });
  chmodSync(folders.data, 0o700);
  return folders;
}

// One page target over CDP, with every console error, uncaught exception and policy violation collected.
async function attach(port, target) {
  const client = await withLimit(`attaching to ${target.id}`, CDP({ host: "127.0.0.1", port, target: target.id }));
  const problems = [];
  client.Runtime.consoleAPICalled(({ type, args }) => {
    if (type === "error" || type === "assert") problems.push(`console ${type}: ${args.map((arg) => arg.value ?? arg.description).join(" ")}`);
  });
  client.Runtime.exceptionThrown(({ exceptionDetails }) =>
    problems.push(`uncaught: ${exceptionDetails.exception?.description ?? exceptionDetails.text}`),
  );
  client.Log.entryAdded(({ entry }) => {
    if (entry.level === "error") problems.push({ text: `log ${entry.source}: ${entry.text}`, url: entry.url ?? "" });
  });
  // Both replay what the page logged before the client came.
  await withLimit("Runtime.enable", client.Runtime.enable());
  await withLimit("Log.enable", client.Log.enable());
  const evaluate = async (expression) => {
    const { result, exceptionDetails } = await withLimit(
      `evaluating ${expression.slice(0, 60)}`,
      client.Runtime.evaluate({ expression, awaitPromise: true, returnByValue: true }),
    );
    if (exceptionDetails) throw new Error(`page threw: ${exceptionDetails.exception?.description ?? exceptionDetails.text}`);
    return result.value;
  };
  await evaluate(`document.addEventListener("securitypolicyviolation", (event) =>
    console.error("policy violation: " + event.violatedDirective + " " + event.blockedURI))`);
  return { client, problems, evaluate };
}

async function screenshot(page, name) {
  const { data } = await withLimit(`screenshot ${name}`, page.client.Page.captureScreenshot({ format: "png" }));
  writeFileSync(join(outFolder, `${name}.png`), Buffer.from(data, "base64"));
}

// An image element for `url`: its natural width once loaded, "refused" when it fails.
function imageLoad(url) {
  return `new Promise((done) => {
    const image = new Image();
    image.onload = () => done(image.naturalWidth);
    image.onerror = () => done("refused");
    image.src = ${JSON.stringify(url)};
  })`;
}

// The host name without its trailing ".local"s, as the program names a fresh device.
function defaultDeviceName() {
  let name = hostname();
  while (name.endsWith(".local")) name = name.slice(0, -".local".length);
  return name === "" ? "Desktop" : name;
}

// A real press and release of the primary button on the middle of the first button reading `label`.
async function clickButton(page, label) {
  const point = await until(`the button ${label}`, () =>
    page.evaluate(`(() => {
      const button = [...document.querySelectorAll("button")].find((b) => b.textContent.trim() === ${JSON.stringify(label)});
      if (!button) return undefined;
      const box = button.getBoundingClientRect();
      return { x: box.x + box.width / 2, y: box.y + box.height / 2 };
    })()`),
  );
  for (const type of ["mousePressed", "mouseReleased"]) {
    await page.client.Input.dispatchMouseEvent({ type, ...point, button: "left", clickCount: 1 });
  }
}

// A line of the program's log that Qt recorded as an error: the web engine passes the pages' console errors
// on that way (a refused asset load is not one).
const isPageError = (line) => /^\S+ \S+ ERROR +qt /.test(line);

function readConfig() {
  return JSON.parse(readFileSync(join(scratch.data, "config.json"), "utf8"));
}

async function main() {
  mkdirSync(outFolder, { recursive: true });
  scratch = scratchFolders();
  const png = join(frontendFolder, "tests/fixtures/media/5b0e4a52-8c1f-4f0e-9d57-3c2a1e7b9f60.thumb.png");
  copyFileSync(png, join(scratch.media, "inside.png"));
  copyFileSync(png, join(scratch.data, "beside.png"));

  const display = await startX();
  const xEnv = { PATH: process.env.PATH, DISPLAY: display, HOME: scratch.home };
  start("openbox", ["--sm-disable"], { env: xEnv });
  await until("the window manager", async () => (await run("xprop", ["-root", "_NET_SUPPORTING_WM_CHECK"], xEnv)).includes("window id"));

  const port = await freeLoopbackPort();
  const app = start(program, [], {
    env: {
      PATH: process.env.PATH,
      LANG: "C.UTF-8",
      DISPLAY: display,
      HOME: scratch.home,
      XDG_DATA_HOME: scratch.dataHome,
      XDG_CONFIG_HOME: scratch.configHome,
      XDG_CACHE_HOME: scratch.cacheHome,
      XDG_RUNTIME_DIR: scratch.runtime,
      QT_QPA_PLATFORM: "xcb",
      QTWEBENGINE_CHROMIUM_FLAGS: "--no-sandbox --disable-gpu",
      QTWEBENGINE_REMOTE_DEBUGGING: `127.0.0.1:${port}`,
    },
  });
  app.on("exit", (code, signal) => log(`the program ended: ${signal ?? code}`));

  const targets = await until("both page targets", async () => {
    const list = await (await fetch(`http://127.0.0.1:${port}/json/list`)).json();
    const pages = list.filter((target) => target.type === "page");
    return pages.length === 2 && pages.every((target) => target.url === pageUrl) ? pages : undefined;
  });
  const pages = [];
  for (const target of targets) pages.push(await attach(port, target));
  // Loaded and drawn: the frame's root has children.
  for (const page of pages) await until("a drawn page", () => page.evaluate(`document.querySelector("#root")?.childElementCount > 0`));

  await check("both pages are the app scheme's page titled Velmoranth, only the quick one marked", async () => {
    for (const page of pages) {
      expectEqual(await page.evaluate("location.href"), pageUrl, "address");
      expectEqual(await page.evaluate("document.title"), "Velmoranth", "title");
    }
    for (const page of pages) page.quick = await page.evaluate(`document.documentElement.classList.contains("quick-window")`);
    expectEqual(pages.map((page) => page.quick).sort(), [false, true], "quick-window classes");
  });
  const main = pages.find((page) => !page.quick);
  const quick = pages.find((page) => page.quick);

  await check("the main page shows the first snapshot: the default name, the namespace's address, the onboarding", async () => {
    const name = defaultDeviceName();
    await until(`the sidebar card for ${name}`, async () => (await main.evaluate(`document.querySelector(".me-name")?.textContent`)) === name);
    expectEqual(await main.evaluate(`document.querySelector(".me-addr .mono")?.textContent`), "10.231.0.1", "address");
    expectEqual(await main.evaluate(`document.querySelector("#ob-name")?.value`), name, "the onboarding's name field");
  });

  // Drawn on a canvas in each page's own stacks, against the engine's own fallback (the stack without the
  // host's family) and against the family of the installed bold face named directly, at the same weight; a
  // family of another design must differ, or the comparison would prove nothing.
  await check("both pages draw Hangul as the engine's fallback below 600 and in the installed bold face from 600 on", async () => {
    const boldFamily = await run("fc-match", ["-f", "%{family[0]}", ":lang=ko:charset=ac00:weight=bold"], xEnv);
    for (const page of pages) {
      const drawn = await page.evaluate(`(async () => {
        const root = getComputedStyle(document.documentElement);
        const stacks = ["--ui-font", "--mono"].map((property) => root.getPropertyValue(property).trim());
        const withoutHost = (stack) => stack.split(",").map((name) => name.trim()).filter((name) => name !== '"Velmoranth Hangul"').join(", ");
        const text = "한글가나다힣";
        const draw = async (font) => {
          await document.fonts.load(font, text);
          const canvas = document.createElement("canvas");
          canvas.width = 300;
          canvas.height = 60;
          const context = canvas.getContext("2d");
          context.font = font;
          context.fillText(text, 4, 44);
          return canvas.toDataURL();
        };
        const result = { asFallback: [], asBold: [], otherDesignDiffers: true };
        for (const stack of stacks) {
          for (const style of ["450", "500", "italic 400"]) {
            result.asFallback.push((await draw(style + " 36px " + stack)) === (await draw(style + " 36px " + withoutHost(stack))));
          }
          for (const style of ["600", "700", "italic 600"]) {
            result.asBold.push((await draw(style + " 36px " + stack)) === (await draw(style + ' 36px ${JSON.stringify(boldFamily)}')));
          }
          result.otherDesignDiffers &&= (await draw("450 36px " + stack)) !== (await draw('450 36px "Noto Serif CJK KR"'));
        }
        return result;
      })()`);
      expectEqual(drawn, { asFallback: Array(6).fill(true), asBold: Array(6).fill(true), otherDesignDiffers: true }, `the ${page.quick ? "quick" : "main"} page`);
    }
  });

  const refused = [
    assetBase + encodeURIComponent(join(scratch.data, "beside.png")),
    assetBase + encodeURIComponent(`${scratch.media}/../beside.png`),
  ];
  await check("the asset route serves a file under media/ and nothing beside it", async () => {
    expectEqual(await main.evaluate(imageLoad(assetBase + encodeURIComponent(join(scratch.media, "inside.png")))), 240, "inside media/");
    for (const url of refused) expectEqual(await main.evaluate(imageLoad(url)), "refused", url);
  });

  const newName = "e2e 데스크톱";
  await check("a name typed on the onboarding's first step comes back in the sidebar through the engine", async () => {
    await main.evaluate(`(() => { const field = document.querySelector("#ob-name"); field.focus(); field.select(); return true; })()`);
    await main.client.Input.insertText({ text: newName });
    await clickButton(main, "다음");
    await until("the renamed sidebar card", async () => (await main.evaluate(`document.querySelector(".me-name").textContent`)) === newName);
  });

  await check("finishing the onboarding saves the name and onboarded in config.json", async () => {
    await clickButton(main, "나중에 연결");
    await clickButton(main, "시작하기");
    await until("the onboarding closed", async () => (await main.evaluate(`document.querySelector(".onboarding") === null`)));
    const { settings } = await until("config.json", () => {
      const read = readConfig();
      return read.settings?.deviceName === newName && read.settings?.onboarded === true ? read : undefined;
    });
    expectEqual([settings.deviceName, settings.onboarded], [newName, true], "config.json's settings");
  });

  // Each copy changes the history: the page's rows are drawn again, and so laid out anew.
  await check("texts copied on the X server's clipboard come into the main page's history", async () => {
    const copies = ["e2e 첫째 복사", "e2e 둘째 복사\n두 번째 줄", "e2e 셋째 복사"];
    for (const [index, text] of copies.entries()) {
      const file = join(scratch.root, `copy-${index}.txt`);
      writeFileSync(file, text);
      // Stays in the foreground, owning the clipboard until the next copy takes it.
      start("xclip", ["-quiet", "-selection", "clipboard", file], { env: xEnv });
      await until(`the history row of copy ${index + 1}`, () =>
        main.evaluate(`[...document.querySelectorAll(".history .row:not(.transfer)")].some((row) => row.textContent.includes(${JSON.stringify(text.split("\n")[0])}))`),
      );
    }
  });

  await screenshot(main, "main");

  await check("the quick shortcut shows the quick window with its field focused, and Escape hides it", async () => {
    expectEqual(await quick.evaluate("document.visibilityState"), "hidden", "before the shortcut");
    await run("xdotool", ["key", "ctrl+shift+v"], xEnv);
    await until("the quick window shown and its field focused", () =>
      quick.evaluate(`document.visibilityState === "visible" && document.activeElement === document.querySelector(".quick-head input")`),
    );
    await screenshot(quick, "quick");
    await run("xdotool", ["key", "Escape"], xEnv);
    await until("the quick window hidden", async () => (await quick.evaluate("document.visibilityState")) === "hidden");
  });

  await check("no console error and no policy violation in either page", async () => {
    // The refused images are the one expected failure: the engine logs each as a failed load.
    const found = pages.flatMap((page) =>
      page.problems.filter((problem) => typeof problem === "string" || !refused.includes(problem.url)).map((problem) => problem.text ?? problem),
    );
    expectEqual(found, [], "problems");
  });

  // What a page reports without a script calling the console (the engine's own errors, such as a
  // ResizeObserver loop) reaches only the program's log, through Qt's messages.
  await check("no error from either page in the program's log", async () => {
    const lines = readFileSync(join(scratch.data, "logs", "velmoranth.log"), "utf8").split("\n");
    expectEqual(lines.filter(isPageError), [], "errors in logs/velmoranth.log");
  });

  // Last: a second channel on the page's transport takes the page's own place.
  await check("each command of the page's table refuses an empty record, naming the first key the page sends", async () => {
    const table = (await pageCommands(frontendFolder)).filter(([command, keys]) => keys.length > 0 && !optionalArguments.has(command));
    const before = readFileSync(join(scratch.data, "config.json"), "utf8");
    const replies = await main.evaluate(`new Promise((done) => {
      const table = ${JSON.stringify(table)};
      const replies = {};
      new QWebChannel(qt.webChannelTransport, (channel) => {
        const bridge = channel.objects.bridge;
        bridge.reply.connect((id, ok, valueJson) => {
          replies[table[id - 1_000_000][0]] = [ok, JSON.parse(valueJson)];
          if (Object.keys(replies).length === table.length) done(replies);
        });
        table.forEach(([command], index) => bridge.invoke(1_000_000 + index, command, "{}"));
      });
    })`);
    for (const [command, [key]] of table) {
      expectEqual(replies[command], [false, `invalid args \`${key}\` for command \`${command}\`: command ${command} missing required key ${key}`], command);
    }
    expectEqual(readFileSync(join(scratch.data, "config.json"), "utf8"), before, "config.json after the refusals");
  });

  for (const page of pages) await page.client.close();
  expectEqual(app.exitCode, null, "the program is still running");
}

const watchdog = setTimeout(() => {
  log(`not ok - the whole run took over ${wholeRunLimitMs} ms`);
  stopChildren();
  process.exit(1);
}, wholeRunLimitMs);

let failed = false;
try {
  await main();
} catch (error) {
  failed = true;
  log(`not ok - ${error.stack ?? error}`);
} finally {
  clearTimeout(watchdog);
  stopChildren();
  if (scratch) rmSync(scratch.root, { recursive: true, force: true });
}
const failures = results.filter(([, error]) => error !== null).length;
if (failed || failures > 0) {
  for (const child of children) if (child.output) log(`--- ${child.spawnargs[0]} wrote:\n${child.output}`);
}
log(`${results.length - failures} passed, ${failures + (failed ? 1 : 0)} failed`);
process.exit(failed || failures > 0 ? 1 : 0);
