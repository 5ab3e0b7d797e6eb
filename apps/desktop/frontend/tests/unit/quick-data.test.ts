// @vitest-environment node
import { readFileSync } from "node:fs";
import { beforeEach, describe, expect, it, vi } from "vitest";

import type { Snapshot } from "../../src/types";
import type { QuickData } from "../../src/views/quick/quick-data";

interface Call {
  command: string;
  args: unknown;
  resolve: (value: unknown) => void;
  reject: (reason: unknown) => void;
}

const pending: Call[] = [];
vi.mock("../../src/bridge", () => ({
  windowLabel: "quick",
  invoke: (command: string, args: unknown = {}) => new Promise((resolve, reject) => pending.push({ command, args, resolve, reject })),
}));

const { loadQuickData } = await import("../../src/views/quick/quick-data");

const snapshot = JSON.parse(readFileSync(`${import.meta.dirname}/../fixtures/snapshot-full.json`, "utf8")) as Snapshot;
const presets = [
  { id: "ctrl+shift+v", label: "Ctrl+Shift+V" },
  { id: "ctrl+alt+v", label: "Ctrl+Alt+V" },
];

// Lets every settled promise run its continuations.
const settle = () => new Promise((done) => setTimeout(done, 0));

function nextCall(command: string): Call {
  const index = pending.findIndex((call) => call.command === command);
  if (index < 0) throw new Error(`no pending ${command}; pending: ${pending.map((call) => call.command).join(", ")}`);
  return pending.splice(index, 1)[0];
}

function startLoad() {
  const applied: Array<Partial<QuickData>> = [];
  const done = loadQuickData((change) => applied.push(change));
  const merged = () => Object.assign({}, ...applied) as Partial<QuickData>;
  return { applied, merged, done };
}

beforeEach(() => {
  pending.length = 0;
});

describe("loadQuickData", () => {
  it("makes its three calls strictly one after the other and applies each reply", async () => {
    const load = startLoad();
    expect(pending.map((call) => [call.command, call.args])).toEqual([["snapshot", {}]]);
    nextCall("snapshot").resolve(snapshot);
    await settle();
    expect(load.merged()).toEqual({ entries: snapshot.history, autoPaste: false, theme: "dark" });
    expect(pending.map((call) => [call.command, call.args])).toEqual([["quick_presets", {}]]);
    nextCall("quick_presets").resolve(presets);
    await settle();
    expect(load.merged().shortcutLabel).toBe("Ctrl+Alt+V");
    expect(pending.map((call) => [call.command, call.args])).toEqual([["paste_permission", { prompt: false }]]);
    nextCall("paste_permission").resolve(false);
    await load.done;
    expect(load.merged()).toEqual({ entries: snapshot.history, autoPaste: false, theme: "dark", shortcutLabel: "Ctrl+Alt+V", pasteAllowed: false });
  });

  it("keeps the list when the snapshot reply has none", async () => {
    const load = startLoad();
    nextCall("snapshot").resolve({ ...snapshot, history: null });
    await settle();
    expect(load.merged()).toEqual({ autoPaste: false, theme: "dark" });
  });

  it.each<[string, string, string[]]>([
    ["the snapshot", "snapshot", []],
    ["the presets", "quick_presets", ["autoPaste", "entries", "theme"]],
    ["the permission", "paste_permission", ["autoPaste", "entries", "shortcutLabel", "theme"]],
  ])("stops quietly at a rejection of %s, keeping what earlier steps set", async (_, failing, kept) => {
    const load = startLoad();
    const answers: Record<string, unknown> = { snapshot, quick_presets: presets, paste_permission: true };
    for (const command of ["snapshot", "quick_presets", "paste_permission"]) {
      if (command === failing) {
        nextCall(command).reject("엔진이 멈췄습니다");
        break;
      }
      nextCall(command).resolve(answers[command]);
      await settle();
    }
    await expect(load.done).resolves.toBeUndefined();
    expect(Object.keys(load.merged()).sort()).toEqual(kept);
    expect(pending).toEqual([]);
  });

  it("lets the last arriving reply of each kind win when loads overlap", async () => {
    const view: Partial<QuickData> = {};
    const apply = (change: Partial<QuickData>) => Object.assign(view, change);
    const first = loadQuickData(apply);
    const second = loadQuickData(apply);
    const [firstSnapshot, secondSnapshot] = [nextCall("snapshot"), nextCall("snapshot")];
    secondSnapshot.resolve({ ...snapshot, settings: { ...snapshot.settings, theme: "light", quickShortcut: "" } });
    await settle();
    firstSnapshot.resolve(snapshot);
    await settle();
    expect(view.theme).toBe("dark");
    // Each load names the shortcut from its own snapshot; the second's presets arrive last.
    const [secondPresets, firstPresets] = [nextCall("quick_presets"), nextCall("quick_presets")];
    firstPresets.resolve(presets);
    await settle();
    expect(view.shortcutLabel).toBe("Ctrl+Alt+V");
    secondPresets.resolve(presets);
    await settle();
    expect(view.shortcutLabel).toBe("Ctrl+Shift+V");
    nextCall("paste_permission").resolve(true);
    nextCall("paste_permission").resolve(false);
    await Promise.all([first, second]);
    expect(view.pasteAllowed).toBe(false);
  });
});
