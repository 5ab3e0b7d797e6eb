/*
 * Puts single key events into the system's input. Press and release differ only in the flag, and a
 * pressed key stays down until its release is sent, so the caller must pair them.
 */
#include "platform/windows/windows_key_injector.hpp"

#include <windows.h>

#include "platform/windows/system_message.hpp"

namespace velmoranth_desktop_lib::platform::windows {

namespace util = velmoranth_core::util;
using velmoranth_core::platform::windows::system_message;

namespace {

util::Status send_key(InjectedKey key, DWORD flags) {
  INPUT input{};
  input.type = INPUT_KEYBOARD;
  input.ki.wVk = key == InjectedKey::Control ? 0x11 : 0x56;
  input.ki.dwFlags = flags;
  // SendInput returns how many events it inserted; 0 means the event was blocked.
  if (SendInput(1, &input, sizeof input) != 1) {
    return util::Error(util::ErrorKind::Other, "the simulated key was refused: " + system_message(GetLastError()));
  }
  return {};
}

}  // namespace

util::Status WindowsKeyInjector::press(InjectedKey key) { return send_key(key, 0); }

util::Status WindowsKeyInjector::release(InjectedKey key) { return send_key(key, KEYEVENTF_KEYUP); }

bool WindowsKeyInjector::other_modifiers_held() {
  for (const int key : {VK_MENU, VK_SHIFT, VK_LWIN, VK_RWIN}) {
    // The top bit means down at this moment.
    if ((GetAsyncKeyState(key) & 0x8000) != 0) return true;
  }
  return false;
}

}  // namespace velmoranth_desktop_lib::platform::windows
