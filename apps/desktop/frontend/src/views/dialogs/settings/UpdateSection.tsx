import { useState } from "preact/hooks";

import { commands } from "../../../commands";
import { errorText } from "../../../errors";
import { Spinner } from "../../../primitives/Spinner";
import { texts } from "../../../texts";
import { FormGroup } from "../FormGroup";
import { useStillShown } from "../still-shown";

type UpdateStatus =
  | { kind: "idle" }
  | { kind: "checking" }
  | { kind: "found"; version: string }
  | { kind: "latest" }
  | { kind: "error"; msg: string };

// Asks for a newer version on demand and installs it. An installation that succeeds never answers: the
// application hands over to the installer or restarts. Its progress is the update bar's to show.
export function UpdateSection() {
  const [status, setStatus] = useState<UpdateStatus>({ kind: "idle" });
  const [installing, setInstalling] = useState(false);
  const shown = useStillShown();

  const check = () => {
    setStatus({ kind: "checking" });
    commands.checkUpdate().then(
      (info) => shown.current && setStatus(info ? { kind: "found", version: info.version } : { kind: "latest" }),
      (rejection) => shown.current && setStatus({ kind: "error", msg: errorText(rejection) }),
    );
  };
  const install = () => {
    setInstalling(true);
    commands.installUpdate().catch((rejection) => {
      if (!shown.current) return;
      setInstalling(false);
      setStatus({ kind: "error", msg: errorText(rejection) });
    });
  };

  let text: string;
  let button;
  if (status.kind === "found") {
    text = texts.settings.foundVersion(status.version);
    button = (
      <button type="button" class="btn small primary" disabled={installing} onClick={install}>
        {installing ? <Spinner size={12} /> : texts.settings.installAndRestart}
      </button>
    );
  } else {
    text = status.kind === "latest" ? texts.settings.latest : status.kind === "error" ? status.msg : texts.settings.checkForUpdate;
    const checking = status.kind === "checking";
    button = (
      <button type="button" class="btn small" aria-label={texts.settings.checkForUpdate} disabled={checking} onClick={check}>
        {checking ? <Spinner size={12} /> : texts.settings.check}
      </button>
    );
  }
  return (
    <FormGroup title={texts.settings.update}>
      <div class="form-row">
        <span class="update-status">{text}</span>
        {button}
      </div>
    </FormGroup>
  );
}
