import type { ComponentChildren } from "preact";

import { classes } from "../classes";

export type TagTone = "green" | "yellow" | "red" | "accent";

export function Tag({ tone, pulse, children }: { tone?: TagTone; pulse?: boolean; children?: ComponentChildren }) {
  return (
    <span class={classes("tag", tone)}>
      {pulse && <span class="pulse" aria-hidden="true" />}
      {children}
    </span>
  );
}
