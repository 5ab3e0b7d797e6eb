#pragma once

#include "util/result.hpp"

namespace velmoranth_desktop_lib::platform {

// The keys the paste keystroke sends.
enum class InjectedKey { Control, V };

// Key presses made up by the program, as if typed: they reach whichever window has the keyboard focus.
class KeyInjector {
 public:
  virtual ~KeyInjector() = default;

  virtual velmoranth_core::util::Status press(InjectedKey key) = 0;
  virtual velmoranth_core::util::Status release(InjectedKey key) = 0;
  // Whether the user still holds Alt, Shift or Super down; false when that cannot be read.
  virtual bool other_modifiers_held() = 0;
};

}  // namespace velmoranth_desktop_lib::platform
