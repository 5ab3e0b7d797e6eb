interface NumberFieldProps {
  id: string;
  value: number;
  min: number;
  max?: number;
  // The whole number a typed text stands for.
  read: (text: string) => number;
  onValue: (value: number) => void;
  onLeave: () => void;
}

// A field of whole numbers. Each keystroke that leaves a readable text sets the value it stands for, which
// the field then shows (a fraction cut, an emptied field filled: every edit renders the field again); a
// text the field cannot read yet (a lone "-") is left as typed.
export function NumberField({ id, value, min, max, read, onValue, onLeave }: NumberFieldProps) {
  return (
    <input
      id={id}
      class="field num"
      type="number"
      min={min}
      max={max}
      step={1}
      value={String(value)}
      onInput={(event) => {
        const field = event.currentTarget;
        if (!field.validity.badInput) onValue(read(field.value));
      }}
      onBlur={onLeave}
    />
  );
}
