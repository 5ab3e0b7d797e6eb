import type { JSX } from "preact";
import { useEffect, useLayoutEffect, useMemo, useReducer, useRef } from "preact/hooks";

import { listen, onFocusChange } from "../../bridge";
import { commands } from "../../commands";
import { errorText } from "../../errors";
import { icons } from "../../icons";
import { isComposing } from "../../keys";
import { runsOnMac } from "../../platform";
import { texts } from "../../texts";
import { useFollowTheme } from "../../theme";
import type { HistoryEntry } from "../../types";
import { loadQuickData, type QuickData } from "./quick-data";
import { quickKeyAction, visibleRows } from "./quick-rules";
import { optionId, QuickRow } from "./QuickRow";

const isMac = runsOnMac();
const modKeyLabel = texts.quick.modKey(isMac);
// The focus stays in the field; the field names the selected row as its active descendant, so that the
// selection is told as the arrows move it.
const listId = "quick-list";

interface ViewState extends QuickData {
  query: string;
  selected: number;
  error: string | null;
}

const initialState: ViewState = {
  entries: [],
  autoPaste: true,
  theme: null,
  shortcutLabel: "",
  pasteAllowed: true,
  query: "",
  selected: 0,
  error: null,
};

const update = (state: ViewState, change: Partial<ViewState>): ViewState => ({ ...state, ...change });

// The whole page of the quick-paste window: a search field over the history, picked with the keyboard or
// the mouse. It fetches and listens on its own, without the snapshot store; the page stays loaded while the
// window is hidden, and each opening by the shortcut ("quick-open") starts it afresh.
export function QuickView() {
  const [state, change] = useReducer(update, initialState);
  const input = useRef<HTMLInputElement>(null);
  const list = useRef<HTMLDivElement>(null);
  // The showing this page is drawn for; its hides name it, so that one that arrives after the window was
  // opened again is not taken for a hide of the new showing.
  const showing = useRef<number | null>(null);
  const rows = useMemo(() => visibleRows(state.entries, state.query), [state.entries, state.query]);
  useFollowTheme(state.theme);

  // Set up as the view is first drawn, inside the page's script: a page that loads while its window is
  // shown hears of that showing at the end of its load, and must be listening by then.
  useLayoutEffect(() => {
    input.current?.focus();
    loadQuickData(change);
    const focusTimers = new Set<ReturnType<typeof setTimeout>>();
    const stopOpen = listen<number | null>("quick-open", (number) => {
      showing.current = typeof number === "number" ? number : null;
      change({ query: "", selected: 0, error: null });
      loadQuickData(change);
      const timer = setTimeout(() => {
        focusTimers.delete(timer);
        input.current?.focus();
      }, 0);
      focusTimers.add(timer);
    });
    const stopSnapshot = listen<{ history?: HistoryEntry[] | null } | null>("snapshot", (snapshot) => {
      if (Array.isArray(snapshot?.history)) change({ entries: snapshot.history });
    });
    const stopFocus = onFocusChange((focused) => {
      if (!focused) commands.quickHide(showing.current, true).catch(() => {});
    });
    // The keys are the view's only while the focus is inside it: a press anywhere but in the field (a row,
    // the footer, a key cap, the banner's button, the window's edge) leaves the focus where it was instead
    // of moving it to the body, or brings it back to the field when it had already gone. Its click still
    // acts.
    const keepFocus = (event: MouseEvent) => {
      if (event.target === input.current) return;
      event.preventDefault();
      if (!document.activeElement || document.activeElement === document.body) input.current?.focus();
    };
    document.addEventListener("mousedown", keepFocus);
    return () => {
      document.removeEventListener("mousedown", keepFocus);
      stopOpen();
      stopSnapshot();
      stopFocus();
      focusTimers.forEach(clearTimeout);
    };
  }, []);

  useEffect(() => {
    list.current?.querySelector(`[data-i="${state.selected}"]`)?.scrollIntoView({ block: "nearest" });
  }, [state.selected]);

  const pickEntry = (entry: HistoryEntry | undefined, paste: boolean, plain = false) => {
    if (!entry) return;
    commands.quickPaste(entry.id, paste && state.autoPaste, plain).catch((error) => change({ error: errorText(error) }));
  };

  const onKeyDown = (event: JSX.TargetedKeyboardEvent<HTMLDivElement>) => {
    const action = quickKeyAction(
      { key: event.key, ctrl: event.ctrlKey, meta: event.metaKey, alt: event.altKey, composing: isComposing(event) },
      { isMac, autoPaste: state.autoPaste, rowCount: rows.length, selected: state.selected, hasQuery: state.query !== "" },
    );
    if (!action) return;
    event.preventDefault();
    if (action.kind === "select") change({ selected: action.index });
    else if (action.kind === "pick") pickEntry(rows[action.index], action.paste, action.plain);
    else if (action.kind === "clearQuery") change({ query: "", selected: 0 });
    else if (action.kind === "hide") commands.quickHide(showing.current).catch(() => {});
  };

  const now = Date.now();
  return (
    <div class="quick" onKeyDown={onKeyDown}>
      <div class="quick-head">
        <icons.magnifier size={16} strokeWidth={1.9} />
        <input
          ref={input}
          role="combobox"
          aria-label={texts.quick.search}
          aria-expanded="true"
          aria-autocomplete="list"
          aria-controls={listId}
          aria-activedescendant={state.selected >= 0 && state.selected < rows.length ? optionId(state.selected) : undefined}
          value={state.query}
          placeholder={texts.quick.search}
          spellcheck={false}
          onInput={(event) => change({ query: event.currentTarget.value, selected: 0 })}
        />
        {state.shortcutLabel !== "" && <span class="quick-kbd">{state.shortcutLabel}</span>}
      </div>
      {state.autoPaste && !state.pasteAllowed && (
        <div class="quick-banner">
          <icons.shieldExclamation size={14} strokeWidth={2} />
          <span>{texts.quick.noPermission}</span>
          <button type="button" class="btn small tint" onClick={() => commands.pastePermission(true).catch(() => {})}>
            {texts.quick.allow}
          </button>
        </div>
      )}
      {state.error !== null && (
        <div class="quick-banner error">
          <span>{state.error}</span>
        </div>
      )}
      <div class="quick-list" id={listId} role="listbox" aria-label={texts.history.listName} ref={list}>
        {rows.length === 0 ? (
          <div class="quick-empty">{state.entries.length > 0 ? texts.quick.noResults : texts.quick.empty}</div>
        ) : (
          rows.map((entry, index) => (
            <QuickRow
              key={entry.id}
              entry={entry}
              index={index}
              selected={index === state.selected}
              now={now}
              modKeyLabel={modKeyLabel}
              onHover={(hovered) => hovered !== state.selected && change({ selected: hovered })}
              onPick={(picked) => pickEntry(picked, true)}
            />
          ))
        )}
      </div>
      <QuickFooter autoPaste={state.autoPaste} />
    </div>
  );
}

function QuickFooter({ autoPaste }: { autoPaste: boolean }) {
  return (
    <div class="quick-foot">
      <span>
        <icons.returnArrow size={12} strokeWidth={2} />
        {` ${autoPaste ? texts.quick.paste : texts.quick.copy}`}
      </span>
      {autoPaste && <span>{`${modKeyLabel}${texts.quick.copyOnly}`}</span>}
      <span>{`${texts.quick.altEnter(isMac)}${texts.quick.plain}`}</span>
      <span>{`${modKeyLabel}${texts.quick.pickByNumber}`}</span>
      <span>{texts.quick.close}</span>
    </div>
  );
}
