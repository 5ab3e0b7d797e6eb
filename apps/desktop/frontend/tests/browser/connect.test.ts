import { describe, expect, it } from "vitest";
import type { Page } from "playwright-core";

import { useBrowser } from "../support/browser";
import { callsOf, openMain, quietSnapshot, release } from "../support/main-window";

useBrowser();

const dialog = (page: Page) => page.getByRole("dialog", { name: "기기 연결" });
const field = (page: Page) => dialog(page).getByLabel("주소");
const connect = (page: Page) => dialog(page).locator(".modal-foot .btn.primary");
const errorLine = (page: Page) => dialog(page).locator(".modal-text.error");
const open = (page: Page) => page.getByRole("button", { name: "기기 연결" }).click();

async function opened() {
  const page = await openMain(quietSnapshot(), { answers: { connect_address: { hold: true } } });
  await open(page);
  return page;
}

describe("connecting by address", () => {
  it("sends the trimmed address once per attempt, shows a failure until the next attempt starts, and closes on success", async () => {
    const page = await opened();
    expect(await page.evaluate(() => document.activeElement?.id)).toBe("connect-addr");
    expect(await field(page).getAttribute("placeholder")).toBe("192.168.0.10 또는 192.168.0.10:42901");

    // Blank input: 연결 is disabled and Enter does nothing.
    await field(page).fill("   ");
    expect(await connect(page).isDisabled()).toBe(true);
    await field(page).press("Enter");
    expect(await callsOf(page, "connect_address")).toEqual([]);

    // While an attempt runs, neither Enter nor the button starts another.
    await field(page).fill("  192.168.0.50:42901 ");
    await field(page).press("Enter");
    await field(page).press("Enter");
    expect(await connect(page).isDisabled()).toBe(true);
    expect(await connect(page).locator(".spinner").count()).toBe(1);
    expect(await callsOf(page, "connect_address")).toEqual([{ address: "192.168.0.50:42901" }]);

    await release(page, "connect_address", { error: "연결 시간 초과" });
    expect(await errorLine(page).textContent()).toBe("연결 시간 초과");
    expect(await field(page).inputValue()).toBe("  192.168.0.50:42901 ");
    // Editing keeps the text of the failure; the next attempt clears it as it starts.
    await field(page).fill("nas.local");
    expect(await errorLine(page).count()).toBe(1);
    await connect(page).click();
    expect(await errorLine(page).count()).toBe(0);
    await release(page, "connect_address", { error: "주소를 찾을 수 없습니다" });
    expect(await errorLine(page).textContent()).toBe("주소를 찾을 수 없습니다");

    await connect(page).click();
    await release(page, "connect_address", { value: { id: "x", name: "NAS", platform: "linux", port: 42901 } });
    expect(await dialog(page).count()).toBe(0);
    expect((await callsOf(page, "connect_address")).map((args) => (args as { address: string }).address)).toEqual([
      "192.168.0.50:42901",
      "nas.local",
      "nas.local",
    ]);
  });

  it("forgets a running attempt when closed: the reopened dialog is empty and hears nothing of it", async () => {
    const page = await opened();
    await field(page).fill("192.168.0.50");
    await field(page).press("Enter");
    await page.keyboard.press("Escape");
    expect(await dialog(page).count()).toBe(0);
    await open(page);
    expect(await field(page).inputValue()).toBe("");
    // The earlier attempt succeeds late: the new dialog stays open.
    await release(page, "connect_address", { value: null });
    expect(await dialog(page).count()).toBe(1);

    await field(page).fill("192.168.0.51");
    await connect(page).click();
    await dialog(page).getByRole("button", { name: "취소" }).click();
    await open(page);
    await release(page, "connect_address", { error: "연결 시간 초과" });
    expect([await errorLine(page).count(), await field(page).inputValue(), await connect(page).isDisabled()]).toEqual([0, "", true]);
    await field(page).fill("192.168.0.52");
    expect(await connect(page).isDisabled()).toBe(false);
  });
});
