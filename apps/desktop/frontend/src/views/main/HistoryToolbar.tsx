import type { ComponentChildren, RefObject } from "preact";
import { useEffect } from "preact/hooks";

import { commands } from "../../commands";
import { errorText } from "../../errors";
import { icons } from "../../icons";
import { isComposing } from "../../keys";
import { layerOpen } from "../../layers";
import { IconButton } from "../../primitives/IconButton";
import { Menu } from "../../primitives/Menu";
import { texts } from "../../texts";
import type { ShowToast } from "../../toast";
import { pickAndSend } from "./file-sending";
import { historyTabs, type HistoryTab } from "./history-rules";

interface HistoryToolbarProps {
  query: string;
  setQuery: (query: string) => void;
  filter: HistoryTab;
  setFilter: (filter: HistoryTab) => void;
  actions: ComponentChildren;
  // The search input, which the main view also focuses.
  input: RefObject<HTMLInputElement>;
}

// The search, the kind tabs and the send actions. The bar and its filler move the window when dragged.
export function HistoryToolbar({ query, setQuery, filter, setFilter, actions, input }: HistoryToolbarProps) {
  useEffect(() => {
    // Ctrl+F (Meta+F) anywhere finds in the history, not in the page; not while a dialog or menu lies over
    // the search field.
    const onKeyDown = (event: KeyboardEvent) => {
      if (!(event.ctrlKey || event.metaKey) || event.key.toLowerCase() !== "f") return;
      event.preventDefault();
      if (layerOpen()) return;
      input.current?.focus();
      input.current?.select();
    };
    window.addEventListener("keydown", onKeyDown);
    return () => window.removeEventListener("keydown", onKeyDown);
  }, []);

  return (
    <div class="toolbar" data-drag-region>
      <label class="search">
        <icons.magnifier size={14} strokeWidth={1.9} />
        <input
          ref={input}
          type="text"
          aria-label={texts.history.search}
          placeholder={texts.history.search}
          spellcheck={false}
          value={query}
          onInput={(event) => setQuery(event.currentTarget.value)}
          onKeyDown={(event) => {
            if (event.key === "Escape" && !isComposing(event)) setQuery("");
          }}
        />
        {query !== "" && <IconButton icon={icons.cross} label={texts.history.clear} size={13} onClick={() => setQuery("")} />}
      </label>
      <div class="seg" role="tablist">
        {historyTabs.map((tab) => (
          <button
            key={tab.key}
            type="button"
            role="tab"
            aria-selected={tab.key === filter}
            class={tab.key === filter ? "on" : undefined}
            onClick={() => setFilter(tab.key)}
          >
            {tab.label}
          </button>
        ))}
      </div>
      <div class="toolbar-fill" data-drag-region />
      {actions}
    </div>
  );
}

// Sending files, folders or the clipboard, possible only while some paired device is online.
export function ToolbarActions({ online, toast }: { online: boolean; toast: ShowToast }) {
  const sendClipboard = () =>
    commands.sendClipboard().then(
      () => toast(texts.history.sent),
      (error) => toast(errorText(error), "error"),
    );
  const filesLabel = (
    <>
      <icons.uploadTray size={14} strokeWidth={1.75} />
      <span class="btn-label">{texts.history.files}</span>
    </>
  );
  return (
    <>
      {online ? (
        <Menu
          items={[
            { label: texts.history.pickFiles, onClick: () => pickAndSend(false, toast) },
            { label: texts.history.pickFolders, onClick: () => pickAndSend(true, toast) },
          ]}
          label={texts.history.sendFiles}
          title={texts.history.sendFiles}
          className="btn"
          align="right"
        >
          {filesLabel}
        </Menu>
      ) : (
        <button type="button" class="btn" title={texts.history.sendFiles} disabled>
          {filesLabel}
        </button>
      )}
      <button type="button" class="btn primary" title={texts.history.sendClipboardTip} disabled={!online} onClick={sendClipboard}>
        <icons.clipboardArrow size={14} strokeWidth={1.9} />
        <span class="btn-label">{texts.history.sendClipboard}</span>
      </button>
    </>
  );
}
