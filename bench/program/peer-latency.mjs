// The real program's copy to a paired device as a user feels it: two programs, A in the script's network
// namespace and B in the second one that run.sh joins to it, each on an X server, a window manager and a
// fresh profile of its own (see program.mjs), paired through their pages as a user pairs them. Each copy is
// xclip taking A's clipboard; it has arrived when B's program takes B's clipboard with what it received. Both
// moments are the X servers' notices of a new clipboard owner, stamped on the monotonic clock, which both
// namespaces share, by clipboard_owner_stamps (built with the benchmarks) on each display. Distinct pictures
// shaped like screenshots, 1920 × 1080 PNGs of about 1 MB, are measured beside distinct texts in the same run,
// in one shuffled order, each copy once the one before has reached B and after a random gap of up to 300 ms.
// Printed: p50 and p99 of both, the ratio of pictures over texts, and the pictures against their goal.
//   node peer-latency.mjs <second namespace> <program> <front-end folder> [pictures] [texts]

import { mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { dirname, join, resolve } from "node:path";

import { mainPage, runToEnd, sleep, startDesktop, until } from "./program.mjs";
import { screenshotLikePng } from "./screenshot-png.mjs";

const [secondNamespace, programArgument, frontendArgument, picturesArgument = "60", textsArgument = "40"] = process.argv.slice(2);
const program = resolve(programArgument);
const frontendFolder = resolve(frontendArgument);
const pictureCount = Math.max(1, Number(picturesArgument));
const textCount = Math.max(1, Number(textsArgument));
// Built in the same build tree as the program.
const ownerStamps = join(dirname(program), "../../bench/clipboard_owner_stamps");
const secondAddress = "10.231.0.2";
const goal = { p50: 70, p99: 150 };
const gapMs = 300;
// Generous for a copy on a busy machine; reaching it means the copy was lost.
const copyLimitMs = 30_000;

// The same rank as bench/peer_latency.cpp's: the value at fraction × (n − 1), rounded.
function percentile(values, fraction) {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.round(fraction * (sorted.length - 1))];
}

const buttonClick = (label) =>
  `(() => { const b = [...document.querySelectorAll("button")].find((b) => b.textContent.trim() === ${JSON.stringify(label)} && !b.disabled); b?.click(); return !!b; })()`;

// The onboarding finished as a new user does, naming the device `name` on its first step.
async function onboard(page, name) {
  await until("the onboarding's name field", () => page.evaluate(`(() => { const field = document.querySelector("#ob-name"); field.focus(); field.select(); return true; })()`));
  await page.client.Input.insertText({ text: name });
  for (const label of ["다음", "나중에 연결", "시작하기"]) await until(`the button ${label}`, () => page.evaluate(buttonClick(label)));
  await until("the onboarding closed", () => page.evaluate(`document.querySelector(".onboarding") === null`));
  await until(`the sidebar named ${name}`, async () => (await page.evaluate(`document.querySelector(".me-name")?.textContent`)) === name);
}

// The sidebar's row of the device named `name`, as an expression that is null while there is none.
const deviceRow = (name) => `[...document.querySelectorAll(".device")].find((row) => row.querySelector(".device-name")?.textContent === ${JSON.stringify(name)}) ?? null`;

// The six digits the pairing dialog shows.
const shownCode = `document.querySelector(".code-boxes")?.getAttribute("aria-label") ?? null`;

// A asks to pair with B from its nearby list; once both dialogs show the same code, B accepts. Done when each
// lists the other among its paired devices (a row with a menu, not a pairing button) and online.
async function pair(a, aName, b, bName) {
  await until(`${bName} among A's nearby devices`, () =>
    a.evaluate(`(() => { const button = (${deviceRow(bName)})?.querySelector("button.btn.tint"); if (!button || button.disabled) return false; button.click(); return true; })()`),
  );
  const code = await until("the code on B", () => b.evaluate(shownCode));
  const codeOnA = await until("the code on A", () => a.evaluate(shownCode));
  if (codeOnA !== code) throw new Error(`the two dialogs show different codes: ${codeOnA} on A, ${code} on B`);
  await until("B's accept button", () => b.evaluate(buttonClick("수락")));
  const pairedOnline = (name) => `(() => { const row = ${deviceRow(name)}; return !!row && !!row.querySelector(".device-actions") && !!row.querySelector(".dot.on"); })()`;
  await until("B paired and online on A", () => a.evaluate(pairedOnline(bName)));
  await until("A paired and online on B", () => b.evaluate(pairedOnline(aName)));
}

// clipboard_owner_stamps on the desktop: the stamps in microseconds, in order, as they come.
async function watchOwners(desktop, what) {
  const watcher = desktop.start(ownerStamps, [], { stdio: ["ignore", "pipe", "inherit"] });
  const stamps = [];
  let watching = false;
  let rest = "";
  watcher.stdout.on("data", (chunk) => {
    const lines = (rest + chunk.toString()).split("\n");
    rest = lines.pop();
    for (const line of lines) {
      if (line === "watching") watching = true;
      else stamps.push(Number(line.split(" ")[0]));
    }
  });
  await until(`the clipboard owner stamps on ${what}`, () => watching);
  return stamps;
}

