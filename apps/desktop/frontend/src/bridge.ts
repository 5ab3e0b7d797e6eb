// The only module that touches the host. Before any page script runs, the host installs the web channel
// transport (`qt.webChannelTransport`, `QWebChannel`), `window.__velmoranth` = {label, assetBase} and the
// event receiver `window.__velmoranthEvents`. The channel object "bridge" takes `invoke(id, command,
// argsJson)` and answers through its signals: `reply` for calls, `drag` and `focus` for this page's window;
// its property `composited` tells whether a compositing manager draws the window.
// Events, broadcast to every page, come through the receiver.

import type { HangulFace } from "./fonts";
import { texts } from "./texts";

interface HostInfo {
  label: string;
  assetBase: string;
  fontFamilies: string[] | null;
  hangulFace: HangulFace | null;
}

interface Signal<Args extends unknown[]> {
  connect(handler: (...args: Args) => void): void;
}

interface ChannelBridge {
  invoke(id: number, command: string, argsJson: string): void;
  reply: Signal<[number, boolean, string]>;
  drag: Signal<[string, string]>;
  focus: Signal<[boolean]>;
  composited?: boolean;
  compositedChanged?: Signal<[boolean]>;
}

type ChannelConstructor = new (
  transport: unknown,
  ready: (channel: { objects: Record<string, ChannelBridge | undefined> }) => void,
) => unknown;

interface EventReceiver {
  connect(handler: (name: string, payloadJson: string) => void): void;
}

interface HostWindow {
  __velmoranth?: Partial<Omit<HostInfo, "fontFamilies" | "hangulFace">> & { fontFamilies?: unknown; hangulFace?: unknown };
  __velmoranthEvents?: EventReceiver;
  qt?: { webChannelTransport?: unknown };
  QWebChannel?: ChannelConstructor;
}

export type DragKind = "enter" | "over" | "drop" | "leave";

interface PendingCall {
  resolve: (value: unknown) => void;
  reject: (reason: unknown) => void;
}

const hostWindow = window as unknown as HostWindow;
const host = readHostInfo();

// Read once, synchronously, when the script loads; null outside the application.
export const windowLabel: string | null = host?.label ?? null;
// The font families installed on the host's system; null when it does not say.
export const installedFontFamilies: string[] | null = host?.fontFamilies ?? null;
// The face the host's engine falls back to for Hangul syllables; null when it does not say.
export const hangulFallbackFace: HangulFace | null = host?.hangulFace ?? null;

// The asset protocol's URL of a local file: the path is one percent-encoded segment after the base.
export function assetUrl(path: string): string {
  return (host?.assetBase ?? "") + encodeURIComponent(path);
}

let nextId = 1;
let channel: ChannelBridge | null = null;
let unavailable = false;
const queued: Array<[number, string, string]> = [];
const pending = new Map<number, PendingCall>();
const eventListeners = new Map<string, Set<(payload: unknown) => void>>();
const dragListeners = new Set<(kind: DragKind, paths: string[]) => void>();
const focusListeners = new Set<(focused: boolean) => void>();
const compositedListeners = new Set<(composited: boolean) => void>();
// Until the host says otherwise, as outside the application.
let composited = true;

connectChannel();
document.addEventListener("mousedown", startDragFromRegion);

// Calls a host command with one argument record; resolves with its JSON reply, rejects with its error text.
export function invoke<T = unknown>(command: string, args: Record<string, unknown> = {}): Promise<T> {
  if (unavailable) return Promise.reject(texts.frame.noHost);
  const id = nextId++;
  const argsJson = JSON.stringify(args);
  return new Promise<T>((resolve, reject) => {
    pending.set(id, { resolve: resolve as (value: unknown) => void, reject });
    if (channel) {
      channel.invoke(id, command, argsJson);
    } else {
      queued.push([id, command, argsJson]);
    }
  });
}

// Subscribes to a host event by name; the returned function removes the subscription. Nothing crosses the
// bridge: every page receives every event and dispatches it here.
export function listen<T = unknown>(name: string, handler: (payload: T) => void): () => void {
  let handlers = eventListeners.get(name);
  if (!handlers) {
    handlers = new Set();
    eventListeners.set(name, handlers);
  }
  const entry = handler as (payload: unknown) => void;
  handlers.add(entry);
  return () => handlers.delete(entry);
}

// Files dragged over this window: enter, over and drop carry local paths, leave none.
export function onDrag(handler: (kind: DragKind, paths: string[]) => void): () => void {
  dragListeners.add(handler);
  return () => dragListeners.delete(handler);
}

export function onFocusChange(handler: (focused: boolean) => void): () => void {
  focusListeners.add(handler);
  return () => focusListeners.delete(handler);
}

