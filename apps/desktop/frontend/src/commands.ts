// The page's road to the application's own commands and to the framework commands it calls itself. Each
// method sends one argument record with exactly the keys listed, in the order of its parameters.

import { invoke, windowLabel } from "./bridge";
import type { AppRef, Diagnostics, QuickPreset, Settings, Snapshot, UpdateInfo } from "./types";

export const commands = {
  updateSettings: (settings: Settings) => invoke<null>("update_settings", { settings }),
  setPaused: (paused: boolean) => invoke<null>("set_paused", { paused }),
  setPausedFor: (minutes: 5 | 30 | 60 | null) => invoke<null>("set_paused_for", { minutes }),
  setPeerAutoSend: (deviceId: string, on: boolean) => invoke<null>("set_peer_auto_send", { deviceId, on }),
  runningApps: () => invoke<AppRef[]>("running_apps"),
  quickPresets: () => invoke<QuickPreset[]>("quick_presets"),
  pastePermission: (prompt: boolean) => invoke<boolean>("paste_permission", { prompt }),
  pair: (deviceId: string) => invoke<null>("pair", { deviceId }),
  cancelPair: () => invoke<null>("cancel_pair"),
  respondPair: (requestId: string, accept: boolean) => invoke<null>("respond_pair", { requestId, accept }),
  unpair: (deviceId: string) => invoke<null>("unpair", { deviceId }),
  connectAddress: (address: string) => invoke<unknown>("connect_address", { address }),
  copyItem: (id: string) => invoke<null>("copy_item", { id }),
  sendItem: (id: string) => invoke<null>("send_item", { id }),
  deleteItem: (id: string) => invoke<null>("delete_item", { id }),
  clearHistory: () => invoke<null>("clear_history"),
  fullText: (id: string) => invoke<string | null>("full_text", { id }),
  sendClipboard: () => invoke<null>("send_clipboard"),
  sendFiles: (paths: string[]) => invoke<null>("send_files", { paths }),
  cancelTransfer: (id: string) => invoke<null>("cancel_transfer", { id }),
  setPinned: (id: string, pinned: boolean) => invoke<null>("set_pinned", { id, pinned }),
  copyPlain: (id: string) => invoke<null>("copy_history_plain", { id }),
  diagnostics: () => invoke<Diagnostics>("diagnostics"),
  checkUpdate: () => invoke<UpdateInfo | null>("check_update"),
  installUpdate: () => invoke<null>("install_update"),
  recentLogs: (lines: number) => invoke<string[]>("recent_logs", { lines }),
  exportLogs: (path: string) => invoke<null>("export_logs", { path }),
  openItem: (id: string) => invoke<null>("open_item", { id }),
  revealItem: (id: string) => invoke<null>("reveal_item", { id }),
  openDownloads: () => invoke<null>("open_downloads"),
  snapshot: () => invoke<Snapshot>("snapshot"),
  // The number of the showing the hide is meant for, as "quick-open" gave it; null hides whichever is shown.
  // A hide for a loss of focus says so: the host keeps the window when the focus has come back since.
  quickHide: (showing: number | null, focusLost = false) =>
    invoke<null>("quick_hide", focusLost ? { showing, focusLost } : { showing }),
  quickPaste: (id: string, paste: boolean, plain: boolean) => invoke<boolean>("quick_paste", { id, paste, plain }),
};

export interface SaveFilter {
  name: string;
  extensions: string[];
}

export const framework = {
  autostartIsEnabled: () => invoke<boolean>("plugin:autostart|is_enabled"),
  autostartEnable: () => invoke<null>("plugin:autostart|enable"),
  autostartDisable: () => invoke<null>("plugin:autostart|disable"),
  appVersion: () => invoke<string>("plugin:app|version"),
  // Null when cancelled, else one path or a list of paths.
  openDialog: (directory: boolean) =>
    invoke<string | string[] | null>("plugin:dialog|open", { options: { multiple: true, directory } }),
  saveDialog: (defaultPath: string, filters: SaveFilter[]) =>
    invoke<string | null>("plugin:dialog|save", { options: { defaultPath, filters } }),
  // Null follows the system.
  setWindowTheme: (value: "light" | "dark" | null) =>
    invoke<null>("plugin:window|set_theme", { label: windowLabel, value }),
};