// The copies in a random order: each text and picture as a file for xclip, with what B must then offer.
function makeCopies(folder) {
  const copies = [];
  for (let i = 0; i < textCount; ++i) {
    const bytes = Buffer.from(`latency probe ${i}`);
    copies.push({ kind: "texts", target: "UTF8_STRING", bytes });
  }
  for (let i = 0; i < pictureCount; ++i) copies.push({ kind: "pictures", target: "image/png", bytes: screenshotLikePng() });
  copies.forEach((copy, i) => {
    copy.file = join(folder, `copy-${i}`);
    writeFileSync(copy.file, copy.bytes);
  });
  for (let i = copies.length - 1; i > 0; --i) {
    const j = Math.floor(Math.random() * (i + 1));
    [copies[i], copies[j]] = [copies[j], copies[i]];
  }
  return copies;
}

// One copy on A, timed from xclip's ownership of A's clipboard to B's program's ownership of B's. B's
// clipboard must then offer the same bytes, and neither clipboard may change owner again until the gap
// before the next copy is over.
async function copyOnce(copy, desktops, stamps) {
  const [aBefore, bBefore] = [stamps.a.length, stamps.b.length];
  desktops.a.start("xclip", ["-quiet", "-selection", "clipboard", "-t", copy.target, "-i", copy.file]);
  await until("the copy on B", () => stamps.a.length > aBefore && stamps.b.length > bBefore, copyLimitMs);
  const offered = await desktops.b.run("xclip", ["-o", "-selection", "clipboard", "-t", copy.target], { encoding: "buffer" });
  if (!offered.equals(copy.bytes)) throw new Error(`B's clipboard offers other ${copy.kind} than A's copy (${offered.length} bytes for ${copy.bytes.length})`);
  await sleep(Math.random() * gapMs);
  if (stamps.a.length !== aBefore + 1 || stamps.b.length !== bBefore + 1) throw new Error("a clipboard changed owner more than once for one copy");
  return (stamps.b[bBefore] - stamps.a[aBefore]) / 1000;
}

function report(what, times) {
  console.log(`${what.padEnd(48)} p50 ${percentile(times, 0.5).toFixed(2).padStart(7)} ms   p99 ${percentile(times, 0.99).toFixed(2).padStart(7)} ms`);
}

async function main() {
  const folder = mkdtempSync(join(tmpdir(), "vmlatency-"));
  const desktops = {};
  try {
    const copies = makeCopies(folder);
    desktops.a = await startDesktop(frontendFolder);
    desktops.b = await startDesktop(frontendFolder, { namespace: secondNamespace, debugAddress: secondAddress });
    const [appA, appB] = [await desktops.a.launch(program), await desktops.b.launch(program)];
    const a = await until("A's main page", () => appA.page(mainPage));
    const b = await until("B's main page", () => appB.page(mainPage));
    await Promise.all([onboard(a, "Latency A"), onboard(b, "Latency B")]);
    await pair(a, "Latency A", b, "Latency B");
    await Promise.all([a.client.close(), b.client.close()]);
    const stamps = { a: await watchOwners(desktops.a, "A"), b: await watchOwners(desktops.b, "B") };

    const times = { texts: [], pictures: [] };
    for (const copy of copies) times[copy.kind].push(await copyOnce(copy, desktops, stamps));

    const pictureKb = copies.filter((copy) => copy.kind === "pictures").reduce((sum, copy) => sum + copy.bytes.length, 0) / pictureCount / 1024;
    console.log("copy on A's X clipboard to B's program owning B's, between two programs in two network namespaces:");
    report(`distinct texts, ${textCount} copies`, times.texts);
    report(`1920 × 1080 PNG pictures of ${pictureKb.toFixed(0)} KB, ${pictureCount} copies`, times.pictures);
    const ratio = (fraction) => (percentile(times.pictures, fraction) / percentile(times.texts, fraction)).toFixed(2);
    console.log(`${"pictures ÷ texts".padEnd(48)} p50 ${ratio(0.5).padStart(7)}      p99 ${ratio(0.99).padStart(7)}`);
    const ofGoal = (fraction, limit) => (percentile(times.pictures, fraction) / limit).toFixed(2);
    console.log(`goal: pictures p50 ≤ ${goal.p50} ms (${ofGoal(0.5, goal.p50)} of it), p99 ≤ ${goal.p99} ms (${ofGoal(0.99, goal.p99)} of it)`);
  } finally {
    desktops.b?.stop();
    desktops.a?.stop();
    rmSync(folder, { recursive: true, force: true });
  }
}

runToEnd(main);
