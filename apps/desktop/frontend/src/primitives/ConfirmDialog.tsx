import type { ComponentChildren } from "preact";
import { useLayoutEffect, useRef } from "preact/hooks";

import { texts } from "../texts";
import { Modal } from "./Modal";

interface ConfirmDialogProps {
  onClose: () => void;
  icon?: ComponentChildren;
  title: string;
  text: ComponentChildren;
  confirm: string;
  onConfirm: () => void;
}

export function ConfirmDialog({ onClose, icon, title, text, confirm, onConfirm }: ConfirmDialogProps) {
  const confirmButton = useRef<HTMLButtonElement>(null);
  useLayoutEffect(() => confirmButton.current?.focus(), []);
  return (
    <Modal
      width={380}
      icon={icon}
      title={title}
      onClose={onClose}
      footer={
        <>
          <button type="button" class="btn lg" onClick={onClose}>
            {texts.frame.cancel}
          </button>
          <button
            ref={confirmButton}
            type="button"
            class="btn lg danger"
            onClick={() => {
              onConfirm();
              onClose();
            }}
          >
            {confirm}
          </button>
        </>
      }
    >
      <p class="modal-text muted">{text}</p>
    </Modal>
  );
}
