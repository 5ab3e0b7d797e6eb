import { useId, useState } from "preact/hooks";

import { classes } from "../../classes";
import { commands } from "../../commands";
import { errorText } from "../../errors";
import { icons } from "../../icons";
import { ConfirmDialog } from "../../primitives/ConfirmDialog";
import { MoreMenu } from "../../primitives/Menu";
import { PlatformIcon } from "../../primitives/PlatformIcon";
import { Spinner } from "../../primitives/Spinner";
import { Tag } from "../../primitives/Tag";
import { texts } from "../../texts";
import type { ShowToast } from "../../toast";
import type { Device } from "../../types";
import { deviceSystem, deviceTags } from "./sidebar-rules";

interface DeviceRowProps {
  d: Device;
  toast: ShowToast;
  // This device is the one the user is pairing with.
  pairing: boolean;
}

// A paired device with its menu, or a nearby one with its pairing button. How pairing goes is shown by the
// pairing dialog, not here.
export function DeviceRow({ d, toast, pairing }: DeviceRowProps) {
  const [pairCall, setPairCall] = useState(false);
  const [menuOpen, setMenuOpen] = useState(false);
  const [confirming, setConfirming] = useState(false);
  const tags = deviceTags(d);
  const nameId = useId();

  const pair = () => {
    setPairCall(true);
    const done = () => setPairCall(false);
    commands.pair(d.id).then(done, done);
  };

  return (
    <div class={classes("device", !d.online && "offline")} title={d.lastError ?? undefined}>
      <div class="device-icon">
        <PlatformIcon platform={d.platform} size={16} />
        <span class={d.online ? "dot on" : "dot"} />
      </div>
      <div class="device-body">
        <div class="device-name" id={nameId}>
          {d.name}
        </div>
        {d.lastError ? (
          <div class="device-sub error">{d.lastError}</div>
        ) : (
          <div class="device-sub parts">
            <span class="device-system">{deviceSystem(d)}</span>
            {d.online ? (
              d.address && <span class="device-status mono gap-l">{d.address}</span>
            ) : (
              <span class="device-status gap-l">{texts.sidebar.offline}</span>
            )}
          </div>
        )}
        {tags.length > 0 && (
          <div class="device-tags">
            {tags.map((tag) => (
              <Tag key={tag.text} tone={tag.tone}>
                {tag.text}
              </Tag>
            ))}
          </div>
        )}
      </div>
      {d.paired ? (
        <div class={classes("device-actions", menuOpen && "open")}>
          <MoreMenu
            owner={nameId}
            onOpenChange={setMenuOpen}
            items={[
              {
                label: texts.sidebar.autoSend,
                checked: d.autoSend,
                onClick: () => commands.setPeerAutoSend(d.id, !d.autoSend).catch(() => {}),
              },
              "sep",
              { label: texts.sidebar.unpair, icon: icons.brokenLink, danger: true, onClick: () => setConfirming(true) },
            ]}
          />
        </div>
      ) : (
        <button type="button" class="btn tint small" disabled={!d.online || pairCall || pairing} onClick={pair}>
          {pairing ? <Spinner size={10} /> : texts.sidebar.connect}
        </button>
      )}
      {confirming && (
        <ConfirmDialog
          icon={<icons.brokenLink size={20} strokeWidth={1.75} />}
          title={texts.sidebar.unpairTitle}
          text={texts.sidebar.unpairText(d.name)}
          confirm={texts.sidebar.unpairConfirm}
          onConfirm={() => commands.unpair(d.id).catch((error) => toast(errorText(error), "error"))}
          onClose={() => setConfirming(false)}
        />
      )}
    </div>
  );
}
