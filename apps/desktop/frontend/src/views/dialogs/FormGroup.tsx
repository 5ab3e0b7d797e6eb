import type { ComponentChildren } from "preact";

import { classes } from "../../classes";

// A titled card of rows.
export function FormGroup({ title, children }: { title: ComponentChildren; children: ComponentChildren }) {
  return (
    <div class="form-group">
      <div class="form-group-title">{title}</div>
      <div class="form-card">{children}</div>
    </div>
  );
}

interface FormRowProps {
  label: ComponentChildren;
  // The id of the field the label names.
  labelFor?: string;
  extraClass?: string;
  children?: ComponentChildren;
}

// One row of a card: the label on the left, the control on the right.
export function FormRow({ label, labelFor, extraClass, children }: FormRowProps) {
  return (
    <div class={classes("form-row", extraClass)}>
      {labelFor ? <label for={labelFor}>{label}</label> : <span>{label}</span>}
      {children}
    </div>
  );
}
