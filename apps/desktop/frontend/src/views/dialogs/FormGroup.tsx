import type { ComponentChildren } from "preact";
import { useId } from "preact/hooks";

import { classes } from "../../classes";

// A titled card of rows; the title names the group.
export function FormGroup({ title, children }: { title: ComponentChildren; children: ComponentChildren }) {
  const titleId = useId();
  return (
    <div class="form-group" role="group" aria-labelledby={titleId}>
      <div class="form-group-title" id={titleId}>
        {title}
      </div>
      <div class="form-card">{children}</div>
    </div>
  );
}

interface FormRowProps {
  label: ComponentChildren;
  // The id of the field the label names.
  labelFor?: string;
  // The id of the label itself, for a control it names without being a field.
  labelId?: string;
  extraClass?: string;
  children?: ComponentChildren;
}

// One row of a card: the label on the left, the control on the right.
export function FormRow({ label, labelFor, labelId, extraClass, children }: FormRowProps) {
  return (
    <div class={classes("form-row", extraClass)}>
      {labelFor ? <label for={labelFor}>{label}</label> : <span id={labelId}>{label}</span>}
      {children}
    </div>
  );
}
