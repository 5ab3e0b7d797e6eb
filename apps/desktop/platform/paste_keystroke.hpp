#pragma once

// The simulated Ctrl+V that pastes into the application the quick window came over.

#include <chrono>
#include <functional>
#include <memory>

#include "platform/key_injector.hpp"
#include "util/result.hpp"

namespace velmoranth_desktop_lib::platform {

struct PasteTiming {
  // Lets the hide and the foreground change take effect before the keys go out.
  std::chrono::milliseconds pause{160};
  // How much longer the keys wait for the user to let go of Alt, Shift and Super, and how often they look.
  std::chrono::milliseconds modifier_wait{1000};
  std::chrono::milliseconds modifier_poll{10};
  std::function<void(std::chrono::milliseconds)> sleep;
};

PasteTiming default_paste_timing();

using KeyInjectorFactory =
    std::function<velmoranth_core::util::Result<std::unique_ptr<KeyInjector>>()>;

// Waits the pause, opens the injector, waits while Alt, Shift or Super is held (up to the modifier wait,
// then sends anyway: Alt held would turn the paste into Ctrl+Alt+V), then presses Control, presses and
// releases V and releases Control. Control is released whatever became of V; the result is the first
// failure of opening, pressing Control or V. Blocks: for the blocking pool.
velmoranth_core::util::Status paste_keystroke_task(const KeyInjectorFactory& open_injector,
                                                   const PasteTiming& timing);

}  // namespace velmoranth_desktop_lib::platform
