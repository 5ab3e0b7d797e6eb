// The records the page receives from the host, as the snapshot JSON writes them.

export type ClipKind = "text" | "image" | "file";

export interface AppRef {
  id: string;
  name: string;
}

export interface Settings {
  deviceName: string;
  autoSend: boolean;
  autoReceive: boolean;
  syncImages: boolean;
  syncFiles: boolean;
  maxAutoFileMb: number;
  historyLimit: number;
  expireSensitive: boolean;
  excludedApps: AppRef[];
  quickShortcut: string;
  quickAutoPaste: boolean;
  onboarded: boolean;
  cleanLinks: boolean;
  theme: string;
}

export interface Me {
  id: string;
  name: string;
  platform: string;
  port: number;
  addresses: string[];
  downloadDir: string;
}

export interface Device {
  id: string;
  name: string;
  platform: string;
  os: string | null;
  address: string | null;
  port: number;
  paired: boolean;
  online: boolean;
  lastError: string | null;
  autoSend: boolean;
  pending: number;
}

export interface HistoryEntry {
  id: string;
  kind: ClipKind;
  text?: string;
  name?: string;
  mime?: string;
  path?: string;
  thumb?: string;
  width?: number;
  height?: number;
  size: number;
  hash: string;
  ts: number;
  sourceId: string | null;
  sourceName: string;
  sourcePlatform: string;
  owned: boolean;
  sensitive?: true;
  rich?: string;
  pinned?: true;
  // A file copied here that stayed here, over the size limit of automatic sending.
  overAutoLimit?: true;
}

export interface DeviceIdentity {
  id: string;
  name: string;
  platform: string;
  port: number;
  os?: string;
}

export interface PairRequest {
  requestId: string;
  device: DeviceIdentity;
  address: string;
  code: string;
}

export interface OutgoingPair {
  deviceId: string;
  deviceName: string;
  code: string | null;
  status: "connecting" | "waiting" | "failed";
  message: string | null;
}

export interface Transfer {
  id: string;
  name: string;
  deviceName: string;
  direction: "send" | "receive";
  done: number;
  total: number;
}

export interface Snapshot {
  me: Me;
  settings: Settings;
  paused: boolean;
  pausedUntil: number | null;
  devices: Device[];
  // Absent (or null) in a push whose history did not change.
  history?: HistoryEntry[] | null;
  historyRev: number;
  incoming: PairRequest[];
  outgoing: OutgoingPair | null;
  transfers: Transfer[];
}

export interface QuickPreset {
  id: string;
  label: string;
}

export interface UpdateInfo {
  version: string;
  current: string;
  notes: string | null;
}

// The connection report of the diagnostics command; every key is written, an unknown value as null.
export interface InterfaceAddress {
  ip: string;
  prefix: number;
}

export interface DiagnosticPeer {
  id: string;
  name: string;
  platform: string;
  address: string | null;
  seen: boolean;
  lastSeenSecs: number | null;
  // Set only when the probe reached the device itself.
  rttMs: number | null;
  probeError: string | null;
  lastError: string | null;
  pending: number;
  caps: string[];
}

export interface DiagnosticHint {
  // "error", "warn" or "ok"
  level: string;
  text: string;
}

export interface Diagnostics {
  version: string;
  platform: string;
  os: string | null;
  deviceName: string;
  port: number;
  listening: boolean;
  addresses: InterfaceAddress[];
  mdns: boolean;
  beacon: boolean;
  seenNearby: number;
  peers: DiagnosticPeer[];
  hints: DiagnosticHint[];
}
