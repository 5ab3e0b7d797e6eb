// Keys that belong to the input method: while a Korean syllable is being composed, Enter or Escape ends
// the composition and must not also copy, submit, paste or close.
export function isComposing(event: KeyboardEvent): boolean {
  return event.isComposing || event.keyCode === 229;
}
