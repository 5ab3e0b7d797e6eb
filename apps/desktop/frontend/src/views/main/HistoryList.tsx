import { memo } from "preact/compat";
import { useEffect, useLayoutEffect, useMemo, useRef, useState } from "preact/hooks";

import { useNowTicker } from "../../clock";
import { commands } from "../../commands";
import { formatSize } from "../../format";
import { icons, type Icon } from "../../icons";
import { IconButton } from "../../primitives/IconButton";
import { texts } from "../../texts";
import type { ShowToast } from "../../toast";
import type { HistoryEntry, Transfer } from "../../types";
import { HistoryRow } from "./HistoryRow";
import {
  emptyKind,
  entryRowKey,
  rowKeys,
  transferRowKey,
  filterHistory,
  historySections,
  isFreshChange,
  progressPercent,
  searchQuery,
  type EmptyKind,
  type HistoryTab,
} from "./history-rules";
import { useDrawnRows } from "./drawn-rows";
import { useRovingRows } from "./roving-rows";
import type { SectionPart } from "./row-window";

interface HistoryListProps {
  history: HistoryEntry[];
  transfers: Transfer[];
  query: string;
  filter: HistoryTab;
  toast: ShowToast;
  hasDevices: boolean;
}

const freshMs = 600;

// Running transfers, then the history in sections, or the empty state that says why nothing shows. A push
// that only moves a transfer along redraws the transfers, not the sections. The rows are one grid, one Tab
// stop with the focus handed round by the arrows; each section is a group of rows named by its heading.
// Only the rows near the visible part are drawn, and the row that Tab reaches: gaps of their height stand
// for the others, and the grid tells how many rows it has and where each drawn one stands.
export function HistoryList({ history, transfers, query, filter, toast, hasDevices }: HistoryListProps) {
  const now = useNowTicker(30_000);
  const list = useRef<HTMLDivElement>(null);
  const days = useRef<HTMLDivElement>(null);
  const passing = useMemo(() => filterHistory(history, filter, searchQuery(query)), [history, filter, query]);
  const sections = useMemo(() => historySections(passing, now), [passing, now]);
  const keys = useMemo(() => rowKeys(transfers, sections), [transfers, sections]);
  const roving = useRovingRows(list, keys);
  const drawn = useDrawnRows(list, days, sections, roving.activeKey);
  useLayoutEffect(roving.refocus);
  const fresh = useFreshEntry(history, drawn.scrollToTop);
  const empty = emptyKind(history.length, passing.length, transfers.length, hasDevices);
  const rowProps = { now, toast, fresh, activeKey: roving.activeKey, firstRow: transfers.length + 1 };
  return (
    <div class="history" ref={list}>
      {keys.length > 0 && (
        <div
          class="history-rows"
          role="grid"
          aria-label={texts.history.listName}
          aria-rowcount={keys.length}
          onKeyDown={roving.onKeyDown}
          onFocusIn={roving.onFocusIn}
          onFocusOut={roving.onFocusOut}
        >
          {transfers.length > 0 && (
            <div role="rowgroup">
              {transfers.map((transfer, index) => (
                <TransferRow
                  key={transfer.id}
                  t={transfer}
                  rowIndex={index + 1}
                  active={transferRowKey(transfer.id) === roving.activeKey}
                />
              ))}
            </div>
          )}
          <div ref={days}>
            {drawn.parts.map((part, index) =>
              "gap" in part ? (
                <RowGap key={`gap ${index}`} height={part.gap} />
              ) : (
                <Section
                  key={`${part.section} ${sections[part.section].label}`}
                  index={part.section}
                  label={sections[part.section].label}
                  parts={part.parts}
                  {...rowProps}
                />
              ),
            )}
          </div>
        </div>
      )}
      {empty && <EmptyState kind={empty} />}
    </div>
  );
}

// Stands for rows that are not drawn. It never anchors the scroll position (styles.css).
function RowGap({ height }: { height: number }) {
  return <div class="row-gap" aria-hidden="true" style={{ height }} />;
}

