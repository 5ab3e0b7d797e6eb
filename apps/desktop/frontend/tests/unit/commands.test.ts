// @vitest-environment node
import { beforeEach, describe, expect, it, vi } from "vitest";

const invoke = vi.fn((..._args: unknown[]) => Promise.resolve(null));
vi.mock("../../src/bridge", () => ({ invoke, windowLabel: "main" }));

const { commands, framework } = await import("../../src/commands");

const settings = JSON.parse(
  (await import("node:fs")).readFileSync(`${import.meta.dirname}/../fixtures/snapshot-full.json`, "utf8"),
).settings;

describe("the command table", () => {
  beforeEach(() => invoke.mockClear());

  // Each method, its arguments, and exactly what crosses the bridge.
  const table: Array<[string, () => Promise<unknown>, string, Record<string, unknown>]> = [
    ["updateSettings", () => commands.updateSettings(settings), "update_settings", { settings }],
    ["setPaused", () => commands.setPaused(false), "set_paused", { paused: false }],
    ["setPausedFor", () => commands.setPausedFor(30), "set_paused_for", { minutes: 30 }],
    ["setPausedFor until resumed", () => commands.setPausedFor(null), "set_paused_for", { minutes: null }],
    ["setPeerAutoSend", () => commands.setPeerAutoSend("d1", true), "set_peer_auto_send", { deviceId: "d1", on: true }],
    ["runningApps", () => commands.runningApps(), "running_apps", {}],
    ["quickPresets", () => commands.quickPresets(), "quick_presets", {}],
    ["pastePermission", () => commands.pastePermission(false), "paste_permission", { prompt: false }],
    ["pair", () => commands.pair("d1"), "pair", { deviceId: "d1" }],
    ["cancelPair", () => commands.cancelPair(), "cancel_pair", {}],
    ["respondPair", () => commands.respondPair("r1", true), "respond_pair", { requestId: "r1", accept: true }],
    ["unpair", () => commands.unpair("d1"), "unpair", { deviceId: "d1" }],
    ["connectAddress", () => commands.connectAddress("192.168.0.10"), "connect_address", { address: "192.168.0.10" }],
    ["copyItem", () => commands.copyItem("e1"), "copy_item", { id: "e1" }],
    ["sendItem", () => commands.sendItem("e1"), "send_item", { id: "e1" }],
    ["deleteItem", () => commands.deleteItem("e1"), "delete_item", { id: "e1" }],
    ["clearHistory", () => commands.clearHistory(), "clear_history", {}],
    ["fullText", () => commands.fullText("e1"), "full_text", { id: "e1" }],
    ["sendClipboard", () => commands.sendClipboard(), "send_clipboard", {}],
    ["sendFiles", () => commands.sendFiles(["/a", "/b c"]), "send_files", { paths: ["/a", "/b c"] }],
    ["cancelTransfer", () => commands.cancelTransfer("t1"), "cancel_transfer", { id: "t1" }],
    ["setPinned", () => commands.setPinned("e1", true), "set_pinned", { id: "e1", pinned: true }],
    ["copyPlain", () => commands.copyPlain("e1"), "copy_history_plain", { id: "e1" }],
    ["diagnostics", () => commands.diagnostics(), "diagnostics", {}],
    ["checkUpdate", () => commands.checkUpdate(), "check_update", {}],
    ["installUpdate", () => commands.installUpdate(), "install_update", {}],
    ["recentLogs", () => commands.recentLogs(300), "recent_logs", { lines: 300 }],
    ["exportLogs", () => commands.exportLogs("/tmp/log.txt"), "export_logs", { path: "/tmp/log.txt" }],
    ["openItem", () => commands.openItem("e1"), "open_item", { id: "e1" }],
    ["revealItem", () => commands.revealItem("e1"), "reveal_item", { id: "e1" }],
    ["openDownloads", () => commands.openDownloads(), "open_downloads", {}],
    ["snapshot", () => commands.snapshot(), "snapshot", {}],
    ["quickHide", () => commands.quickHide(3), "quick_hide", { showing: 3 }],
    ["quickHide of no known showing", () => commands.quickHide(null), "quick_hide", { showing: null }],
    ["quickHide for a loss of focus", () => commands.quickHide(5, true), "quick_hide", { showing: 5, focusLost: true }],
    ["quickPaste", () => commands.quickPaste("e1", true, false), "quick_paste", { id: "e1", paste: true, plain: false }],
    ["autostartIsEnabled", () => framework.autostartIsEnabled(), "plugin:autostart|is_enabled", {}],
    ["autostartEnable", () => framework.autostartEnable(), "plugin:autostart|enable", {}],
    ["autostartDisable", () => framework.autostartDisable(), "plugin:autostart|disable", {}],
    ["appVersion", () => framework.appVersion(), "plugin:app|version", {}],
    ["openDialog", () => framework.openDialog(true), "plugin:dialog|open", { options: { multiple: true, directory: true } }],
    [
      "saveDialog",
      () => framework.saveDialog("velmoranth-log-2026-03-14.txt", [{ name: "텍스트", extensions: ["txt"] }]),
      "plugin:dialog|save",
      { options: { defaultPath: "velmoranth-log-2026-03-14.txt", filters: [{ name: "텍스트", extensions: ["txt"] }] } },
    ],
    ["setWindowTheme", () => framework.setWindowTheme(null), "plugin:window|set_theme", { label: "main", value: null }],
  ];

  it.each(table)("%s", async (_, call, command, args) => {
    await call();
    expect(invoke).toHaveBeenCalledTimes(1);
    const [sentCommand, sentArgs] = invoke.mock.calls[0];
    expect(sentCommand).toBe(command);
    // Exactly these keys, in this order, whatever the method does not send is absent rather than undefined.
    expect(JSON.stringify(sentArgs ?? {})).toBe(JSON.stringify(args));
  });

  it("covers all 33 application commands", () => {
    const own = new Set(table.map(([, , command]) => command).filter((command) => !command.startsWith("plugin:")));
    expect(own.size).toBe(33);
  });
});
