// One text for every rejection the page shows: commands reject with plain texts, the page's own code with
// Error objects.
export function errorText(value: unknown): string {
  if (typeof value === "string") return value;
  if (value instanceof Error) return value.message;
  return String(value);
}
