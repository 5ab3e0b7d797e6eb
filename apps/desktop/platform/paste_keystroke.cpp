/*
 * Sends the paste keystroke through an injector that is opened only after the pause, and sleeps
 * through a function held in the timing.
 */
#include "platform/paste_keystroke.hpp"

#include <thread>

namespace velmoranth_desktop_lib::platform {

using velmoranth_core::util::Status;

PasteTiming default_paste_timing() {
  return PasteTiming{.sleep = [](std::chrono::milliseconds time) { std::this_thread::sleep_for(time); }};
}

Status paste_keystroke_task(const KeyInjectorFactory& open_injector, const PasteTiming& timing) {
  timing.sleep(timing.pause);
  VM_TRY(const std::unique_ptr<KeyInjector> injector, open_injector());
  // Counts the requested sleeps, not measured time: the defaults give at most 100 polls of 10 ms.
  for (std::chrono::milliseconds waited{0};
       waited < timing.modifier_wait && injector->other_modifiers_held(); waited += timing.modifier_poll) {
    timing.sleep(timing.modifier_poll);
  }
  VM_TRY_STATUS(injector->press(InjectedKey::Control));
  Status v = injector->press(InjectedKey::V);
  if (v) v = injector->release(InjectedKey::V);
  // A failed release is dropped, so V's result stands.
  static_cast<void>(injector->release(InjectedKey::Control));
  return v;
}

}  // namespace velmoranth_desktop_lib::platform
