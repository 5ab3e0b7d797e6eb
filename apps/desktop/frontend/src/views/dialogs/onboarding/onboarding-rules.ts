// What the onboarding saves, always built on the snapshot's settings of the moment.

import type { Settings } from "../../../types";

export type Step = 0 | 1 | 2;

// Moving on from the first step saves a new name only: a changed one that is not blank, trimmed.
export function renamedSettings(current: Settings, typedName: string): Settings | null {
  const name = typedName.trim();
  return name === "" || name === current.deviceName ? null : { ...current, deviceName: name };
}

// Finishing (or skipping) saves the typed name, or keeps the current one for a blank field, and marks the
// onboarding done.
export function finishedSettings(current: Settings, typedName: string): Settings {
  const name = typedName.trim();
  return { ...current, deviceName: name === "" ? current.deviceName : name, onboarded: true };
}

// Once a device is paired, the step about connecting a phone is passed over, forward and back.
export function stepAfter(step: Step, paired: boolean): Step {
  return step === 0 && !paired ? 1 : 2;
}

export function stepBefore(step: Step, paired: boolean): Step {
  return step === 2 && !paired ? 1 : 0;
}
