// What keeps the rows the user sees in place while rows above them change: the row with the focus, or the
// first row seen, is taken as the anchor, with where it stood, and when drawing or measuring moves it, the
// list is scrolled by as much.
// The web engine's own anchoring is off for the list (styles.css): it takes some changes above the rows
// and not others, and engines differ in which.

export interface ScrollAnchor {
  key: string;
  // The row's top, from the top of the list's visible part, when the list was scrolled to `scrollTop`.
  top: number;
  scrollTop: number;
}

// The row in `rows` that holds the focus when it is in sight, so that whatever changes above or below the
// row the user is on leaves it where it is; else the first drawn row whose bottom lies below the top of
// `scroller`'s visible part.
export function takeAnchor(scroller: HTMLElement, rows: HTMLElement): ScrollAnchor | null {
  const { top, bottom } = scroller.getBoundingClientRect();
  const anchorOf = (row: HTMLElement, box: DOMRect) => ({
    key: row.dataset.row!,
    top: box.top - top,
    scrollTop: scroller.scrollTop,
  });
  const focused = document.activeElement?.closest<HTMLElement>("[data-row]");
  if (focused && rows.contains(focused)) {
    const box = focused.getBoundingClientRect();
    if (box.bottom > top && box.top < bottom) return anchorOf(focused, box);
  }
  for (const row of rows.querySelectorAll<HTMLElement>("[data-row]")) {
    const box = row.getBoundingClientRect();
    if (box.bottom > top) return anchorOf(row, box);
  }
  return null;
}

export type Restored = "kept" | "moved" | "lost";

// Scrolls `scroller` so that the anchor's row stands where it stood, less what the list was scrolled since;
// "lost" when the row is not drawn. The anchor is brought up to date with the scroll.
export function restoreAnchor(scroller: HTMLElement, rows: HTMLElement, anchor: ScrollAnchor): Restored {
  const row = rows.querySelector(`[data-row="${CSS.escape(anchor.key)}"]`);
  if (!row) return "lost";
  const scrolled = scroller.scrollTop;
  const wanted = anchor.top - (scrolled - anchor.scrollTop);
  const shift = row.getBoundingClientRect().top - scroller.getBoundingClientRect().top - wanted;
  // Taken against the scroll position asked for, not the one reached: the engine may round it to whole
  // pixels, and the rounding must not add up from one change to the next.
  anchor.top = wanted;
  anchor.scrollTop = scrolled + shift;
  if (Math.abs(shift) < 0.5) {
    anchor.scrollTop = scrolled;
    return "kept";
  }
  scroller.scrollTop = scrolled + shift;
  return "moved";
}
