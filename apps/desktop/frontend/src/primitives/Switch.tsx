import { classes } from "../classes";

interface SwitchProps {
  checked: boolean;
  onChange: (checked: boolean) => void;
  disabled?: boolean;
}

export function Switch({ checked, onChange, disabled }: SwitchProps) {
  return (
    <button
      type="button"
      role="switch"
      aria-checked={checked}
      class={classes("switch", checked && "on")}
      disabled={disabled}
      onClick={() => onChange(!checked)}
    >
      <span class="knob" />
    </button>
  );
}
