import type { RefObject } from "preact";
import { useLayoutEffect, useMemo, useReducer, useRef, useState } from "preact/hooks";

import type { HistoryEntry } from "../../types";
import { entryIdOfRowKey, entryRowKey, type HistorySection } from "./history-rules";
import {
  emptyHeights,
  forgetHeights,
  listHeight,
  recordRow,
  rowOffset,
  rowWindow,
  type RowHeights,
  type RowWindow,
} from "./row-window";
import { restoreAnchor, takeAnchor, type ScrollAnchor } from "./scroll-anchor";

// What the user does to the list that ends a scroll to the top.
const userInput = ["wheel", "pointerdown", "keydown", "touchstart"];

// Drawn beyond each end of the visible part, so that a scroll by less than half of it draws nothing new.
const marginPx = 600;

interface View {
  // From the top of the first section to the top of the visible part.
  top: number;
  height: number;
}

export interface DrawnRows extends RowWindow {
  // Scrolls smoothly to the top, the rows seen meanwhile left to move with what changes above them.
  scrollToTop: () => void;
}

// The sections' rows that the list draws now (row-window.ts): those near the visible part of `list`, whose
// sections lie in `days`, the row of `keptKey` and the anchor (scroll-anchor.ts), the focused or first row
// seen, which stays where it is seen while rows around it are drawn, measured or changed, unless the list
// is at its top. Drawn rows and headings are measured whenever their size changes; the rows drawn are taken
// anew after a scroll by half the margin, a change of the list's size or a measurement that moves the rows.
export function useDrawnRows(
  list: RefObject<HTMLElement>,
  days: RefObject<HTMLElement>,
  sections: HistorySection[],
  keptKey: string | null,
): DrawnRows {
  const [heights] = useState<RowHeights>(emptyHeights);
  const [view, setView] = useState<View>(() => ({ top: 0, height: window.innerHeight }));
  const [measures, remeasured] = useReducer((count: number) => count + 1, 0);
  const drawn = useRef(new Map<string, HistoryEntry>());
  const anchor = useRef<ScrollAnchor | null>(null);
  const goingUp = useRef(false);
  const observer = useRef<ResizeObserver | null>(null);
  const observed = useRef(new Set<Element>());
  const read = useRef(() => {});
  const shown = useRef(sections);
  shown.current = sections;

  // Kept near the rows there are, so that a list grown shorter (a search) draws its end at once, before
  // the scroll position follows. Rows just drawn and not yet measured may make the list seem a little
  // shorter than it is: that is left to the margin.
  const keptId = entryIdOfRowKey(keptKey);
  const anchorId = entryIdOfRowKey(anchor.current?.key ?? null);
  const rows = useMemo(() => {
    const top = Math.min(view.top, Math.max(0, listHeight(sections, heights) - view.height) + marginPx / 2);
    return rowWindow(sections, heights, top - marginPx, top + view.height + marginPx, new Set([keptId, anchorId]));
  }, [sections, view, measures, keptId, anchorId]);
  drawn.current = new Map();
  for (const part of rows.parts) {
    if ("gap" in part) continue;
    for (const inner of part.parts) if ("entry" in inner) drawn.current.set(entryRowKey(inner.entry.id), inner.entry);
  }

  // Puts the anchor's row back where it was seen, less what the list was scrolled since, and takes the
  // first row seen anew after a scroll or where that row is gone or the list is at its top; true when the
  // list was scrolled. A scroll takes the anchor anew only once the rows are back in place: a thumbnail
  // that came since the last frame moved them, and the next frame's measurement would not move them back.
  const settle = (scrolled: boolean) => {
    const scroller = list.current!;
    const rowsIn = days.current;
    if (!rowsIn || goingUp.current) return false;
    const last = anchor.current;
    const restored = last && last.scrollTop > 0 ? restoreAnchor(scroller, rowsIn, last) : "lost";
    if (restored === "lost" || scrolled) anchor.current = takeAnchor(scroller, rowsIn);
    return restored === "moved";
  };

  useLayoutEffect(() => {
    const scroller = list.current!;
    let width = -1;
    let frame = 0;
    // Where the visible part begins, as the rows' heights now stand: the drawn gaps may still stand for
    // heights measured since, so the place is taken from the anchor's row where there is one.
    read.current = () => {
      const first = days.current;
      if (!first) return;
      const visible = scroller.getBoundingClientRect().top;
      let top = visible - first.getBoundingClientRect().top;
      const seen = anchor.current;
      const offset = seen && rowOffset(shown.current, heights, entryIdOfRowKey(seen.key) ?? "");
      const row = offset !== null && first.querySelector(`[data-row="${CSS.escape(seen!.key)}"]`);
      if (row) top = offset! - (row.getBoundingClientRect().top - visible);
      const next = { top, height: scroller.clientHeight };
      setView((last) => (Math.abs(last.top - next.top) < marginPx / 2 && last.height === next.height ? last : next));
    };
    const onScroll = () => {
      if (scroller.scrollTop <= 0) goingUp.current = false;
      settle(true);
      read.current();
    };
    const onInput = () => {
      goingUp.current = false;
    };
    // Taken up at the next frame: new rows drawn within the observer's own delivery would be observed too
    // late for it, which the engine reports as a loop.
    const redraw = () => {
      if (frame === 0) frame = requestAnimationFrame(() => ((frame = 0), remeasured(0)));
    };
    const resizes = new ResizeObserver((records) => {
      let moved = false;
      for (const record of records) {
        if (record.target !== scroller) continue;
        if (record.contentRect.width !== width) {
          width = record.contentRect.width;
          forgetHeights(heights);
          // Observed anew, every drawn row is measured again at the new width.
          for (const element of observed.current) resizes.unobserve(element);
          observed.current.clear();
          moved = true;
        }
        read.current();
      }
      for (const { target, borderBoxSize } of records) {
        const height = borderBoxSize[0].blockSize;
        if (target === scroller || height === 0) continue;
        if (target.classList.contains("day-head")) {
          moved ||= heights.head !== height;
          heights.head = height;
          continue;
        }
        // A thumbnail still loading takes no room yet: the row is measured once it has come.
        const entry = drawn.current.get((target as HTMLElement).dataset.row ?? "");
        if (entry && target.querySelector("img")?.complete !== false) {
          moved = recordRow(heights, entry, height) || moved;
        }
      }
      // A row above that grew (a thumbnail loaded) moves the rows seen before this frame is drawn.
      if (settle(false)) read.current();
      if (moved) redraw();
    });
    observer.current = resizes;
    resizes.observe(scroller);
    scroller.addEventListener("scroll", onScroll, { passive: true });
    for (const type of userInput) scroller.addEventListener(type, onInput, { passive: true });
    read.current();
    return () => {
      scroller.removeEventListener("scroll", onScroll);
      for (const type of userInput) scroller.removeEventListener(type, onInput);
      resizes.disconnect();
      cancelAnimationFrame(frame);
    };
  }, []);

  useLayoutEffect(() => {
    if (settle(false)) read.current();
    // The drawn rows and headings are observed, and no others.
    const resizes = observer.current!;
    const now = new Set<Element>(days.current?.querySelectorAll("[data-row], .day-head") ?? []);
    for (const element of observed.current) {
      if (now.has(element)) continue;
      resizes.unobserve(element);
      observed.current.delete(element);
    }
    for (const element of now) {
      if (observed.current.has(element)) continue;
      resizes.observe(element);
      observed.current.add(element);
    }
  });

  const scrollToTop = () => {
    goingUp.current = true;
    anchor.current = null;
    list.current?.scrollTo({ top: 0, behavior: "smooth" });
  };
  return { ...rows, scrollToTop };
}
