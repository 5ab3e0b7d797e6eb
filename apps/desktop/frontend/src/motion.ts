// When the endless animations (the pulse dot, the spinners) move. Every change of theirs is a new frame of
// the whole window, and with software compositing such a frame costs a share of a core however few pixels
// change. So they move only while someone may be looking: the window shown, focused and used within the
// last minute; otherwise they stand still as under reduced motion. While they move, the style sheet holds
// them paused and one timer sets them all to the same time a few times a second, sampling their own period
// and curve on a common grid, so that they share their frames and the compositor has no animation to tick.

export const idleAfterMs = 60_000;
export const motionFrameMs = 100;

// The keyframes of the endless animations, the only ones that the watch moves or stops.
const endlessAnimations = new Set(["pulse", "spin"]);
const inputEvents = ["pointerdown", "pointermove", "keydown", "wheel"] as const;

// `onHostFocus` subscribes to the host's word on the window's activation, which a page inside a desktop
// window may not get as events of its own.
export function watchMotion(onHostFocus: (handler: (focused: boolean) => void) => void, root = document.documentElement) {
  let focused = document.hasFocus();
  let lastInput = performance.now();
  let timer: ReturnType<typeof setInterval> | null = null;

  const wanted = () => document.visibilityState === "visible" && focused && performance.now() - lastInput < idleAfterMs;

  const update = () => {
    const motion = wanted() ? "stepped" : "still";
    if (root.dataset.motion !== motion) root.dataset.motion = motion;
    if (motion === "still") {
      if (timer !== null) clearInterval(timer);
      timer = null;
      return;
    }
    step();
    if (timer === null) timer = setInterval(tick, motionFrameMs);
  };

  const tick = () => {
    if (wanted()) step();
    else update();
  };

  // Coming back to the window counts as input: whoever brought it back is looking at it.
  const becameActive = () => {
    lastInput = performance.now();
    update();
  };

  const onInput = () => {
    lastInput = performance.now();
    if (timer === null) update();
  };

  for (const name of inputEvents) window.addEventListener(name, onInput, { capture: true, passive: true });
  document.addEventListener("visibilitychange", becameActive);
  window.addEventListener("focus", () => {
    focused = true;
    becameActive();
  });
  window.addEventListener("blur", () => {
    focused = false;
    update();
  });
  onHostFocus((hostFocused) => {
    focused = hostFocused;
    becameActive();
  });
  update();
}

function step() {
  const time = Math.floor(performance.now() / motionFrameMs) * motionFrameMs;
  for (const animation of document.getAnimations()) {
    if (animation instanceof CSSAnimation && endlessAnimations.has(animation.animationName)) animation.currentTime = time;
  }
}
