import { useEffect, useState } from "preact/hooks";

// `value` as it stood one frame ago: the change is taken up only after the frame that shows the urgent
// part of it (the keystroke in the field) has been drawn, and quick changes in a row are taken up once.
export function useDeferredValue<T>(value: T): T {
  const [deferred, setDeferred] = useState(value);
  useEffect(() => {
    if (Object.is(deferred, value)) return;
    let timer: ReturnType<typeof setTimeout> | undefined;
    const frame = requestAnimationFrame(() => {
      timer = setTimeout(() => setDeferred(value), 0);
    });
    return () => {
      cancelAnimationFrame(frame);
      clearTimeout(timer);
    };
  }, [value, deferred]);
  return deferred;
}
