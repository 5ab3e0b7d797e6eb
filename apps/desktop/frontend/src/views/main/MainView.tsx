import { useCallback, useEffect, useLayoutEffect, useRef, useState } from "preact/hooks";

import { onDrag } from "../../bridge";
import { classes } from "../../classes";
import { icons } from "../../icons";
import { errorNoticeMs, useErrorNotices } from "../../notices";
import { useSnapshotStore } from "../../store";
import { texts } from "../../texts";
import { useFollowTheme } from "../../theme";
import { ToastView, useToastSlot, type ShowToast } from "../../toast";
import { ConnectDialog } from "../dialogs/ConnectDialog";
import { DiagnosticsDialog } from "../dialogs/diagnostics/DiagnosticsDialog";
import { Onboarding } from "../dialogs/onboarding/Onboarding";
import { PairingDialog } from "../dialogs/PairingDialog";
import { SettingsDialog } from "../dialogs/settings/SettingsDialog";
import { sendDropped } from "./file-sending";
import { HistoryList } from "./HistoryList";
import { HistoryToolbar, ToolbarActions } from "./HistoryToolbar";
import type { HistoryTab } from "./history-rules";
import { Sidebar } from "./Sidebar";
import { hasPairedDevice, onlinePairedCount } from "./sidebar-rules";
import { UpdateBar } from "./UpdateBar";
import { useDeferredValue } from "./deferred";

// The main window: the sidebar, the history column, the dialogs above them, the drop overlay and the toast,
// which also shows the engine's failures.
// Until the first snapshot only the empty two-column frame is drawn. The dialogs lie in the order drawn
// here, each later one above the earlier, except another device's pair request: it lies above them all and
// above the onboarding, since the window is raised for it and it lapses unanswered.
export function MainView() {
  const { snap, history } = useSnapshotStore();
  useFollowTheme(snap ? snap.settings.theme : null);
  const [query, setQuery] = useState("");
  const filterQuery = useDeferredValue(query);
  const [filter, setFilter] = useState<HistoryTab>("all");
  const [settingsOpen, setSettingsOpen] = useState(false);
  const [diagnosticsOpen, setDiagnosticsOpen] = useState(false);
  const [onboardingFinished, setOnboardingFinished] = useState(false);
  const contentDrawn = useDrawnOnce(snap !== null);
  const [connectOpen, setConnectOpen] = useState(false);
  const [dragging, setDragging] = useState(false);
  const [toast, showToast] = useToastSlot();
  useErrorNotices(
    snap !== null,
    useCallback((message: string) => showToast(message, "error", null, errorNoticeMs), [showToast]),
  );
  useFileDrop(setDragging, showToast);
  const search = useRef<HTMLInputElement>(null);
  const onboardingShown = snap !== null && contentDrawn && !snap.settings.onboarded && !onboardingFinished;
  useFocusAfter(onboardingShown, search);

  if (!snap) {
    return (
      <div class="app">
        <aside class="sidebar">
          <div class="drag-strip" data-drag-region />
        </aside>
        <main class="main" />
      </div>
    );
  }
  const online = onlinePairedCount(snap.devices) > 0;
  return (
    <div class="app">
      <Sidebar snap={snap} onConnect={() => setConnectOpen(true)} onSettings={() => setSettingsOpen(true)} toast={showToast} />
      <main class="main">
        <UpdateBar toast={showToast} />
        <HistoryToolbar
          query={query}
          setQuery={setQuery}
          filter={filter}
          setFilter={setFilter}
          actions={<ToolbarActions online={online} toast={showToast} />}
          input={search}
        />
        <HistoryList
          history={history}
          transfers={snap.transfers}
          query={filterQuery}
          filter={filter}
          toast={showToast}
          hasDevices={hasPairedDevice(snap.devices)}
        />
      </main>
      <PairingDialog incoming={snap.incoming} outgoing={snap.outgoing} />
      {settingsOpen && (
        <SettingsDialog
          snap={snap}
          onClose={() => setSettingsOpen(false)}
          onDiagnostics={() => {
            setSettingsOpen(false);
            setDiagnosticsOpen(true);
          }}
        />
      )}
      {diagnosticsOpen && <DiagnosticsDialog onClose={() => setDiagnosticsOpen(false)} toast={showToast} />}
      {onboardingShown && <Onboarding snap={snap} onDone={() => setOnboardingFinished(true)} />}
      {connectOpen && <ConnectDialog onClose={() => setConnectOpen(false)} />}
      {dragging && <DropOverlay online={online} />}
      <ToastView toast={toast} />
    </div>
  );
}

// True from the first frame drawn after `ready` on (effects run once the frame is drawn). The onboarding
// waits for it: its blurred scrim makes every frame it covers costly where the web engine draws in
// software, and the window's first frame with content is drawn without it. Its fade starts from fully
// transparent, so beginning it one frame later looks the same.
function useDrawnOnce(ready: boolean): boolean {
  const [drawn, setDrawn] = useState(false);
  useEffect(() => {
    if (ready) setDrawn(true);
  }, [ready]);
  return drawn;
}

// When the layer that was `shown` goes and leaves the focus nowhere, the focus goes to `target`.
function useFocusAfter(shown: boolean, target: { current: HTMLElement | null }) {
  const wasShown = useRef(shown);
  useLayoutEffect(() => {
    const went = wasShown.current && !shown;
    wasShown.current = shown;
    const now = document.activeElement;
    if (went && (!now || now === document.body)) target.current?.focus();
  }, [shown]);
}

// Files dragged onto the window, from its first showing on: the overlay while they hover, a send when
// they are dropped.
function useFileDrop(setDragging: (dragging: boolean) => void, toast: ShowToast) {
  useEffect(
    () =>
      onDrag((kind, paths) => {
        setDragging(kind === "enter" || kind === "over");
        if (kind === "drop" && paths.length > 0) sendDropped(paths, toast);
      }),
    [],
  );
}

function DropOverlay({ online }: { online: boolean }) {
  return (
    <div class={classes("drop-overlay", !online && "off")}>
      <div class="drop-frame">
        <div class="drop-icon">
          <icons.uploadTray size={22} strokeWidth={1.75} />
        </div>
        {online ? texts.history.dropHere : texts.history.dropNoDevice}
      </div>
    </div>
  );
}