// Whether a compositing manager draws this window, now and at every change; without one, nothing shows
// through what the page leaves transparent. The handler is called at once with what is known.
export function onCompositedChange(handler: (composited: boolean) => void): () => void {
  compositedListeners.add(handler);
  handler(composited);
  return () => compositedListeners.delete(handler);
}

function setComposited(value: boolean) {
  if (value === composited) return;
  composited = value;
  compositedListeners.forEach((handler) => handler(value));
}

function readHostInfo(): HostInfo | null {
  const info = hostWindow.__velmoranth;
  if (!info || typeof info.label !== "string" || typeof info.assetBase !== "string") return null;
  const families = Array.isArray(info.fontFamilies)
    ? info.fontFamilies.filter((name): name is string => typeof name === "string")
    : null;
  const hangulFace = readHangulFace(info.hangulFace);
  return { label: info.label, assetBase: info.assetBase, fontFamilies: families, hangulFace };
}

function readHangulFace(value: unknown): HangulFace | null {
  if (typeof value !== "object" || value === null) return null;
  const { name, boldName, beforeSansSerif } = value as Record<string, unknown>;
  if (typeof name !== "string" || name === "") return null;
  return {
    name,
    boldName: typeof boldName === "string" && boldName !== "" ? boldName : null,
    beforeSansSerif: beforeSansSerif === true,
  };
}

function connectChannel() {
  const transport = hostWindow.qt?.webChannelTransport;
  const Channel = hostWindow.QWebChannel;
  const events = hostWindow.__velmoranthEvents;
  if (!host || !transport || typeof Channel !== "function" || typeof events?.connect !== "function") {
    unavailable = true;
    return;
  }
  events.connect(dispatchEvent);
  try {
    new Channel(transport, (ready) => {
      const bridge = ready.objects.bridge;
      if (!bridge) {
        giveUp();
        return;
      }
      bridge.reply.connect(settleCall);
      bridge.drag.connect(dispatchDrag);
      bridge.focus.connect((focused) => focusListeners.forEach((handler) => handler(Boolean(focused))));
      bridge.compositedChanged?.connect((value) => setComposited(value !== false));
      setComposited(bridge.composited !== false);
      channel = bridge;
      for (const [id, command, argsJson] of queued.splice(0)) bridge.invoke(id, command, argsJson);
    });
  } catch (error) {
    console.warn(`no channel to the host: ${String(error)}`);
    giveUp();
  }
}

function giveUp() {
  unavailable = true;
  queued.length = 0;
  for (const call of pending.values()) call.reject(texts.frame.noHost);
  pending.clear();
}

function parseJson(text: string): { ok: true; value: unknown } | { ok: false } {
  try {
    return { ok: true, value: JSON.parse(text) };
  } catch {
    return { ok: false };
  }
}

function settleCall(id: number, ok: boolean, valueJson: string) {
  const call = pending.get(id);
  if (!call) return;
  pending.delete(id);
  const parsed = parseJson(valueJson);
  if (!parsed.ok) {
    console.warn(`reply to call ${id} is not JSON`);
    call.reject(texts.frame.badReply);
    return;
  }
  if (ok) {
    call.resolve(parsed.value);
  } else {
    call.reject(parsed.value);
  }
}

function dispatchEvent(name: string, payloadJson: string) {
  const handlers = eventListeners.get(name);
  if (!handlers || handlers.size === 0) return;
  const parsed = parseJson(payloadJson);
  if (!parsed.ok) {
    console.warn(`event "${name}" dropped: its payload is not JSON`);
    return;
  }
  for (const handler of [...handlers]) handler(parsed.value);
}

function dispatchDrag(kind: string, pathsJson: string) {
  if (kind !== "enter" && kind !== "over" && kind !== "drop" && kind !== "leave") return;
  let paths: string[] = [];
  if (kind !== "leave") {
    const parsed = parseJson(pathsJson);
    if (!parsed.ok || !Array.isArray(parsed.value) || !parsed.value.every((path) => typeof path === "string")) {
      console.warn(`drag "${kind}" dropped: its paths are not a JSON list of texts`);
      return;
    }
    paths = parsed.value;
  }
  for (const handler of [...dragListeners]) handler(kind, paths);
}

// A primary press on an element marked data-drag-region (on the element itself, not on a child) moves
// the window; the second press of a double click toggles maximising instead.
function startDragFromRegion(event: MouseEvent) {
  const target = event.target;
  if (event.button !== 0 || !(target instanceof Element) || !target.hasAttribute("data-drag-region")) return;
  const args = windowLabel === null ? {} : { label: windowLabel };
  const command = event.detail === 2 ? "plugin:window|internal_toggle_maximize" : "plugin:window|start_dragging";
  invoke(command, args).catch(() => {});
}
