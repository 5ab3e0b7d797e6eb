import { afterEach, describe, expect, it, vi } from "vitest";

import { installFakeBackend, type FakeBackend, type FakeConfig } from "../support/fake-backend";

type Bridge = typeof import("../../src/bridge");

// A fresh page: the host's globals first (or none), then the module, as the page loads it.
async function loadPage(config?: Omit<FakeConfig, "assetBase">): Promise<{ bridge: Bridge; fake?: FakeBackend }> {
  vi.resetModules();
  for (const name of ["__velmoranth", "__velmoranthEvents", "qt", "QWebChannel", "__fake"]) delete (window as unknown as Record<string, unknown>)[name];
  const fake = config ? installFakeBackend({ assetBase: "asset://localhost/", ...config }) : undefined;
  return { bridge: await import("../../src/bridge"), fake };
}

const settle = () => new Promise((resolve) => setTimeout(resolve, 5));

afterEach(() => vi.restoreAllMocks());

describe("bridge", () => {
  it("reads the label at load, builds asset URLs, and sends calls queued before the channel was ready", async () => {
    const { bridge, fake } = await loadPage({ label: "quick", answers: { snapshot: { value: { a: 1 } } } });
    expect(bridge.windowLabel).toBe("quick");
    expect(bridge.assetUrl("/home/민지/media/a b#?.png")).toBe("asset://localhost/%2Fhome%2F%EB%AF%BC%EC%A7%80%2Fmedia%2Fa%20b%23%3F.png");
    const first = bridge.invoke("snapshot");
    const second = bridge.invoke("quick_paste", { id: "e1", paste: true, plain: false });
    expect(fake!.calls).toEqual([]);
    await expect(first).resolves.toEqual({ a: 1 });
    await expect(second).resolves.toBeNull();
    expect(fake!.calls).toEqual([
      { command: "snapshot", args: {} },
      { command: "quick_paste", args: { id: "e1", paste: true, plain: false } },
    ]);
  });

  it("rejects with the host's text, and with a text of its own for a reply that is not JSON", async () => {
    const warn = vi.spyOn(console, "warn").mockImplementation(() => {});
    const { bridge } = await loadPage({
      label: "main",
      answers: { copy_item: { error: "항목 없음" }, pair: { raw: "{broken", ok: true } },
    });
    await expect(bridge.invoke("copy_item", { id: "x" })).rejects.toBe("항목 없음");
    await expect(bridge.invoke("pair", { deviceId: "d" })).rejects.toBe("잘못된 응답");
    expect(warn).toHaveBeenCalledOnce();
  });

  it("answers each call by its own id when replies come out of order", async () => {
    const { bridge, fake } = await loadPage({ label: "main", answers: { check_update: { hold: true }, snapshot: { hold: true } } });
    const update = bridge.invoke("check_update");
    const snapshot = bridge.invoke("snapshot");
    await settle();
    fake!.release("snapshot", { value: "snap" });
    fake!.release("check_update", { error: "업데이트 서버에 연결할 수 없습니다" });
    await expect(snapshot).resolves.toBe("snap");
    await expect(update).rejects.toBe("업데이트 서버에 연결할 수 없습니다");
  });

  it("drops an event whose payload is not JSON and applies the next; unsubscribing stops delivery", async () => {
    const warn = vi.spyOn(console, "warn").mockImplementation(() => {});
    const { bridge, fake } = await loadPage({ label: "main" });
    const got: unknown[] = [];
    const stop = bridge.listen("snapshot", (payload) => got.push(payload));
    bridge.listen("quick-open", (payload) => got.push(["quick-open", payload]));
    await settle();
    fake!.emitRaw("snapshot", "not json");
    fake!.emit("snapshot", { n: 1 });
    fake!.emit("quick-open", null);
    await settle();
    stop();
    fake!.emit("snapshot", { n: 2 });
    await settle();
    expect(got).toEqual([{ n: 1 }, ["quick-open", null]]);
    expect(warn).toHaveBeenCalledOnce();
  });

  it("passes drags with their paths and focus changes on", async () => {
    const warn = vi.spyOn(console, "warn").mockImplementation(() => {});
    const { bridge, fake } = await loadPage({ label: "main" });
    const got: unknown[] = [];
    bridge.onDrag((kind, paths) => got.push([kind, paths]));
    bridge.onFocusChange((focused) => got.push(focused));
    await settle();
    fake!.drag("enter", ["/home/민지/a.txt"]);
    fake!.drag("over", ["/home/민지/a.txt"]);
    fake!.drag("drop", "[1,2]");
    fake!.drag("leave", "");
    fake!.focus(false);
    await settle();
    expect(got).toEqual([["enter", ["/home/민지/a.txt"]], ["over", ["/home/민지/a.txt"]], ["leave", []], false]);
    expect(warn).toHaveBeenCalledOnce();
  });

  it("moves the window from a drag region pressed on itself, and maximises on a double press", async () => {
    const { fake } = await loadPage({ label: "main" });
    document.body.innerHTML = '<div id="region" data-drag-region><button id="inside">x</button></div>';
    const press = (id: string, init: MouseEventInit) =>
      document.getElementById(id)!.dispatchEvent(new MouseEvent("mousedown", { bubbles: true, ...init }));
    press("region", { button: 0, detail: 1 });
    press("region", { button: 0, detail: 2 });
    press("region", { button: 2, detail: 1 });
    press("inside", { button: 0, detail: 1 });
    await settle();
    expect(fake!.calls).toEqual([
      { command: "plugin:window|start_dragging", args: { label: "main" } },
      { command: "plugin:window|internal_toggle_maximize", args: { label: "main" } },
    ]);
    document.body.innerHTML = "";
  });

  it("rejects every call when the channel cannot be made or has no bridge object", async () => {
    const warn = vi.spyOn(console, "warn").mockImplementation(() => {});
    const host = window as unknown as Record<string, unknown>;
    for (const broken of [
      class {
        constructor() {
          throw new Error("transport closed");
        }
      },
      class {
        constructor(_: unknown, ready: (channel: { objects: object }) => void) {
          setTimeout(() => ready({ objects: {} }), 0);
        }
      },
    ]) {
      const { bridge } = await loadPage({ label: "main" });
      host.QWebChannel = broken;
      vi.resetModules();
      const reloaded: Bridge = await import("../../src/bridge");
      expect(bridge).not.toBe(reloaded);
      await expect(reloaded.invoke("snapshot")).rejects.toBe("Velmoranth 앱 안에서만 쓸 수 있습니다");
    }
    expect(warn).toHaveBeenCalledOnce();
  });

  it("without the host's globals rejects every call at once", async () => {
    const { bridge } = await loadPage();
    expect(bridge.windowLabel).toBeNull();
    await expect(bridge.invoke("snapshot")).rejects.toBe("Velmoranth 앱 안에서만 쓸 수 있습니다");
  });
});
