import { useEffect, useState } from "preact/hooks";

import { commands, framework } from "../../../commands";
import { icons } from "../../../icons";
import { isComposing } from "../../../keys";
import { runsOnMac } from "../../../platform";
import { ConfirmDialog } from "../../../primitives/ConfirmDialog";
import { Modal } from "../../../primitives/Modal";
import { Switch } from "../../../primitives/Switch";
import { texts } from "../../../texts";
import type { AppRef, QuickPreset, Settings, Snapshot } from "../../../types";
import { ErrorLine } from "../ErrorLine";
import { FormGroup, FormRow } from "../FormGroup";
import { useStillShown } from "../still-shown";
import { ExcludedApps } from "./ExcludedApps";
import { NumberField } from "./NumberField";
import { boundedHistoryLimit, historyLimitRange, shownFolder, shownShortcut, typedHistoryLimit, typedMegabytes } from "./settings-rules";
import { UpdateSection } from "./UpdateSection";
import { useWorkingCopy, type WorkingCopy } from "./working-copy";

interface SettingsDialogProps {
  snap: Snapshot;
  onClose: () => void;
  onDiagnostics: () => void;
}

const ignore = () => {};

// What the dialog reads from outside the settings when it opens.
function useOpeningReads() {
  const [loginStart, setLoginStart] = useState<boolean | null>(null);
  const [version, setVersion] = useState("");
  const [running, setRunning] = useState<AppRef[]>([]);
  const [presets, setPresets] = useState<QuickPreset[]>([]);
  const [pasteAllowed, setPasteAllowed] = useState(true);
  const shown = useStillShown();
  const whileShown =
    <T,>(set: (value: T) => void) =>
    (value: T) => {
      if (shown.current) set(value);
    };
  // A reply that is not a list counts as an empty one.
  const listOf = <T,>(set: (list: T[]) => void) => whileShown((value: T[]) => set(Array.isArray(value) ? value : []));
  const askRunning = () => commands.runningApps().then(listOf(setRunning), ignore);
  const askPaste = (prompt: boolean) => commands.pastePermission(prompt).then(whileShown(setPasteAllowed), ignore);
  const readLoginStart = () => framework.autostartIsEnabled();
  useEffect(() => {
    readLoginStart().then(whileShown(setLoginStart), () => whileShown(setLoginStart)(null));
    framework.appVersion().then(whileShown(setVersion), ignore);
    askRunning();
    commands.quickPresets().then(listOf(setPresets), ignore);
    askPaste(false);
  }, []);
  // No busy state: the switch shows what is read after the change, or what was asked when that fails.
  const switchLoginStart = (on: boolean) =>
    (on ? framework.autostartEnable() : framework.autostartDisable())
      .catch(ignore)
      .then(readLoginStart)
      .then(whileShown(setLoginStart), () => whileShown(setLoginStart)(on));
  return { loginStart, switchLoginStart, version, running, askRunning, presets, pasteAllowed, askPaste };
}

