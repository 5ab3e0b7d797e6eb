// The main window's dialogs, in the places and with the properties the main view gives them. They draw
// nothing yet: the main view already keeps their flags and their order above the history.

import type { ShowToast } from "../../toast";
import type { OutgoingPair, PairRequest, Snapshot } from "../../types";

export function PairingDialog(_props: { incoming: PairRequest[]; outgoing: OutgoingPair | null }) {
  return null;
}

export function SettingsDialog(_props: { snap: Snapshot; onClose: () => void; onDiagnostics: () => void }) {
  return null;
}

export function DiagnosticsDialog(_props: { onClose: () => void; toast: ShowToast }) {
  return null;
}

export function Onboarding(_props: { snap: Snapshot; onDone: () => void }) {
  return null;
}

export function ConnectDialog(_props: { onClose: () => void }) {
  return null;
}
