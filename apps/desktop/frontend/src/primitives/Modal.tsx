import type { ComponentChildren } from "preact";
import { createPortal } from "preact/compat";
import { useLayoutEffect, useRef } from "preact/hooks";

import { classes } from "../classes";
import { icons } from "../icons";
import { useModalLayer } from "../layers";
import { texts } from "../texts";
import { IconButton } from "./IconButton";

interface ModalProps {
  children?: ComponentChildren;
  onClose?: () => void;
  width?: number;
  title?: string;
  subtitle?: ComponentChildren;
  icon?: ComponentChildren;
  iconTone?: string;
  footer?: ComponentChildren;
  footerSpread?: boolean;
  // Drawn above every other modal and the onboarding, and the first to receive Escape, whenever it opened.
  above?: boolean;
  // When given, the panel itself takes the keyboard focus again whenever this value changes, so that a key
  // pressed for something else reaches none of the new content's buttons.
  panelFocus?: string;
}

// A dialog over a scrim, drawn in the document body so that its presses never reach the element that
// opened it. Without `onClose` the user cannot dismiss it: Escape and the scrim do nothing.
export function Modal(props: ModalProps) {
  const { children, onClose, width = 380, title, subtitle, icon, iconTone, footer, footerSpread, above, panelFocus } = props;
  const panel = useRef<HTMLDivElement>(null);
  useModalLayer(panel, onClose, above);
  useLayoutEffect(() => {
    if (panelFocus !== undefined) panel.current?.focus();
  }, [panelFocus]);
  // A press that starts on the panel and ends on the scrim (a text selection, say) does not close.
  const pressedOnScrim = useRef(false);
  return createPortal(
    <div
      class={classes("scrim", above && "above")}
      onPointerDown={(event) => (pressedOnScrim.current = event.target === event.currentTarget)}
      onClick={(event) => {
        if (event.target === event.currentTarget && pressedOnScrim.current) onClose?.();
        pressedOnScrim.current = false;
      }}
    >
      <div
        ref={panel}
        class="modal"
        role="dialog"
        aria-modal="true"
        aria-label={title}
        tabIndex={-1}
        style={{ width: `${width}px` }}
      >
        {title !== undefined && (
          <div class={classes("modal-head", subtitle === undefined && "single")}>
            {icon !== undefined && <div class={classes("modal-icon", iconTone)}>{icon}</div>}
            <div class="modal-titles">
              <div class="modal-title">{title}</div>
              {subtitle !== undefined && <div class="modal-sub">{subtitle}</div>}
            </div>
            {onClose && (
              <span class="modal-close">
                <IconButton icon={icons.cross} label={texts.frame.close} onClick={onClose} />
              </span>
            )}
          </div>
        )}
        <div class="modal-body">{children}</div>
        {footer !== undefined && <div class={classes("modal-foot", footerSpread && "spread")}>{footer}</div>}
      </div>
    </div>,
    document.body,
  );
}
