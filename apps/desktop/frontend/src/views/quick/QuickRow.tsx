import { assetUrl } from "../../bridge";
import { classes } from "../../classes";
import { icons } from "../../icons";
import { texts } from "../../texts";
import type { HistoryEntry } from "../../types";
import { metaLine, rowLine } from "./quick-rules";

export const keyHintRows = 9;

export const optionId = (index: number) => `quick-option-${index}`;

interface QuickRowProps {
  entry: HistoryEntry;
  index: number;
  selected: boolean;
  now: number;
  modKeyLabel: string;
  onHover: (index: number) => void;
  onPick: (entry: HistoryEntry) => void;
}

// One entry of the quick-paste list; the pointer over it selects it, a click picks it.
export function QuickRow({ entry, index, selected, now, modKeyLabel, onHover, onPick }: QuickRowProps) {
  const Glyph = entry.kind === "image" ? icons.picture : entry.kind === "file" ? icons.document : icons.textGlyph;
  return (
    <div
      id={optionId(index)}
      role="option"
      aria-selected={selected}
      class={classes("quick-row", `kind-${entry.kind}`, selected && "on")}
      data-i={index}
      onMouseMove={() => onHover(index)}
      onClick={() => onPick(entry)}
    >
      <div class="row-lead">
        <Glyph size={14} strokeWidth={1.9} />
      </div>
      <div class="quick-body">
        <RowLine entry={entry} />
        <div class="quick-meta">{metaLine(entry, now)}</div>
      </div>
      {entry.pinned && (
        <span class="quick-pin" role="img" aria-label={texts.quick.pinned}>
          <icons.pin size={12} strokeWidth={2.25} />
        </span>
      )}
      {index < keyHintRows && <span class="quick-kbd small">{`${modKeyLabel}${index + 1}`}</span>}
    </div>
  );
}

function RowLine({ entry }: { entry: HistoryEntry }) {
  if (entry.kind === "image" && entry.thumb) {
    return (
      <div role="img" aria-label={texts.history.tabs.image}>
        <img src={assetUrl(entry.thumb)} alt="" draggable={false} />
      </div>
    );
  }
  if (entry.sensitive) {
    return (
      <div class="quick-text masked">
        <icons.padlock size={12} strokeWidth={2} />
        {texts.quick.masked}
      </div>
    );
  }
  return <div class="quick-text">{rowLine(entry)}</div>;
}
