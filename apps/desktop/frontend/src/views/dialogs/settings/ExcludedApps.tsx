import { icons } from "../../../icons";
import { IconButton } from "../../../primitives/IconButton";
import { Menu, type MenuItem } from "../../../primitives/Menu";
import { texts } from "../../../texts";
import type { AppRef } from "../../../types";
import { FormGroup } from "../FormGroup";
import { appsToOffer, withoutApp } from "./settings-rules";

interface ExcludedAppsProps {
  excluded: AppRef[];
  running: AppRef[];
  commit: (excludedApps: AppRef[]) => void;
  // The add menu opened: the running applications are asked again.
  onMenuOpen: () => void;
}

// Applications in front of which a copy is neither sent nor kept. A removal takes every entry of its id.
export function ExcludedApps({ excluded, running, commit, onMenuOpen }: ExcludedAppsProps) {
  const offered = appsToOffer(running, excluded);
  const items: MenuItem[] =
    offered.length > 0
      ? offered.map((app) => ({ label: app.name, onClick: () => commit([...excluded, app]) }))
      : [{ label: texts.settings.noAppToAdd, onClick: () => {} }];
  return (
    <FormGroup title={texts.settings.excluded}>
      {excluded.length === 0 ? (
        <div class="form-row">
          <span class="form-note">{texts.settings.excludedNote}</span>
        </div>
      ) : (
        excluded.map((app, index) => (
          <div class="form-row" key={`${index} ${app.id}`}>
            <div class="app-ref">
              <span>{app.name}</span>
              <span class="mono">{app.id}</span>
            </div>
            <IconButton icon={icons.cross} label={texts.settings.removeApp(app.name)} onClick={() => commit(withoutApp(excluded, app.id))} />
          </div>
        ))
      )}
      <div class="form-row">
        <Menu
          items={items}
          label={texts.settings.addRunning}
          className="btn ghost small"
          align="left"
          onOpenChange={(open) => open && onMenuOpen()}
        >
          <icons.plus size={13} strokeWidth={2} />
          {texts.settings.addRunning}
        </Menu>
      </div>
    </FormGroup>
  );
}
