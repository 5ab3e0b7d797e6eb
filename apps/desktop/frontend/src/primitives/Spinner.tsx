export function Spinner({ size = 14 }: { size?: number }) {
  return <span class="spinner" aria-hidden="true" style={{ width: `${size}px`, height: `${size}px` }} />;
}
