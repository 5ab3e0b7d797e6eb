import type { JSX } from "preact";

import { classes } from "../classes";
import type { Icon } from "../icons";

interface IconButtonProps {
  icon: Icon;
  label: string;
  id?: string;
  // Ids of the elements whose texts make the accessible name in place of the label alone.
  labelledBy?: string;
  // The menu the button opens.
  popup?: { expanded: boolean; controls: string | undefined };
  tabIndex?: number;
  onClick?: (event: JSX.TargetedMouseEvent<HTMLButtonElement>) => void;
  danger?: boolean;
  active?: boolean;
  disabled?: boolean;
  size?: number;
}

// An icon alone; its label is both tooltip and accessible name. The click stays here, so a button inside a
// clickable row does not also press the row.
export function IconButton(props: IconButtonProps) {
  const { icon: Glyph, label, id, labelledBy, popup, tabIndex, onClick, danger, active, disabled, size = 16 } = props;
  return (
    <button
      type="button"
      id={id}
      class={classes("icon-btn", danger && "danger", active && "active")}
      title={label}
      aria-label={label}
      aria-labelledby={labelledBy}
      aria-haspopup={popup && "menu"}
      aria-expanded={popup?.expanded}
      aria-controls={popup?.controls}
      tabIndex={tabIndex}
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
