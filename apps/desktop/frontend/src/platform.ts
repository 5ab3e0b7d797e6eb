import { texts } from "./texts";
import { icons, type Icon } from "./icons";

export function platformIconFor(platform: string): Icon {
  if (platform === "android" || platform === "ios") return icons.phone;
  if (platform === "windows" || platform === "linux") return icons.monitor;
  return icons.laptop;
}

export function platformLabel(platform: string): string {
  return Object.hasOwn(texts.platform, platform) ? texts.platform[platform as keyof typeof texts.platform] : platform;
}

// The page's own system, from the web view's user agent: where quick paste needs the accessibility
// permission and the shortcut is written with the Mac's key signs.
export function runsOnMac(): boolean {
  return navigator.userAgent.includes("Mac");
}
