import { useEffect, useState } from "preact/hooks";

import { listen } from "../../bridge";
import { commands } from "../../commands";
import { errorText } from "../../errors";
import { icons } from "../../icons";
import { IconButton } from "../../primitives/IconButton";
import { Spinner } from "../../primitives/Spinner";
import { texts } from "../../texts";
import type { ShowToast } from "../../toast";
import type { UpdateInfo } from "../../types";

function isUpdateInfo(payload: unknown): payload is UpdateInfo {
  return typeof payload === "object" && payload !== null && typeof (payload as UpdateInfo).version === "string";
}

// An offered update, from its announcement to its installation. Progress is kept even while no update is
// announced (an installation started from the settings), but shown only with an announcement; a null
// progress (a download of unknown size) brings the buttons back.
export function UpdateBar({ toast }: { toast: ShowToast }) {
  const [info, setInfo] = useState<UpdateInfo | null>(null);
  const [progress, setProgress] = useState<number | null>(null);
  useEffect(() => {
    const stopAvailable = listen("update-available", (payload) => {
      if (isUpdateInfo(payload)) setInfo(payload);
    });
    const stopProgress = listen("update-progress", (payload) =>
      setProgress(typeof payload === "number" && Number.isFinite(payload) ? payload : null),
    );
    return () => {
      stopAvailable();
      stopProgress();
    };
  }, []);

  if (!info) return null;
  const install = () => {
    setProgress(0);
    // On success the application installs and restarts; only a failure comes back.
    commands.installUpdate().catch((error) => {
      setProgress(null);
      toast(errorText(error), "error");
    });
  };
  return (
    <div class="update-bar" role="status">
      <icons.downloadTray size={14} strokeWidth={1.9} />
      <span class="update-text">
        {texts.history.newVersion}
        <b>{info.version}</b>
        {texts.history.newVersionAfter}
      </span>
      {progress === null ? (
        <>
          <button type="button" class="btn tint small" onClick={install}>
            {texts.history.updateNow}
          </button>
          <IconButton icon={icons.cross} label={texts.frame.close} size={14} onClick={() => setInfo(null)} />
        </>
      ) : (
        <span class="update-progress">
          <Spinner size={12} />
          {`${Math.round(progress * 100)}%`}
        </span>
      )}
    </div>
  );
}
