import { render } from "preact";
import { act } from "preact/test-utils";
import { afterEach, describe, expect, it, vi } from "vitest";

const setWindowTheme = vi.fn((_value: unknown) => Promise.resolve(null));
vi.mock("../../src/commands", () => ({ framework: { setWindowTheme: (value: unknown) => setWindowTheme(value) } }));

const { themeChoice, useFollowTheme } = await import("../../src/theme");

// A stand-in for the system preference: jsdom has no media queries.
function systemPrefers(light: boolean) {
  const listeners = new Set<() => void>();
  const query = {
    matches: light,
    addEventListener: (_: string, listener: () => void) => listeners.add(listener),
    removeEventListener: (_: string, listener: () => void) => listeners.delete(listener),
  };
  window.matchMedia = vi.fn(() => query as unknown as MediaQueryList);
  return {
    listeners,
    change(toLight: boolean) {
      query.matches = toLight;
      listeners.forEach((listener) => listener());
    },
  };
}

function Follower({ theme }: { theme: string | undefined }) {
  useFollowTheme(theme);
  return null;
}

afterEach(() => setWindowTheme.mockReset());

describe("themeChoice", () => {
  it.each([
    ["system", false, "dark", null],
    ["system", true, "light", null],
    [undefined, true, "light", null],
    ["", false, "dark", null],
    ["dark", true, "dark", "dark"],
    ["dark", false, "dark", "dark"],
    ["light", false, "light", "light"],
    ["light", true, "light", "light"],
    ["sepia", true, "light", "light"],
    ["sepia", false, "dark", "dark"],
  ])("theme %j with a light system %s: palette %s, window theme %s", (theme, light, palette, windowTheme) => {
    expect(themeChoice(theme, light)).toEqual({ palette, windowTheme });
  });
});

describe("useFollowTheme", () => {
  it("applies at once, on a preference change and on a theme change, and stops watching when the view goes", async () => {
    const system = systemPrefers(true);
    setWindowTheme.mockResolvedValue(null);
    const root = document.createElement("div");
    await act(() => render(<Follower theme={undefined} />, root));
    expect(document.documentElement.dataset.theme).toBe("light");
    await act(() => system.change(false));
    expect(document.documentElement.dataset.theme).toBe("dark");
    await act(() => render(<Follower theme="light" />, root));
    expect(document.documentElement.dataset.theme).toBe("light");
    expect(setWindowTheme.mock.calls).toEqual([[null], [null], ["light"]]);
    expect(system.listeners.size).toBe(1);
    await act(() => render(null, root));
    expect(system.listeners.size).toBe(0);
  });

  it("ignores a window theme call that fails, at once or later", async () => {
    systemPrefers(false);
    const root = document.createElement("div");
    setWindowTheme.mockImplementationOnce(() => {
      throw new Error("no channel");
    });
    await act(() => render(<Follower theme="dark" />, root));
    setWindowTheme.mockRejectedValueOnce("not allowed");
    await act(() => render(<Follower theme="light" />, root));
    expect(document.documentElement.dataset.theme).toBe("light");
    render(null, root);
  });
});
