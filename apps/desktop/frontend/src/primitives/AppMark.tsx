// The application icon is the host's own 256-pixel image, byte for byte; the page draws none of its own.
import appIcon from "../../../icons/256x256.png";

export function AppMark({ size = 48 }: { size?: number }) {
  return <img class="app-mark" src={appIcon} alt="" draggable={false} width={size} height={size} />;
}
