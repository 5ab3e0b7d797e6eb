import { useNowTicker } from "../../clock";
import { commands } from "../../commands";
import { icons } from "../../icons";
import { IconButton } from "../../primitives/IconButton";
import { Menu } from "../../primitives/Menu";
import { PlatformIcon } from "../../primitives/PlatformIcon";
import { Spinner } from "../../primitives/Spinner";
import { Tag } from "../../primitives/Tag";
import { texts } from "../../texts";
import type { ShowToast } from "../../toast";
import type { Snapshot } from "../../types";
import { DeviceRow } from "./DeviceRow";
import { sidebarDevices, thisDeviceStatus } from "./sidebar-rules";

interface SidebarProps {
  snap: Snapshot;
  onConnect: () => void;
  onSettings: () => void;
  toast: ShowToast;
}

// This device, the paired and the nearby devices, and the pause and settings controls. Pausing is not
// acknowledged here: the next snapshot switches the card and the footer.
export function Sidebar({ snap, onConnect, onSettings, toast }: SidebarProps) {
  // Refreshes the time left of a timed pause, and takes the time afresh whenever the pause changes.
  const now = useNowTicker(15_000, `${snap.paused} ${snap.pausedUntil}`);
  const { paired, nearby, pairingTarget, onlineCount } = sidebarDevices(snap);
  return (
    <aside class="sidebar">
      <div class="drag-strip" data-drag-region />
      <ThisDeviceCard snap={snap} now={now} onlineCount={onlineCount} />
      <div class="device-scroll">
        <div class="section-head">
          <span role="heading" aria-level={2}>
            {texts.sidebar.myDevices}
            {paired.length > 0 && <span class="count">{paired.length}</span>}
          </span>
          <button type="button" aria-label={texts.sidebar.connectDevice} onClick={onConnect}>
            <icons.plus size={12} strokeWidth={2} />
            {texts.sidebar.connectByIp}
          </button>
        </div>
        {paired.length === 0 && <div class="section-empty">{texts.sidebar.noPaired}</div>}
        {paired.map((device) => (
          <DeviceRow key={`paired ${device.id}`} d={device} toast={toast} pairing={false} />
        ))}
        <div class="section-head">
          <span role="heading" aria-level={2}>
            {texts.sidebar.nearby}
            {nearby.length > 0 && <span class="count">{nearby.length}</span>}
          </span>
          {nearby.length === 0 && <Spinner size={11} />}
        </div>
        {nearby.length === 0 && <div class="section-empty plain">{texts.sidebar.searching}</div>}
        {nearby.map((device) => (
          <DeviceRow key={`nearby ${device.id}`} d={device} toast={toast} pairing={device.id === pairingTarget} />
        ))}
      </div>
      <div class="sidebar-foot">
        {snap.paused ? (
          <button type="button" class="btn warn" onClick={() => commands.setPaused(false).catch(() => {})}>
            <icons.playTriangle size={14} strokeWidth={1.9} />
            {texts.sidebar.resume}
          </button>
        ) : (
          <Menu
            items={[
              { label: texts.sidebar.minutes5, onClick: () => commands.setPausedFor(5).catch(() => {}) },
              { label: texts.sidebar.minutes30, onClick: () => commands.setPausedFor(30).catch(() => {}) },
              { label: texts.sidebar.hour1, onClick: () => commands.setPausedFor(60).catch(() => {}) },
              "sep",
              { label: texts.sidebar.untilResumed, onClick: () => commands.setPausedFor(null).catch(() => {}) },
            ]}
            label={texts.sidebar.pause}
            className="btn"
            align="left"
          >
            <icons.pauseBars size={14} strokeWidth={1.9} />
            {texts.sidebar.pause}
          </Menu>
        )}
        <IconButton icon={icons.gear} label={texts.sidebar.settings} onClick={onSettings} />
      </div>
    </aside>
  );
}

function ThisDeviceCard({ snap, now, onlineCount }: { snap: Snapshot; now: number; onlineCount: number }) {
  const status = thisDeviceStatus(snap, now);
  const address = snap.me.addresses[0];
  return (
    <div class="me">
      <div class="me-top">
        <span>{texts.sidebar.thisDevice}</span>
        <Tag tone={status.tone} pulse={status.pulse}>
          {status.text}
        </Tag>
      </div>
      <div class="me-name">{snap.me.name}</div>
      <div class="me-addr">
        <PlatformIcon platform={snap.me.platform} size={12} />
        {address === undefined ? (
          <span>{texts.sidebar.offline}</span>
        ) : (
          <>
            <span class="mono">{address}</span>
            <span class="gap-l">
              {onlineCount > 0 ? texts.sidebar.connectedCount(onlineCount) : texts.sidebar.noneConnected}
            </span>
          </>
        )}
      </div>
    </div>
  );
}
