// Where a key moves the focus in a run of `count` items from item `at` (-1: from none of them): ArrowDown and
// ArrowUp to the next and the previous one, Home and End to the first and the last; null for any other key
// and for an empty run. A menu wraps round at its ends; a list stops there.
export function itemAfterKey(key: string, at: number, count: number, wrap: boolean): number | null {
  if (count === 0) return null;
  const last = count - 1;
  switch (key) {
    case "ArrowDown":
      if (at < 0) return 0;
      return at < last ? at + 1 : wrap ? 0 : last;
    case "ArrowUp":
      if (at < 0) return last;
      return at > 0 ? at - 1 : wrap ? last : 0;
    case "Home":
      return 0;
    case "End":
      return last;
  }
  return null;
}
