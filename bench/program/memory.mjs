// The real program's main process memory (see program.mjs for its surroundings): its resident size once the
// main window has painted and its onboarding is finished, and after 100 short copies and 100 copies of a
// 100 KB text made on its X clipboard with xclip, each taken by the program before the next. The figure
// after the copies stands beside the one at rest, and beside the 300 MB the main process may take.
//   node memory.mjs <program> <front-end folder>

import { spawn } from "node:child_process";
import { readFileSync } from "node:fs";
import { resolve } from "node:path";

import { mainPage, paintTimes, runToEnd, sleep, startDesktop, until } from "./program.mjs";

const [program, frontendFolder] = process.argv.slice(2, 4).map((path) => resolve(path));
const limitMb = 300;
const copyCount = 100;
const largeCopyBytes = 100_000;

const residentMb = (pid) => Number(/VmRSS:\s+(\d+)/.exec(readFileSync(`/proc/${pid}/status`, "utf8"))[1]) / 1024;

function copy(text, env) {
  return new Promise((done, fail) => {
    const xclip = spawn("xclip", ["-selection", "clipboard", "-i"], { env, stdio: ["pipe", "ignore", "ignore"] });
    xclip.on("error", fail);
    xclip.on("exit", (code) => (code === 0 ? done() : fail(new Error(`xclip exited with ${code}`))));
    xclip.stdin.end(text);
  });
}

async function main() {
  const desktop = await startDesktop(frontendFolder);
  try {
    const app = await desktop.launch(program);
    await paintTimes(app, mainPage);
    const page = await app.page(mainPage);
    for (const label of ["다음", "나중에 연결", "시작하기"]) {
      await until(`the button ${label}`, () =>
        page.evaluate(`(() => { const b = [...document.querySelectorAll("button")].find((b) => b.textContent.trim() === ${JSON.stringify(label)}); b?.click(); return !!b; })()`),
      );
    }
    await until("the onboarding closed", () => page.evaluate(`document.querySelector(".onboarding") === null`));
    await sleep(5_000);
    const rest = residentMb(app.child.pid);

    const texts = [];
    for (let i = 0; i < copyCount; ++i) texts.push(`short copy ${i}`);
    for (let i = 0; i < copyCount; ++i) texts.push(`${i} `.padEnd(largeCopyBytes, "clipboard "));
    for (const text of texts) {
      await copy(text, desktop.xEnv);
      // The watcher looks every 40 ms; the next copy waits until this one is surely taken.
      await sleep(150);
    }
    await sleep(5_000);
    const after = residentMb(app.child.pid);
    await page.client.close();

    console.log(`main process at rest                 ${rest.toFixed(1).padStart(7)} MB`);
    console.log(`after ${copyCount} short and ${copyCount} x 100 KB copies ${after.toFixed(1).padStart(7)} MB   limit ${limitMb} MB   ratio ${(after / limitMb).toFixed(2)}   ${(after / rest).toFixed(2)} x at rest`);
  } finally {
    desktop.stop();
  }
}

runToEnd(main);
