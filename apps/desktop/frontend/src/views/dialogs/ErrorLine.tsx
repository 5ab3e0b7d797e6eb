import type { ComponentChildren } from "preact";

import { icons } from "../../icons";

// A failure in a dialog's body: a red-tinted box with the circled exclamation mark.
export function ErrorLine({ children }: { children: ComponentChildren }) {
  return (
    <div class="modal-text error" role="alert">
      <icons.circledExclamation size={14} strokeWidth={2} />
      <span>{children}</span>
    </div>
  );
}
