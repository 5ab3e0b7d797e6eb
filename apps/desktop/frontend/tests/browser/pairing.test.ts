import { describe, expect, it } from "vitest";
import type { Page } from "playwright-core";

import type { OutgoingPair, Snapshot } from "../../src/types";
import { useBrowser } from "../support/browser";
import { callsOf, fullSnapshot, openMain, push } from "../support/main-window";

useBrowser();

// The pairing dialog as the user sees it; null when none is drawn.
function face(page: Page) {
  return page.evaluate(() => {
    const dialogs = [...document.querySelectorAll<HTMLElement>('.scrim [role="dialog"]')].filter(
      (dialog) => dialog.querySelector(".code-boxes, .pair-status, .modal-text.error, .modal-foot .btn.lg") !== null,
    );
    if (dialogs.length === 0) return null;
    const dialog = dialogs[0];
    return {
      title: dialog.querySelector(".modal-title")?.textContent,
      subtitle: [...(dialog.querySelector(".modal-sub")?.children ?? [])].map((part) => `${part.className}: ${part.textContent}`),
      icon: dialog.querySelector(".modal-icon")?.className + " " + dialog.querySelector(".modal-icon svg")?.getAttribute("class"),
      body: dialog.querySelector(".modal-body")?.textContent,
      code: dialog.querySelector(".code-boxes")?.getAttribute("aria-label") ?? null,
      closeButton: dialog.querySelector('.modal-close [aria-label="닫기"]') !== null,
      buttons: [...dialog.querySelectorAll(".modal-foot .btn")].map((button) => `${button.className}: ${button.textContent}`),
    };
  });
}

const withPairing = (incoming: Snapshot["incoming"], outgoing: OutgoingPair | null): Snapshot => ({ ...fullSnapshot(), incoming, outgoing });
const attempt = (change: Partial<OutgoingPair>): OutgoingPair => ({ ...fullSnapshot().outgoing!, ...change });
const hint = "상대 기기 화면의 코드와 같을 때만 수락하세요. 다르면 다른 기기가 끼어든 것입니다.";