// Follows the id of the whole history's first entry: when it changes from one entry to another, the list
// goes back to the top and the new first entry is fresh for a moment.
function useFreshEntry(history: HistoryEntry[], scrollToTop: () => void): string | null {
  const first = history[0]?.id;
  const [fresh, setFresh] = useState<string | null>(null);
  const lastFirst = useRef(first);
  const timer = useRef<ReturnType<typeof setTimeout> | undefined>(undefined);
  useLayoutEffect(() => {
    const previous = lastFirst.current;
    lastFirst.current = first;
    if (!isFreshChange(previous, first)) {
      if (first === undefined) {
        clearTimeout(timer.current);
        setFresh(null);
      }
      return;
    }
    scrollToTop();
    clearTimeout(timer.current);
    setFresh(first!);
    timer.current = setTimeout(() => setFresh(null), freshMs);
  }, [first]);
  useEffect(() => () => clearTimeout(timer.current), []);
  return fresh;
}

interface SectionProps {
  index: number;
  label: string;
  parts: SectionPart[];
  now: number;
  toast: ShowToast;
  fresh: string | null;
  activeKey: string | null;
  // The grid's number of the first entry's row, counted from 1.
  firstRow: number;
}

// The heading is the group's name; it is hidden from assistive technology only so that it is not read a
// second time as a stray line among the rows.
const Section = memo(function Section({ index, label, parts, now, toast, fresh, activeKey, firstRow }: SectionProps) {
  const head = `history-head-${index}`;
  return (
    <section class="day-section" role="rowgroup" aria-labelledby={head}>
      <div class="day-head" id={head} aria-hidden="true">
        {label}
      </div>
      {parts.map((part, at) =>
        "gap" in part ? (
          <RowGap key={`gap ${at}`} height={part.gap} />
        ) : (
          <HistoryRow
            key={part.entry.id}
            e={part.entry}
            rowIndex={firstRow + part.row}
            now={now}
            toast={toast}
            fresh={part.entry.id === fresh}
            active={entryRowKey(part.entry.id) === activeKey}
          />
        ),
      )}
    </section>
  );
});

function TransferRow({ t, rowIndex, active }: { t: Transfer; rowIndex: number; active: boolean }) {
  const sending = t.direction === "send";
  const Arrow = sending ? icons.arrowUp : icons.arrowDown;
  const name = `transfer-${t.id}-name`;
  const meta = `transfer-${t.id}-meta`;
  return (
    <div
      class="row transfer"
      role="row"
      data-row={transferRowKey(t.id)}
      aria-rowindex={rowIndex}
      tabIndex={active ? 0 : -1}
      aria-labelledby={name}
      aria-describedby={meta}
    >
      <div class="row-lead" aria-hidden="true">
        <Arrow size={15} strokeWidth={1.9} />
      </div>
      <div class="row-body" role="gridcell">
        <div class="file-line">
          <span class="file-name" id={name}>
            {t.name}
          </span>
        </div>
        <div class="progress">
          <div style={{ width: `${progressPercent(t.done, t.total)}%` }} />
        </div>
        <div class="meta" id={meta}>
          <span class="meta-source">{t.deviceName}</span>
          <span>{`${formatSize(t.done)} / ${formatSize(t.total)}`}</span>
        </div>
      </div>
      <div class="row-actions always" role="gridcell">
        <IconButton
          icon={icons.cross}
          label={sending ? texts.history.cancelSend : texts.history.cancelReceive}
          tabIndex={-1}
          // A failed cancel is not reported: the transfer goes on showing.
          onClick={() => commands.cancelTransfer(t.id).catch(() => {})}
        />
      </div>
    </div>
  );
}

const emptyStates: Record<EmptyKind, { icon: Icon; title: string; line: string }> = {
  search: { icon: icons.magnifierCross, title: texts.history.noResults, line: texts.history.noResultsLine },
  empty: { icon: icons.inboxTray, title: texts.history.empty, line: texts.history.emptyLine },
  nodevice: { icon: icons.chainLink, title: texts.history.noDevice, line: texts.history.noDeviceLine },
};

function EmptyState({ kind }: { kind: EmptyKind }) {
  const { icon: Glyph, title, line } = emptyStates[kind];
  return (
    <div class={`empty empty-${kind}`}>
      <div class="empty-icon">
        <Glyph size={22} strokeWidth={1.75} />
      </div>
      <div class="empty-title">{title}</div>
      <div class="empty-sub">{line}</div>
    </div>
  );
}
