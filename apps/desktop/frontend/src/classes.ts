// A class attribute from its parts; false, null and undefined parts are left out.
export function classes(...parts: Array<string | false | null | undefined>): string {
  return parts.filter(Boolean).join(" ");
}
