import { useCallback, useEffect, useLayoutEffect, useRef, useState } from "preact/hooks";

import { classes } from "./classes";
import { icons } from "./icons";

export type ToastTone = "error" | undefined;
// `answers`: the element the toast answers, which it must not cover. A toast shown for longer than the usual
// time says more than a few words, and wraps its text instead of cutting it.
export type ShowToast = (text: string, tone?: ToastTone, answers?: Element | null, ms?: number) => void;

interface Toast {
  text: string;
  tone: ToastTone;
  answers: Element | null;
  long: boolean;
}

const toastMs = 2400;
// Room kept between the toast and the element it answers.
const clearance = 8;

// One toast at a time: a new one replaces the current one and gets the full time from its own start.
export function useToastSlot(): [Toast | null, ShowToast] {
  const [toast, setToast] = useState<Toast | null>(null);
  const timer = useRef<ReturnType<typeof setTimeout> | undefined>(undefined);
  const showToast = useCallback<ShowToast>((text, tone, answers, ms = toastMs) => {
    clearTimeout(timer.current);
    setToast({ text, tone, answers: answers ?? null, long: ms > toastMs });
    timer.current = setTimeout(() => setToast(null), ms);
  }, []);
  useEffect(() => () => clearTimeout(timer.current), []);
  return [toast, showToast];
}

// Keyed by its text, so a new text replays the entrance while the same text again only restarts the timer.
// As it is drawn, an element it answers that it would cover is scrolled up above it.
export function ToastView({ toast }: { toast: Toast | null }) {
  const own = useRef<HTMLDivElement>(null);
  useLayoutEffect(() => {
    if (toast?.answers && own.current) keepAbove(toast.answers, own.current);
  }, [toast]);
  if (!toast) return null;
  const Mark = toast.tone === "error" ? icons.circledExclamation : icons.circledCheck;
  return (
    <div ref={own} key={toast.text} class={classes("toast", toast.tone, toast.long && "long")} role="status">
      <Mark size={15} strokeWidth={2} />
      <span class="toast-text">{toast.text}</span>
    </div>
  );
}

// Measured against where the toast ends up, not where its entrance starts.
function keepAbove(element: Element, toast: HTMLElement) {
  if (!element.isConnected) return;
  const covered = element.getBoundingClientRect().bottom + clearance - toast.offsetTop;
  if (covered <= 0) return;
  scrollingAncestor(element)?.scrollBy({ top: covered });
}

function scrollingAncestor(element: Element): Element | null {
  for (let at = element.parentElement; at; at = at.parentElement) {
    const overflow = getComputedStyle(at).overflowY;
    if ((overflow === "auto" || overflow === "scroll") && at.scrollHeight > at.clientHeight) return at;
  }
  return null;
}