describe("the pairing dialog", () => {
  it("chooses its face from each snapshot: another device's request first, then the user's own attempt by status", async () => {
    const full = fullSnapshot();
    const laptop = full.incoming[1];
    const incomingFace = (title: string, platform: string, address: string, code: string, icon: string) => ({
      title,
      subtitle: ["tag accent: 페어링 요청", `: ${platform}`, `mono: ${address}`],
      icon: `modal-icon lucide lucide-${icon}`,
      body: code + hint,
      code: `코드 ${code}`,
      closeButton: false,
      buttons: ["btn lg: 거절", "btn lg primary: 수락"],
    });
    const outgoingFace = (tag: string, body: string, code: string | null, button: string) => ({
      title: full.outgoing!.deviceName,
      subtitle: [tag],
      icon: "modal-icon accent lucide lucide-link",
      body,
      code,
      closeButton: true,
      buttons: [`btn lg: ${button}`],
    });
    const cases: Array<[string, Snapshot, ReturnType<typeof incomingFace> | ReturnType<typeof outgoingFace> | null]> = [
      ["two requests over a waiting attempt", full, incomingFace("지훈의 iPad", "iOS", "192.168.0.44", "482913", "smartphone")],
      ["a request from an unknown platform", withPairing([laptop], null), incomingFace("\"회의실\" 노트북", "beos", "fe80::2", "007311", "laptop")],
      [
        "a code of another length",
        withPairing([{ ...laptop, code: "12345678" }], null),
        incomingFace("\"회의실\" 노트북", "beos", "fe80::2", "12345678", "laptop"),
      ],
      ["connecting", withPairing([], attempt({ status: "connecting", code: null })), outgoingFace("tag: 연결 중", "상대 기기에 연결하는 중", null, "취소")],
      [
        "waiting with its code",
        withPairing([], attempt({})),
        outgoingFace("tag yellow: 수락 대기 중", "615204상대 기기에 같은 코드가 떠 있는지 확인하고, 그 기기에서 수락을 누르세요.", "코드 615204", "취소"),
      ],
      ["waiting without a code", withPairing([], attempt({ code: null })), outgoingFace("tag yellow: 수락 대기 중", "", null, "취소")],
      ["failed without a message", withPairing([], attempt({ status: "failed", message: null })), outgoingFace("tag red: 실패", "연결하지 못했습니다", null, "닫기")],
      ["failed with the reason", withPairing([], attempt({ status: "failed", code: null, message: "상대 기기에서 거절했습니다" })), outgoingFace("tag red: 실패", "상대 기기에서 거절했습니다", null, "닫기")],
      ["nothing in progress", withPairing([], null), null],
    ];
    const page = await openMain(withPairing([], null));
    for (const [name, snapshot, expected] of cases) {
      await push(page, snapshot);
      expect(await face(page), name).toEqual(expected);
    }
    // A name is text, cut with an ellipsis however long.
    const stranger = `<img src=x onerror=alert(1)>${"가".repeat(200)}`;
    await push(page, withPairing([{ ...laptop, device: { ...laptop.device, name: stranger } }], null));
    const title = page.locator(".modal-title");
    expect(await title.textContent()).toBe(stranger);
    expect(await page.locator(".modal img").count()).toBe(0);
    expect(await title.evaluate((element) => [element.scrollWidth > element.clientWidth, getComputedStyle(element).textOverflow])).toEqual([true, "ellipsis"]);
    expect(await page.locator(".modal").evaluate((panel: HTMLElement) => [panel.offsetWidth, panel.scrollWidth <= panel.clientWidth])).toEqual([400, true]);
    // The waiting tag pulses.
    await push(page, withPairing([], attempt({})));
    expect(await page.locator(".modal-sub .tag .pulse").count()).toBe(1);
  });

  it("answers requests in turn, deaf to stray keys, and brings the user's own attempt back after them", async () => {
    const full = fullSnapshot();
    const [ipad, laptop] = full.incoming;
    const page = await openMain(full);
    const dialog = page.getByRole("dialog", { name: "지훈의 iPad" });
    // The panel itself has the focus: Enter and Space right after the face appears answer nothing, and
    // Escape neither closes it nor cancels the attempt underneath.
    expect(await page.evaluate(() => document.activeElement?.getAttribute("role"))).toBe("dialog");
    for (const key of ["Enter", " ", "Escape"]) await page.keyboard.press(key);
    await page.locator(".scrim").click({ position: { x: 5, y: 5 } });
    expect(await dialog.count()).toBe(1);
    expect([await callsOf(page, "respond_pair"), await callsOf(page, "cancel_pair")]).toEqual([[], []]);

    await dialog.getByRole("button", { name: "수락" }).click();
    await expect.poll(() => callsOf(page, "respond_pair")).toEqual([{ requestId: ipad.requestId, accept: true }]);
    // The answer is the host's to act on; the face follows the snapshots.
    expect(await dialog.count()).toBe(1);

    // The second request takes the same dialog, and the focus leaves the pressed 수락 for the panel.
    await push(page, withPairing([laptop], full.outgoing));
    expect((await face(page))?.title).toBe("\"회의실\" 노트북");
    expect(await page.evaluate(() => document.activeElement?.getAttribute("role"))).toBe("dialog");
    await page.keyboard.press("Enter");
    await page.getByRole("button", { name: "거절" }).click();
    await expect.poll(() => callsOf(page, "respond_pair")).toEqual([
      { requestId: ipad.requestId, accept: true },
      { requestId: laptop.requestId, accept: false },
    ]);

    // The attempt went on unseen and returns; a new request covers it again, and it returns once more.
    await push(page, withPairing([], full.outgoing));
    expect((await face(page))?.code).toBe("코드 615204");
    await push(page, withPairing([ipad], full.outgoing));
    expect((await face(page))?.title).toBe("지훈의 iPad");
    await push(page, withPairing([], full.outgoing));
    expect((await face(page))?.title).toBe(full.outgoing!.deviceName);
    expect(await callsOf(page, "cancel_pair")).toEqual([]);
  });

  it("cancels the user's own attempt by Escape, the scrim, the head's close button and its footer button, also once failed", async () => {
    const page = await openMain(withPairing([], attempt({})));
    await page.keyboard.press("Escape");
    await page.locator(".scrim").click({ position: { x: 5, y: 5 } });
    await push(page, withPairing([], attempt({ status: "failed", message: "연결 시간 초과" })));
    await page.keyboard.press("Escape");
    await page.locator(".modal-close").getByRole("button", { name: "닫기" }).click();
    await page.locator(".modal-foot").getByRole("button", { name: "닫기" }).click();
    await expect.poll(async () => (await callsOf(page, "cancel_pair")).length).toBe(5);
    // Only the snapshot takes the face down.
    await push(page, withPairing([], null));
    expect(await face(page)).toBeNull();
  });

  it("lies above the settings and an onboarding that opened after it, and Escape then closes neither", async () => {
    const full = fullSnapshot();
    const page = await openMain(withPairing([], null));
    await page.getByRole("button", { name: "설정" }).click();
    await push(page, withPairing([full.incoming[0]], null));
    const onTop = () =>
      page.evaluate(() => {
        const hit = document.elementFromPoint(innerWidth / 2, innerHeight / 2);
        return hit?.closest('[role="dialog"]')?.getAttribute("aria-label") ?? hit?.closest('[role="dialog"]')?.id ?? null;
      });
    expect(await onTop()).toBe("지훈의 iPad");
    await page.keyboard.press("Escape");
    expect(await page.getByRole("dialog", { name: "설정" }).count()).toBe(1);

    const firstStart = withPairing([full.incoming[0]], null);
    firstStart.settings.onboarded = false;
    await push(page, firstStart);
    expect(await page.locator(".onboarding").count()).toBe(1);
    expect(await onTop()).toBe("지훈의 iPad");
    await page.keyboard.press("Escape");
    expect(await page.getByRole("dialog", { name: "설정" }).count()).toBe(1);
    expect(await page.locator(".onboarding").count()).toBe(1);

    // Once answered, the onboarding (opened last) lies on top of the settings.
    await push(page, { ...firstStart, incoming: [] });
    expect(await page.evaluate(() => document.elementFromPoint(innerWidth / 2, innerHeight / 2)?.closest(".onboarding") !== null)).toBe(true);
  });
});
