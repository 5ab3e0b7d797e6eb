// How the page writes sizes, days and times. Times are Unix milliseconds; days are the local calendar's.

import { texts } from "./texts";

const units = ["KB", "MB", "GB", "TB"] as const;
const dayMs = 86_400_000;

export function formatSize(bytes: number): string {
  if (bytes < 1024) return `${bytes} B`;
  let value = bytes / 1024;
  let unit = 0;
  while (value >= 1024 && unit < units.length - 1) {
    value /= 1024;
    unit += 1;
  }
  return `${value < 10 ? value.toFixed(1) : Math.round(value)} ${units[unit]}`;
}

export function dayStart(time: number): number {
  const date = new Date(time);
  date.setHours(0, 0, 0, 0);
  return date.getTime();
}

// Days of 23 or 25 hours (daylight saving) still count as one.
export function dayLabel(time: number, now: number): string {
  const days = Math.round((dayStart(now) - dayStart(time)) / dayMs);
  if (days <= 0) return texts.time.today;
  if (days === 1) return texts.time.yesterday;
  const date = new Date(time);
  const month = date.getMonth() + 1;
  if (date.getFullYear() === new Date(now).getFullYear()) return texts.time.monthDay(month, date.getDate());
  return texts.time.yearMonthDay(date.getFullYear(), month, date.getDate());
}

// The Korean twelve-hour form: the morning or afternoon marker, the hour, two-digit minutes. Written here
// rather than by Intl: the marker that Intl's locale data gives has changed between engine versions (newer
// data writes "PM 3:07").
function timeOfDay(time: number): string {
  const date = new Date(time);
  const hours = date.getHours();
  const marker = hours < 12 ? texts.time.morning : texts.time.afternoon;
  return `${marker} ${hours % 12 || 12}:${String(date.getMinutes()).padStart(2, "0")}`;
}

export function relativeTime(time: number, now: number): string {
  if (dayLabel(time, now) !== texts.time.today) return timeOfDay(time);
  const seconds = Math.max(0, Math.round((now - time) / 1000));
  if (seconds < 60) return texts.time.justNow;
  if (seconds < 3600) return texts.time.minutesAgo(Math.floor(seconds / 60));
  return texts.time.hoursAgo(Math.floor(seconds / 3600));
}

// The first `limit` UTF-16 units of `text`, one fewer when the cut would split a surrogate pair (which
// would leave half a character, drawn as a broken glyph).
export function cutUnits(text: string, limit: number): string {
  if (text.length <= limit) return text;
  const end = limit > 0 && isHighSurrogate(text.charCodeAt(limit - 1)) ? limit - 1 : limit;
  return text.slice(0, end);
}

function isHighSurrogate(unit: number): boolean {
  return unit >= 0xd800 && unit <= 0xdbff;
}
