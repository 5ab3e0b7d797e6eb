// How the diagnostics dialog words the report.

import { icons, type Icon } from "../../../icons";
import type { TagTone } from "../../../primitives/Tag";
import { texts } from "../../../texts";
import type { DiagnosticPeer, InterfaceAddress } from "../../../types";

// The export's suggested name carries the date in UTC, whatever the local zone says.
export function exportFileName(now: Date): string {
  return texts.diagnostics.fileName(now.toISOString().slice(0, 10));
}

export function addressesText(addresses: InterfaceAddress[]): string {
  if (addresses.length === 0) return texts.diagnostics.none;
  return addresses.map((address) => `${address.ip}/${address.prefix}`).join(", ");
}

export function hintIcon(level: string): Icon {
  if (level === "ok") return icons.circledCheck;
  if (level === "warn") return icons.triangleExclamation;
  return icons.circledExclamation;
}

export interface PeerReach {
  tone: TagTone;
  text: string;
  // Why the device is not reached; never shown for a device that answered, whose last send error is stale.
  error: string | null;
}

export function peerReach(peer: Pick<DiagnosticPeer, "rttMs" | "probeError" | "lastError">): PeerReach {
  if (typeof peer.rttMs === "number") return { tone: "green", text: texts.diagnostics.milliseconds(peer.rttMs), error: null };
  return { tone: "red", text: texts.diagnostics.notConnected, error: peer.probeError ?? peer.lastError ?? null };
}
