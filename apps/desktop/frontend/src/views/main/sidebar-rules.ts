// The sidebar's values derived from a snapshot: its two device sections, the pairing target, the counts,
// this device's status and the texts of a device row.

import type { TagTone } from "../../primitives/Tag";
import { platformLabel } from "../../platform";
import { texts } from "../../texts";
import type { Device, Snapshot } from "../../types";

export function onlinePairedCount(devices: Device[]): number {
  return devices.filter((device) => device.paired && device.online).length;
}

export function hasPairedDevice(devices: Device[]): boolean {
  return devices.some((device) => device.paired);
}

export interface SidebarDevices {
  paired: Device[];
  nearby: Device[];
  // The device of the user's own pairing attempt, unless that attempt has failed.
  pairingTarget: string | null;
  onlineCount: number;
}

export function sidebarDevices(snap: Snapshot): SidebarDevices {
  const outgoing = snap.outgoing;
  return {
    paired: snap.devices.filter((device) => device.paired),
    nearby: snap.devices.filter((device) => !device.paired),
    pairingTarget: outgoing && outgoing.status !== "failed" ? outgoing.deviceId : null,
    onlineCount: onlinePairedCount(snap.devices),
  };
}

// Whole minutes left, rounded up and never below one; from an hour on, whole hours rounded half up.
export function pauseText(pausedUntil: number | null, now: number): string {
  if (!pausedUntil) return texts.sidebar.pause;
  const minutes = Math.max(1, Math.ceil((pausedUntil - now) / 60_000));
  if (minutes >= 60) return texts.sidebar.pauseHours(Math.round(minutes / 60));
  return texts.sidebar.pauseMinutes(minutes);
}

export interface StatusTag {
  tone?: TagTone;
  pulse?: boolean;
  text: string;
}

// The card's one status: paused, else syncing while this device has an address, else no network.
export function thisDeviceStatus(snap: Snapshot, now: number): StatusTag {
  if (snap.paused) return { tone: "yellow", text: pauseText(snap.pausedUntil, now) };
  if (snap.me.addresses.length > 0) return { tone: "green", pulse: true, text: texts.sidebar.syncing };
  return { tone: "red", text: texts.sidebar.noNetwork };
}

// What a device row's second line names: its system, or the platform's name when the system is unknown.
export function deviceSystem(device: Device): string {
  return device.os || platformLabel(device.platform);
}

export function deviceTags(device: Device): StatusTag[] {
  const tags: StatusTag[] = [];
  if (device.paired && !device.autoSend) tags.push({ text: texts.sidebar.autoSendOff });
  if (device.pending > 0) tags.push({ tone: "accent", text: texts.sidebar.waiting(device.pending) });
  return tags;
}
