import type { JSX } from "preact";

import { classes } from "../classes";
import type { Icon } from "../icons";

interface IconButtonProps {
  icon: Icon;
  label: string;
  onClick?: (event: JSX.TargetedMouseEvent<HTMLButtonElement>) => void;
  danger?: boolean;
  active?: boolean;
  disabled?: boolean;
  size?: number;
}

// An icon alone; its label is both tooltip and accessible name. The click stays here, so a button inside a
// clickable row does not also press the row.
export function IconButton({ icon: Glyph, label, onClick, danger, active, disabled, size = 16 }: IconButtonProps) {
  return (
    <button
      type="button"
      class={classes("icon-btn", danger && "danger", active && "active")}
      title={label}
      aria-label={label}
      disabled={disabled}
      onClick={(event) => {
        event.stopPropagation();
        onClick?.(event);
      }}
    >
      <Glyph size={size} strokeWidth={1.75} />
    </button>
  );
}
