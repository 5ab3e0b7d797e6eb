import { AppMark } from "../primitives/AppMark";
import { useSnapshotStore } from "../store";
import { useFollowTheme } from "../theme";

// The main window: the sidebar and the main column. Until the first snapshot only the empty frame is drawn.
export function MainView() {
  const { snap } = useSnapshotStore();
  useFollowTheme(snap?.settings.theme);
  return (
    <div class="app">
      <aside class="sidebar">
        <div class="drag-strip" data-drag-region />
      </aside>
      <main class="main">
        {snap && (
          <div class="main-shell" data-drag-region>
            <AppMark size={64} />
          </div>
        )}
      </main>
    </div>
  );
}
