// A stand-in for the host, installed into a page before its scripts run: the same globals the host sets
// (`window.__velmoranth`, `window.__velmoranthEvents`, `qt.webChannelTransport`, `QWebChannel`), events
// delivered through the receiver as the host's scripts do, and a channel object "bridge" that
// answers per command, records every call in order, rejects with a given text, holds a reply until the
// test releases it, and emits events, drags, focus changes and changes of the window's compositing. bridge.ts has no test branch: it cannot
// tell this from the real host.

import type { HangulFace } from "../../src/fonts";

export type FakeAnswer =
  | { value: unknown }
  | { error: string }
  | { hold: true }
  // A reply whose value text is given as is (for replies that are not JSON).
  | { raw: string; ok: boolean };

export interface FakeConfig {
  label: string;
  assetBase: string;
  // The installed font families the host names; left out as by a host that does not say.
  fontFamilies?: string[];
  // The face the host's engine falls back to for Hangul; left out as by a host that does not say.
  hangulFace?: HangulFace;
  answers?: Record<string, FakeAnswer>;
}

export interface RecordedCall {
  command: string;
  args: unknown;
}

export interface FakeBackend {
  calls: RecordedCall[];
  answer(command: string, answer: FakeAnswer): void;
  release(command: string, answer: { value: unknown } | { error: string }): void;
  emit(name: string, payload: unknown): void;
  emitRaw(name: string, payloadJson: string): void;
  // Delivers an event inside the caller's own task, for measurements that start the clock there.
  emitRawNow(name: string, payloadJson: string): void;
  drag(kind: string, paths: string[] | string): void;
  focus(focused: boolean): void;
  composited(composited: boolean): void;
  // Resolves once everything the fake has sent so far has been delivered.
  flush(): Promise<void>;
}

type Handler = (...args: never[]) => void;

function signal() {
  const handlers: Handler[] = [];
  return {
    handlers,
    connect(handler: Handler) {
      handlers.push(handler);
    },
    fire(...args: unknown[]) {
      for (const handler of handlers) (handler as (...a: unknown[]) => void)(...args);
    },
  };
}

export function installFakeBackend(config: FakeConfig): FakeBackend {
  const answers = new Map(Object.entries(config.answers ?? {}));
  const held: Array<{ id: number; command: string }> = [];
  const reply = signal();
  // The host's receiver: a script the host runs hands it each event's name and payload text.
  const event = signal();
  const drag = signal();
  const focus = signal();
  const compositedChanged = signal();
  // The host answers on its own schedule, whatever clock a test gives the page.
  const hostTimer = window.setTimeout.bind(window);
  const later = (action: () => void) => hostTimer(action, 0);
  const send = (id: number, answer: { value: unknown } | { error: string }) =>
    later(() =>
      "error" in answer
        ? reply.fire(id, false, JSON.stringify(answer.error))
        : reply.fire(id, true, JSON.stringify(answer.value ?? null)),
    );

  const fake: FakeBackend = {
    calls: [],
    answer: (command, answer) => answers.set(command, answer),
    release(command, answer) {
      const index = held.findIndex((call) => call.command === command);
      if (index < 0) throw new Error(`no held call of ${command}`);
      const [call] = held.splice(index, 1);
      send(call.id, answer);
    },
    emit: (name, payload) => later(() => event.fire(name, JSON.stringify(payload))),
    emitRaw: (name, payloadJson) => later(() => event.fire(name, payloadJson)),
    emitRawNow: (name, payloadJson) => event.fire(name, payloadJson),
    drag: (kind, paths) => later(() => drag.fire(kind, typeof paths === "string" ? paths : JSON.stringify(paths))),
    focus: (focused) => later(() => focus.fire(focused)),
    composited: (composited) =>
      later(() => {
        bridge.composited = composited;
        compositedChanged.fire(composited);
      }),
    flush: () => new Promise((done) => later(done)),
  };

  const bridge = {
    invoke(id: number, command: string, argsJson: string) {
      fake.calls.push({ command, args: JSON.parse(argsJson) });
      const answer = answers.get(command) ?? { value: null };
      if ("hold" in answer) {
        held.push({ id, command });
      } else if ("raw" in answer) {
        later(() => reply.fire(id, answer.ok, answer.raw));
      } else {
        send(id, answer);
      }
    },
    reply,
    drag,
    focus,
    composited: true,
    compositedChanged,
  };

  const host = window as unknown as Record<string, unknown>;
  host.__velmoranth = Object.freeze({
    label: config.label,
    assetBase: config.assetBase,
    ...(config.fontFamilies && { fontFamilies: Object.freeze([...config.fontFamilies]) }),
    ...(config.hangulFace && { hangulFace: config.hangulFace }),
  });
  // Read-only as the host's; configurable only so that a test can install a fresh fake.
  Object.defineProperty(host, "__velmoranthEvents", {
    value: Object.freeze({ connect: event.connect, deliver: event.fire }),
    configurable: true,
  });
  host.qt = { webChannelTransport: {} };
  // The real channel reports its objects once the transport has talked to the host, never at once.
  host.QWebChannel = class {
    constructor(_transport: unknown, ready: (channel: { objects: Record<string, unknown> }) => void) {
      later(() => ready({ objects: { bridge } }));
    }
  };
  host.__fake = fake;
  return fake;
}
