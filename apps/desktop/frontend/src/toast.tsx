import { useCallback, useEffect, useRef, useState } from "preact/hooks";

import { icons } from "./icons";

export type ToastTone = "error" | undefined;
export type ShowToast = (text: string, tone?: ToastTone) => void;

interface Toast {
  text: string;
  tone: ToastTone;
}

const toastMs = 2400;

// One toast at a time: a new one replaces the current one and gets the full time from its own start.
export function useToastSlot(): [Toast | null, ShowToast] {
  const [toast, setToast] = useState<Toast | null>(null);
  const timer = useRef<ReturnType<typeof setTimeout> | undefined>(undefined);
  const showToast = useCallback<ShowToast>((text, tone) => {
    clearTimeout(timer.current);
    setToast({ text, tone });
    timer.current = setTimeout(() => setToast(null), toastMs);
  }, []);
  useEffect(() => () => clearTimeout(timer.current), []);
  return [toast, showToast];
}

// Keyed by its text, so a new text replays the entrance while the same text again only restarts the timer.
export function ToastView({ toast }: { toast: Toast | null }) {
  if (!toast) return null;
  const Mark = toast.tone === "error" ? icons.circledExclamation : icons.circledCheck;
  return (
    <div key={toast.text} class={toast.tone === "error" ? "toast error" : "toast"} role="status">
      <Mark size={15} strokeWidth={2} />
      <span class="toast-text">{toast.text}</span>
    </div>
  );
}
