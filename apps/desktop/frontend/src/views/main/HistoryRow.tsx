import type { JSX } from "preact";
import { memo } from "preact/compat";
import { useEffect, useRef, useState } from "preact/hooks";

import { assetUrl } from "../../bridge";
import { classes } from "../../classes";
import { commands } from "../../commands";
import { errorText } from "../../errors";
import { formatSize, relativeTime } from "../../format";
import { icons } from "../../icons";
import { isComposing } from "../../keys";
import { IconButton } from "../../primitives/IconButton";
import { MoreMenu, type MenuItem } from "../../primitives/Menu";
import { Tag } from "../../primitives/Tag";
import { texts } from "../../texts";
import type { ShowToast } from "../../toast";
import type { HistoryEntry } from "../../types";
import { entryRowKey, previewText } from "./history-rules";

interface HistoryRowProps {
  e: HistoryEntry;
  // Its number in the list's grid, counted from 1.
  rowIndex: number;
  now: number;
  toast: ShowToast;
  fresh: boolean;
  // The list's row that Tab reaches.
  active: boolean;
}

const copiedMs = 1200;

// One history entry, a row of the list's grid named by its content and described by its meta line. Pressing
// it, or Enter on it, copies it; its buttons and its menu act on their own. A send's toast keeps clear of the
// row it answers.
export const HistoryRow = memo(function HistoryRow({ e, rowIndex, now, toast, fresh, active }: HistoryRowProps) {
  const [copied, setCopied] = useState(false);
  const [menuOpen, setMenuOpen] = useState(false);
  const copiedTimer = useRef<ReturnType<typeof setTimeout> | undefined>(undefined);
  const row = useRef<HTMLDivElement>(null);
  useEffect(() => () => clearTimeout(copiedTimer.current), []);

  const fail = (error: unknown) => toast(errorText(error), "error");
  const copy = () =>
    commands.copyItem(e.id).then(() => {
      clearTimeout(copiedTimer.current);
      setCopied(true);
      copiedTimer.current = setTimeout(() => setCopied(false), copiedMs);
    }, fail);
  const send = () =>
    commands.sendItem(e.id).then(
      () => toast(texts.history.sent, undefined, row.current),
      (error) => toast(errorText(error), "error", row.current),
    );

  // Enter on the send button or the menu's trigger belongs to that button alone, not to the row.
  const onKeyDown = (event: JSX.TargetedKeyboardEvent<HTMLDivElement>) => {
    if (event.key !== "Enter" || isComposing(event)) return;
    const button = (event.target as Element).closest("button");
    if (button && event.currentTarget.contains(button)) return;
    event.preventDefault();
    copy();
  };

  const name = `row-${e.id}-name`;
  const meta = `row-${e.id}-meta`;
  return (
    <div
      ref={row}
      class={classes("row", `kind-${e.kind}`, copied && "copied", fresh && "fresh")}
      role="row"
      data-row={entryRowKey(e.id)}
      aria-rowindex={rowIndex}
      tabIndex={active ? 0 : -1}
      aria-labelledby={name}
      aria-describedby={meta}
      onClick={copy}
      onKeyDown={onKeyDown}
    >
      <div class="row-lead" aria-hidden="true">
        <KindIcon kind={e.kind} />
      </div>
      <div class="row-body" role="gridcell">
        <RowContent e={e} id={name} />
        <RowMeta e={e} now={now} id={meta} />
      </div>
      <div class={classes("row-actions", menuOpen && "open")} role="gridcell">
        {copied ? (
          <span class="copied-mark">
            <icons.check size={15} strokeWidth={2.25} />
          </span>
        ) : (
          <IconButton icon={icons.paperPlane} label={texts.history.sendToDevices} tabIndex={-1} onClick={send} />
        )}
        <MoreMenu items={rowMenu(e, { copy, send, fail, toast })} onOpenChange={setMenuOpen} owner={name} tabIndex={-1} />
      </div>
    </div>
  );
});

