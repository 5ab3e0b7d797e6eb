import { useLayoutEffect, useRef, useState } from "preact/hooks";

import { commands } from "../../commands";
import { errorText } from "../../errors";
import { icons } from "../../icons";
import { Modal } from "../../primitives/Modal";
import { Spinner } from "../../primitives/Spinner";
import { texts } from "../../texts";
import { ErrorLine } from "./ErrorLine";
import { useStillShown } from "./still-shown";

// Adds a device that discovery cannot see, by its address; the command decides what the text means. The
// device then shows in the sidebar like a discovered one.
export function ConnectDialog({ onClose }: { onClose: () => void }) {
  const [address, setAddress] = useState("");
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);
  // Two quick presses of Enter come before the render that disables the button.
  const running = useRef(false);
  const shown = useStillShown();
  const field = useRef<HTMLInputElement>(null);
  useLayoutEffect(() => field.current?.focus(), []);

  const submit = (event: Event) => {
    event.preventDefault();
    const trimmed = address.trim();
    if (trimmed === "" || running.current) return;
    running.current = true;
    setBusy(true);
    setError(null);
    commands.connectAddress(trimmed).then(
      () => {
        // A dialog closed meanwhile, and perhaps opened again, hears nothing of this attempt.
        if (shown.current) onClose();
      },
      (rejection) => {
        if (!shown.current) return;
        running.current = false;
        setBusy(false);
        setError(errorText(rejection));
      },
    );
  };

  return (
    <Modal
      width={420}
      onClose={onClose}
      icon={<icons.networkNodes size={20} strokeWidth={1.75} />}
      title={texts.connect.title}
      subtitle={texts.connect.subtitle}
      footer={
        <>
          <button type="button" class="btn lg" onClick={onClose}>
            {texts.frame.cancel}
          </button>
          <button type="submit" form="connect-form" class="btn lg primary" disabled={busy || address.trim() === ""}>
            {busy ? <Spinner size={14} /> : texts.connect.connect}
          </button>
        </>
      }
    >
      <form id="connect-form" onSubmit={submit}>
        <label class="field-label" for="connect-addr">
          {texts.connect.address}
        </label>
        <input
          ref={field}
          id="connect-addr"
          class="field mono"
          type="text"
          placeholder={texts.connect.placeholder}
          spellcheck={false}
          autocomplete="off"
          value={address}
          onInput={(event) => setAddress(event.currentTarget.value)}
        />
      </form>
      {error !== null && <ErrorLine>{error}</ErrorLine>}
      <p class="modal-text muted">{texts.connect.note}</p>
    </Modal>
  );
}
