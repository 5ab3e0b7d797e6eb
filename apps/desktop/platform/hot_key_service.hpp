#pragma once

#include <cstdint>
#include <functional>

#include "platform/hot_key_desc.hpp"
#include "util/result.hpp"

namespace velmoranth_desktop_lib::platform {

enum class HotKeyState { Pressed, Released };

// A press or a release of a registered hot key.
struct HotKeyEvent {
  std::uint32_t hotkey_id = 0;
  HotKeyState state = HotKeyState::Pressed;
  // When the key went down or up, in the window system's own units; 0 when it does not say.
  std::uint32_t timestamp = 0;

  friend bool operator==(const HotKeyEvent&, const HotKeyEvent&) = default;
};

// Receives every hot-key event of a service, on the main thread.
using HotKeyHandler = std::function<void(const HotKeyEvent&)>;
// Hands a job to the main thread's event loop; the system backends deliver their events through it.
using MainThreadPost = std::function<void(std::function<void()>)>;

// System-wide hot keys. A backend is made with the one handler of all its events; registering a hot key
// attaches nothing of its own. Both calls are made on the main thread and answer success or the service's
// reason (a combination another program holds, say).
class HotKeyService {
 public:
  virtual ~HotKeyService() = default;

  virtual velmoranth_core::util::Status register_hot_key(const quick::HotKeyDesc& hot_key) = 0;
  virtual velmoranth_core::util::Status unregister_hot_key(const quick::HotKeyDesc& hot_key) = 0;
};

}  // namespace velmoranth_desktop_lib::platform
