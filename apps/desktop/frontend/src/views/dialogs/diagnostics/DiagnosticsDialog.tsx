import { useEffect, useLayoutEffect, useRef, useState } from "preact/hooks";

import { commands, framework } from "../../../commands";
import { errorText } from "../../../errors";
import { icons } from "../../../icons";
import { Modal } from "../../../primitives/Modal";
import { PlatformIcon } from "../../../primitives/PlatformIcon";
import { Spinner } from "../../../primitives/Spinner";
import { Tag } from "../../../primitives/Tag";
import { texts } from "../../../texts";
import type { ShowToast } from "../../../toast";
import type { Diagnostics } from "../../../types";
import { FormGroup, FormRow } from "../FormGroup";
import { useStillShown } from "../still-shown";
import { addressesText, exportFileName, hintIcon, peerReach } from "./diagnostics-rules";

const logLines = 300;
const ignore = () => {};

interface DiagnosticsDialogProps {
  onClose: () => void;
  toast: ShowToast;
}

// Why devices do not reach each other: the connection report with its hints, and the recent log lines to
// copy or the whole log to export. The report changes only when the user checks again.
export function DiagnosticsDialog({ onClose, toast }: DiagnosticsDialogProps) {
  const [report, setReport] = useState<Diagnostics | null>(null);
  const [loading, setLoading] = useState(false);
  const [lines, setLines] = useState<string[]>([]);
  const shown = useStillShown();

  // A check that ends after the dialog closed shows nothing; a failed one keeps what was shown.
  const check = () => {
    setLoading(true);
    Promise.all([commands.diagnostics(), commands.recentLogs(logLines)]).then(
      ([answer, recent]) => {
        if (!shown.current) return;
        setReport(answer);
        setLines(Array.isArray(recent) ? recent : []);
        setLoading(false);
      },
      (rejection) => {
        if (!shown.current) return;
        toast(errorText(rejection), "error");
        setLoading(false);
      },
    );
  };
  useEffect(check, []);

  // The outcome of an export is told even after the dialog closed: the user waits for it.
  const exportLog = () =>
    framework.saveDialog(exportFileName(new Date()), [{ name: texts.diagnostics.textFilter, extensions: ["txt"] }]).then(
      (path) => {
        if (typeof path !== "string" || path === "") return;
        commands.exportLogs(path).then(
          () => toast(texts.diagnostics.saved),
          (rejection) => toast(errorText(rejection), "error"),
        );
      },
      ignore,
    );
  const copyLines = () =>
    Promise.resolve(lines.join("\n"))
      .then((text) => navigator.clipboard.writeText(text))
      .then(() => toast(texts.diagnostics.copied), ignore);

  return (
    <Modal
      width={560}
      onClose={onClose}
      icon={<icons.pulseLine size={18} strokeWidth={1.9} />}
      iconTone="accent"
      title={texts.diagnostics.title}
      subtitle={texts.diagnostics.subtitle}
      footerSpread
      footer={
        <>
          <button type="button" class="btn" onClick={exportLog}>
            <icons.downloadTray size={14} strokeWidth={1.9} />
            {texts.diagnostics.exportLogs}
          </button>
          <button type="button" class="btn primary" disabled={loading} onClick={check}>
            {loading ? <Spinner size={14} /> : <icons.circularArrows size={14} strokeWidth={2} />}
            {texts.diagnostics.recheck}
          </button>
        </>
      }
    >
      {report === null ? (
        <div class="diag-loading">
          <Spinner size={14} />
          <span>{texts.diagnostics.checking}</span>
        </div>
      ) : (
        <div class="diag">
          <Report report={report} />
          <LogGroup lines={lines} onCopy={copyLines} />
        </div>
      )}
    </Modal>
  );
}

function Report({ report }: { report: Diagnostics }) {
  return (
    <>
      <div class="diag-hints">
        {report.hints.map((hint, index) => {
          const Glyph = hintIcon(hint.level);
          return (
            <div key={index} class={`diag-hint ${hint.level}`}>
              <Glyph size={15} strokeWidth={2} />
              <span>{hint.text}</span>
            </div>
          );
        })}
      </div>
      <FormGroup title={texts.diagnostics.thisDevice}>
        <FormRow label={texts.diagnostics.addresses}>
          <span class="mono dim">{addressesText(report.addresses)}</span>
        </FormRow>
        <FormRow label={texts.diagnostics.port}>
          <span class="diag-inline">
            <span class="mono dim">{report.port}</span>
            {report.listening ? (
              <Tag tone="green">{texts.diagnostics.listening}</Tag>
            ) : (
              <Tag tone="red">{texts.diagnostics.noAnswer}</Tag>
            )}
          </span>
        </FormRow>
        <FormRow label={texts.diagnostics.discovery}>
          <span class="diag-inline">
            <SwitchTag name={texts.diagnostics.mdns} on={report.mdns} />
            <SwitchTag name={texts.diagnostics.beacon} on={report.beacon} />
            <span class="dim">{texts.diagnostics.nearby(report.seenNearby)}</span>
          </span>
        </FormRow>
      </FormGroup>
      {report.peers.length > 0 && (
        <FormGroup title={texts.diagnostics.peers}>
          {report.peers.map((peer) => {
            const reach = peerReach(peer);
            return (
              <div class="form-row diag-peer" key={peer.id}>
                <span class="diag-peer-name">
                  <PlatformIcon platform={peer.platform} size={14} />
                  <span class="diag-peer-label">{peer.name}</span>
                  {peer.address && <span class="mono dim">{peer.address}</span>}
                </span>
                <span class="diag-inline">
                  <Tag tone={reach.tone}>{reach.text}</Tag>
                  {peer.pending > 0 && <Tag tone="yellow">{texts.diagnostics.waiting(peer.pending)}</Tag>}
                </span>
                {reach.error !== null && <div class="diag-err mono">{reach.error}</div>}
              </div>
            );
          })}
        </FormGroup>
      )}
    </>
  );
}

function SwitchTag({ name, on }: { name: string; on: boolean }) {
  return on ? <Tag tone="green">{name + texts.diagnostics.on}</Tag> : <Tag>{name + texts.diagnostics.off}</Tag>;
}

// The newest line stays in view: the box scrolls to its end whenever the lines change.
function LogGroup({ lines, onCopy }: { lines: string[]; onCopy: () => void }) {
  const box = useRef<HTMLDivElement>(null);
  useLayoutEffect(() => {
    if (box.current) box.current.scrollTop = box.current.scrollHeight;
  }, [lines]);
  return (
    <div class="form-group" role="group" aria-labelledby="diag-log-title">
      <div class="form-group-title diag-log-title">
        <span id="diag-log-title">{texts.diagnostics.recentLogs}</span>
        <button type="button" class="btn ghost small" onClick={onCopy}>
          <icons.twoSheets size={12} strokeWidth={2} />
          {texts.diagnostics.copy}
        </button>
      </div>
      <div ref={box} class="diag-log">
        {lines.length > 0 ? lines.join("\n") : texts.diagnostics.noLogs}
      </div>
      <p class="modal-text muted">{texts.diagnostics.logNote}</p>
    </div>
  );
}