// Every setting, start at login, updates, the way to the diagnostics and the clearing of the history.
export function SettingsDialog({ snap, onClose, onDiagnostics }: SettingsDialogProps) {
  const copy = useWorkingCopy(snap.settings);
  const reads = useOpeningReads();
  const [confirmOpen, setConfirmOpen] = useState(false);
  const { settings, commit } = copy;
  const switchRow = (key: BooleanKey, label: string) => (
    <FormRow label={label}>
      <Switch label={label} checked={settings[key]} onChange={(on) => commit({ [key]: on })} />
    </FormRow>
  );
  const address = snap.me.addresses[0];

  return (
    <>
      <Modal
        width={460}
        onClose={onClose}
        icon={<icons.gear size={20} strokeWidth={1.75} />}
        title={texts.settings.title}
        subtitle={address === undefined ? texts.settings.offline : <span class="mono">{address}</span>}
      >
        {copy.commitError !== null && <ErrorLine>{copy.commitError}</ErrorLine>}
        <FormGroup title={texts.settings.general}>
          <FormRow label={texts.settings.deviceName} labelFor="settings-name">
            <DeviceNameField copy={copy} />
          </FormRow>
          <FormRow label={texts.settings.loginStart}>
            <Switch
              label={texts.settings.loginStart}
              checked={reads.loginStart === true}
              disabled={reads.loginStart === null}
              onChange={reads.switchLoginStart}
            />
          </FormRow>
        </FormGroup>
        <FormGroup title={texts.settings.sync}>
          {switchRow("autoSend", texts.settings.autoSend)}
          {switchRow("autoReceive", texts.settings.autoReceive)}
          {switchRow("syncImages", texts.settings.images)}
          {switchRow("syncFiles", texts.settings.files)}
          <FormRow label={texts.settings.fileLimit} labelFor="settings-file-limit">
            <span class="unit-field">
              <NumberField
                id="settings-file-limit"
                value={settings.maxAutoFileMb}
                min={0}
                read={typedMegabytes}
                onValue={(maxAutoFileMb) => copy.edit({ maxAutoFileMb })}
                onLeave={() => commit()}
              />
              {texts.settings.megabytes}
            </span>
          </FormRow>
          {switchRow("expireSensitive", texts.settings.expireSensitive)}
        </FormGroup>
        <FormGroup title={texts.settings.screen}>
          <FormRow label={texts.settings.theme} labelFor="settings-theme">
            <Choice
              id="settings-theme"
              value={settings.theme || "system"}
              options={themeOptions}
              onChange={(theme) => commit({ theme })}
            />
          </FormRow>
          {switchRow("cleanLinks", texts.settings.cleanLinks)}
        </FormGroup>
        <FormGroup title={texts.settings.quickPaste}>
          <FormRow label={texts.settings.quickShortcut} labelFor="settings-shortcut">
            <Choice
              id="settings-shortcut"
              value={shownShortcut(settings.quickShortcut, reads.presets)}
              options={reads.presets.map((preset) => ({ value: preset.id, label: preset.label }))}
              onChange={copy.commitShortcut}
            />
          </FormRow>
          {switchRow("quickAutoPaste", texts.settings.quickAutoPaste)}
          {runsOnMac() && settings.quickAutoPaste && (
            <div class="form-row">
              {reads.pasteAllowed ? (
                <span class="form-note">{texts.settings.pasteAllowed}</span>
              ) : (
                <>
                  <span class="form-note">{texts.settings.pasteNeeded}</span>
                  <button type="button" class="btn small" onClick={() => reads.askPaste(true)}>
                    {texts.settings.allow}
                  </button>
                </>
              )}
            </div>
          )}
          {copy.shortcutError !== null && (
            <div class="form-row">
              <span class="form-note error-note">{copy.shortcutError}</span>
            </div>
          )}
        </FormGroup>
        <ExcludedApps
          excluded={settings.excludedApps}
          running={reads.running}
          commit={(excludedApps) => commit({ excludedApps })}
          onMenuOpen={reads.askRunning}
        />
        <FormGroup title={texts.settings.storage}>
          <FormRow label={texts.settings.historyLimit} labelFor="settings-history-limit">
            <NumberField
              id="settings-history-limit"
              value={settings.historyLimit}
              min={historyLimitRange.min}
              max={historyLimitRange.max}
              read={typedHistoryLimit}
              onValue={(historyLimit) => copy.edit({ historyLimit })}
              onLeave={() => commit((current) => ({ historyLimit: boundedHistoryLimit(current.historyLimit) }))}
            />
          </FormRow>
          <FormRow label={texts.settings.receivedFiles} labelId="settings-received-files">
            <button
              type="button"
              class="path-btn"
              title={snap.me.downloadDir}
              aria-labelledby="settings-received-files"
              aria-describedby="settings-received-path"
              onClick={() => commands.openDownloads().catch(ignore)}
            >
              <icons.openFolder size={13} strokeWidth={1.75} />
              <FolderPath path={shownFolder(snap.me.downloadDir)} />
            </button>
          </FormRow>
        </FormGroup>
        <UpdateSection />
        <button type="button" class="btn lg settings-diag" onClick={onDiagnostics}>
          <icons.pulseLine size={14} strokeWidth={1.9} />
          {texts.settings.diagnostics}
        </button>
        <button type="button" class="btn lg danger settings-danger" onClick={() => setConfirmOpen(true)}>
          {texts.settings.clearAll}
        </button>
        <div class="settings-version">{texts.settings.version(reads.version)}</div>
      </Modal>
      {confirmOpen && (
        <ConfirmDialog
          icon={<icons.wasteBin size={20} strokeWidth={1.75} />}
          title={texts.settings.clearTitle}
          text={texts.settings.clearText}
          confirm={texts.settings.clearConfirm}
          onConfirm={() => commands.clearHistory().catch(ignore)}
          onClose={() => setConfirmOpen(false)}
        />
      )}
    </>
  );
}

const themeOptions = [
  { value: "system", label: texts.settings.themeSystem },
  { value: "dark", label: texts.settings.themeDark },
  { value: "light", label: texts.settings.themeLight },
];

interface ChoiceProps {
  id: string;
  value: string | undefined;
  options: Array<{ value: string; label: string }>;
  onChange: (value: string) => void;
}

function Choice({ id, value, options, onChange }: ChoiceProps) {
  return (
    <select id={id} class="field select" value={value} onChange={(event) => onChange(event.currentTarget.value)}>
      {options.map((option) => (
        <option key={option.value} value={option.value}>
          {option.label}
        </option>
      ))}
    </select>
  );
}

// A long path is cut at its start, so that the folder's own name at its end stays in sight: the box runs
// right to left, so it cuts on the left, and the path inside it keeps its own direction.
function FolderPath({ path }: { path: string }) {
  return (
    <span class="path-text" id="settings-received-path">
      <bdi>{path}</bdi>
    </span>
  );
}

type BooleanKey = { [K in keyof Settings]: Settings[K] extends boolean ? K : never }[keyof Settings];

// Typed without sending; sent when the field is left, and Enter leaves it. The engine trims the name and
// takes the computer's name for an empty one.
function DeviceNameField({ copy }: { copy: WorkingCopy }) {
  return (
    <input
      id="settings-name"
      class="field"
      type="text"
      maxLength={64}
      spellcheck={false}
      value={copy.settings.deviceName}
      onInput={(event) => copy.edit({ deviceName: event.currentTarget.value })}
      onBlur={() => copy.commit()}
      onKeyDown={(event) => {
        if (event.key === "Enter" && !isComposing(event)) event.currentTarget.blur();
      }}
    />
  );
}
