import { useEffect, useRef, useState } from "preact/hooks";

// The current time for a view, refreshed every `interval` ms while the view is shown, so relative texts
// move on without new data. A new `restartOn` value takes the time afresh in the very render that brings it
// and starts the interval over: a time to go measured against a clock up to an interval old would show
// that much too long.
export function useNowTicker(interval = 30_000, restartOn?: string | number | boolean | null): number {
  const [now, setNow] = useState(() => Date.now());
  const restart = useRef({ on: restartOn, at: now });
  if (restart.current.on !== restartOn) restart.current = { on: restartOn, at: Date.now() };
  useEffect(() => {
    setNow(Date.now());
    const timer = setInterval(() => setNow(Date.now()), interval);
    return () => clearInterval(timer);
  }, [interval, restartOn]);
  return Math.max(now, restart.current.at);
}
