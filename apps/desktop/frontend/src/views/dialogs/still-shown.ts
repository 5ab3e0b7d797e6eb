import { useLayoutEffect, useRef } from "preact/hooks";

// False once the caller is taken down: replies that come later must not act on a dialog that is gone, or
// on the next one opened in its place.
export function useStillShown(): { readonly current: boolean } {
  const shown = useRef(true);
  useLayoutEffect(() => {
    shown.current = true;
    return () => {
      shown.current = false;
    };
  }, []);
  return shown;
}
