// @vitest-environment node
import { readFileSync } from "node:fs";
import { describe, expect, it } from "vitest";

import type { Device, Snapshot } from "../../src/types";
import {
  deviceSystem,
  deviceTags,
  pauseText,
  sidebarDevices,
  thisDeviceStatus,
} from "../../src/views/main/sidebar-rules";

const fixtures = `${import.meta.dirname}/../fixtures`;
const read = <T>(name: string): T => JSON.parse(readFileSync(`${fixtures}/${name}`, "utf8"));
const { now } = read<{ now: number }>("instant.json");
const full = read<Snapshot>("snapshot-full.json");
const [macbook, galaxy, nearbyPhone, nearbyBox] = full.devices;
const minute = 60_000;

describe("pauseText", () => {
  it.each([
    ["until resumed", null, "일시정지"],
    ["until resumed, written as 0", 0, "일시정지"],
    ["30 minutes ahead", now + 30 * minute, "일시정지, 30분 남음"],
    ["29 minutes and a second ahead, rounded up", now + 29 * minute + 1000, "일시정지, 30분 남음"],
    ["59 minutes 30 seconds ahead", now + 59.5 * minute, "일시정지, 1시간 남음"],
    ["already past", now - 5000, "일시정지, 1분 남음"],
    ["90 minutes ahead, halves up", now + 90 * minute, "일시정지, 2시간 남음"],
    ["149 minutes ahead", now + 149 * minute, "일시정지, 2시간 남음"],
  ])("%s", (_, pausedUntil, text) => {
    expect(pauseText(pausedUntil, now)).toBe(text);
  });
});

describe("sidebarDevices", () => {
  it("splits paired from nearby in snapshot order and counts the paired devices online", () => {
    const { paired, nearby, onlineCount } = sidebarDevices(full);
    expect(paired.map((device) => device.name)).toEqual([macbook.name, galaxy.name]);
    expect(nearby.map((device) => device.name)).toEqual([nearbyPhone.name, nearbyBox.name]);
    expect(onlineCount).toBe(1);
  });

  it.each([
    ["an attempt waiting for the other side", "waiting", nearbyPhone.id],
    ["an attempt connecting", "connecting", nearbyPhone.id],
    ["a failed attempt", "failed", null],
  ] as const)("makes the device of %s the pairing target or not", (_, status, target) => {
    const snap = { ...full, outgoing: { ...full.outgoing!, status } };
    expect(sidebarDevices(snap).pairingTarget).toBe(target);
  });

  it("has no pairing target without an attempt", () => {
    expect(sidebarDevices({ ...full, outgoing: null }).pairingTarget).toBeNull();
  });
});

describe("thisDeviceStatus", () => {
  it.each<[string, { paused: boolean; addresses?: string[] }, object]>([
    ["paused, with an address", { paused: true }, { tone: "yellow", text: "일시정지, 30분 남음" }],
    ["paused without an address", { paused: true, addresses: [] }, { tone: "yellow", text: "일시정지, 30분 남음" }],
    ["syncing", { paused: false }, { tone: "green", pulse: true, text: "동기화 중" }],
    ["no network", { paused: false, addresses: [] }, { tone: "red", text: "네트워크 없음" }],
  ])("%s", (_, change, status) => {
    const snap: Snapshot = {
      ...full,
      paused: change.paused,
      me: { ...full.me, addresses: change.addresses ?? full.me.addresses },
    };
    expect(thisDeviceStatus(snap, now)).toEqual(status);
  });
});

describe("device rows", () => {
  const device = (change: Partial<Device>): Device => ({ ...macbook, ...change });

  it.each([
    ["its system", device({}), "macOS 14.4"],
    ["the platform's name without a system", galaxy, "Android"],
    ["the platform's name for an empty system", device({ os: "", platform: "linux" }), "Linux"],
    ["an unknown platform as it is", device({ os: null, platform: "beos" }), "beos"],
  ])("name %s", (_, row, system) => {
    expect(deviceSystem(row)).toBe(system);
  });

  it.each([
    ["automatic sending off and three waiting", macbook, ["자동 전송 꺼짐", "3개 대기"]],
    ["automatic sending on, nothing waiting", galaxy, []],
    ["nothing for a nearby device whatever its switch", device({ paired: false, autoSend: false, pending: 0 }), []],
    ["one waiting", device({ autoSend: true, pending: 1 }), ["1개 대기"]],
  ])("tag %s", (_, row, tags) => {
    expect(deviceTags(row).map((tag) => tag.text)).toEqual(tags);
  });
});