function KindIcon({ kind }: { kind: HistoryEntry["kind"] }) {
  const Glyph = kind === "image" ? icons.picture : kind === "file" ? icons.document : icons.textGlyph;
  return <Glyph size={15} strokeWidth={1.75} />;
}

// The element with `id` holds the row's name: an image, drawn or not, is named by its kind.
function RowContent({ e, id }: { e: HistoryEntry; id: string }) {
  if (e.kind === "image") {
    const named = { id, role: "img" as const, "aria-label": texts.history.tabs.image };
    if (!e.thumb) return <div class="image-ph" {...named} />;
    return (
      <div class="image-wrap" {...named}>
        <img src={assetUrl(e.thumb)} loading="lazy" decoding="async" draggable={false} alt="" />
      </div>
    );
  }
  if (e.kind === "file") {
    return (
      <div class="file-line">
        <span class="file-name" id={id}>
          {e.name}
        </span>
      </div>
    );
  }
  if (e.sensitive) {
    return (
      <div class="text-preview masked" id={id}>
        <icons.padlock size={13} strokeWidth={2} />
        {texts.history.masked}
      </div>
    );
  }
  return (
    <div class="text-preview" id={id}>
      {previewText(e.text)}
    </div>
  );
}

function RowMeta({ e, now, id }: { e: HistoryEntry; now: number; id: string }) {
  const incoming = e.sourceId !== null;
  const Direction = incoming ? icons.arrowDownLeft : icons.arrowUpRight;
  return (
    <div class="meta" id={id}>
      <span class={incoming ? "dir in" : "dir out"}>
        <Direction size={12} strokeWidth={2} />
      </span>
      <span class="meta-source">{incoming ? e.sourceName : texts.history.thisDevice}</span>
      <span class="sep" />
      <span>{relativeTime(e.ts, now)}</span>
      {e.kind === "image" && !!e.width && (
        <>
          <span class="sep" />
          <span>{texts.history.dimensions(e.width, e.height ?? 0)}</span>
        </>
      )}
      {e.kind !== "text" && (
        <>
          <span class="sep" />
          <span>{formatSize(e.size)}</span>
        </>
      )}
      {e.overAutoLimit && <Tag>{texts.history.overAutoLimit}</Tag>}
      {e.sensitive && <Tag tone="yellow">{texts.history.expiresSoon}</Tag>}
      {e.rich && <Tag>{texts.history.formatted}</Tag>}
      {e.pinned && (
        <span class="pin-mark" role="img" aria-label={texts.history.pinned}>
          <icons.pin size={12} strokeWidth={2} />
        </span>
      )}
    </div>
  );
}

interface RowActions {
  copy: () => void;
  send: () => void;
  fail: (error: unknown) => void;
  toast: ShowToast;
}

function rowMenu(e: HistoryEntry, { copy, send, fail, toast }: RowActions): MenuItem[] {
  const items: MenuItem[] = [
    { label: texts.history.copy, icon: icons.twoSheets, onClick: copy },
    { label: texts.history.sendToDevices, icon: icons.paperPlane, onClick: send },
  ];
  if (e.kind === "text" && e.rich) {
    items.push({
      label: texts.history.copyPlain,
      icon: icons.textGlyph,
      onClick: () => commands.copyPlain(e.id).then(() => toast(texts.history.copiedPlain), fail),
    });
  }
  items.push({
    label: e.pinned ? texts.history.unpin : texts.history.pin,
    icon: e.pinned ? icons.crossedPin : icons.pin,
    onClick: () => commands.setPinned(e.id, !e.pinned).catch(fail),
  });
  if (e.kind !== "text") {
    items.push(
      { label: texts.history.open, icon: icons.boxOutgoingArrow, onClick: () => commands.openItem(e.id).catch(fail) },
      { label: texts.history.reveal, icon: icons.openFolder, onClick: () => commands.revealItem(e.id).catch(fail) },
    );
  }
  // A failed delete is not reported: the row simply stays.
  items.push("sep", {
    label: texts.history.remove,
    icon: icons.wasteBin,
    danger: true,
    onClick: () => commands.deleteItem(e.id).catch(() => {}),
  });
  return items;
}
