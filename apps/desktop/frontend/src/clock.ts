import { useEffect, useState } from "preact/hooks";

// The current time for a view, refreshed every `interval` ms while the view is shown, so relative texts
// move on without new data.
export function useNowTicker(interval = 30_000): number {
  const [now, setNow] = useState(() => Date.now());
  useEffect(() => {
    setNow(Date.now());
    const timer = setInterval(() => setNow(Date.now()), interval);
    return () => clearInterval(timer);
  }, [interval]);
  return now;
}
