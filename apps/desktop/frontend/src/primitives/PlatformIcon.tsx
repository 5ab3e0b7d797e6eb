import { platformIconFor } from "../platform";

export function PlatformIcon({ platform, size, strokeWidth = 1.75 }: { platform: string; size?: number; strokeWidth?: number }) {
  const Glyph = platformIconFor(platform);
  return <Glyph size={size} strokeWidth={strokeWidth} />;
}
