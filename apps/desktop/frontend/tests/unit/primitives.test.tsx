import { render } from "preact";
import { act } from "preact/test-utils";
import { afterEach, describe, expect, it, vi } from "vitest";

import { errorText } from "../../src/errors";
import { icons } from "../../src/icons";
import { platformIconFor, platformLabel } from "../../src/platform";
import { CodeDigits } from "../../src/primitives/CodeDigits";
import { IconButton } from "../../src/primitives/IconButton";
import { Modal } from "../../src/primitives/Modal";
import { Switch } from "../../src/primitives/Switch";

const root = document.createElement("div");
document.body.append(root);
afterEach(() => render(null, root));

describe("errorText", () => {
  it.each([
    ["항목 없음", "항목 없음"],
    [new Error("연결 시간 초과"), "연결 시간 초과"],
    [404, "404"],
    [null, "null"],
  ])("%j gives %j", (value, text) => {
    expect(errorText(value)).toBe(text);
  });
});

describe("platforms", () => {
  it.each([
    ["macos", "macOS", icons.laptop],
    ["windows", "Windows", icons.monitor],
    ["linux", "Linux", icons.monitor],
    ["android", "Android", icons.phone],
    ["ios", "iOS", icons.phone],
    ["beos", "beos", icons.laptop],
    ["toString", "toString", icons.laptop],
  ])("%s is %s with its glyph", (platform, label, glyph) => {
    expect(platformLabel(platform)).toBe(label);
    expect(platformIconFor(platform)).toBe(glyph);
  });
});

describe("CodeDigits", () => {
  it.each([
    ["482913", ["4", "8", "2", "gap", "9", "1", "3"]],
    ["1234", ["1", "2", "3", "gap", "4"]],
    ["12345678", ["1", "2", "3", "gap", "4", "5", "6", "7", "8"]],
    ["123", ["1", "2", "3"]],
  ])("%s puts the spacer before the fourth character", async (code, boxes) => {
    await act(() => render(<CodeDigits code={code} />, root));
    const group = root.querySelector('[role="group"]')!;
    expect(group.getAttribute("aria-label")).toBe(`코드 ${code}`);
    expect([...group.children].map((box) => (box.classList.contains("gap") ? "gap" : box.textContent))).toEqual(boxes);
    const delays = [...group.querySelectorAll<HTMLElement>(".code-box")].map((box) => box.style.animationDelay);
    expect(delays.at(-1)).toBe(`${(code.length - 1) * 30}ms`);
  });
});

describe("IconButton and Switch", () => {
  it("keeps the icon button's click from the row around it", async () => {
    const row = vi.fn();
    const pressed = vi.fn();
    await act(() =>
      render(
        <div onClick={row}>
          <IconButton icon={icons.paperPlane} label="연결된 기기로 보내기" onClick={pressed} />
        </div>,
        root,
      ),
    );
    const button = root.querySelector("button")!;
    expect([button.type, button.title, button.getAttribute("aria-label")]).toEqual(["button", "연결된 기기로 보내기", "연결된 기기로 보내기"]);
    button.click();
    expect(pressed).toHaveBeenCalledOnce();
    expect(row).not.toHaveBeenCalled();
  });

  it("reports the opposite of its state", async () => {
    const change = vi.fn();
    await act(() => render(<Switch checked onChange={change} />, root));
    const button = root.querySelector<HTMLButtonElement>('[role="switch"]')!;
    expect([button.getAttribute("aria-checked"), button.className]).toEqual(["true", "switch on"]);
    button.click();
    expect(change).toHaveBeenCalledWith(false);
  });
});

describe("Escape and the input method", () => {
  it("leaves an Escape that ends a composition to the input method", async () => {
    const close = vi.fn();
    await act(() => render(<Modal title="설정" onClose={close} />, root));
    const press = (init: KeyboardEventInit) => window.dispatchEvent(new KeyboardEvent("keydown", { key: "Escape", ...init }));
    press({ isComposing: true });
    press({ keyCode: 229 });
    expect(close).not.toHaveBeenCalled();
    press({});
    expect(close).toHaveBeenCalledOnce();
  });
});
