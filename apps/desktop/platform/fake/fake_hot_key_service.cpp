/*
 * Keeps two lists under one mutex: combinations held elsewhere and hot keys registered here.
 * Registering checks both by modifiers and key, while pressing and releasing look only for the id
 * among the registered ones and then run the handler on the calling thread. Calls are logged
 * before they are judged, and the getters hand out copies.
 */
#include "platform/fake/fake_hot_key_service.hpp"

#include <algorithm>

namespace velmoranth_desktop_lib::platform {

using velmoranth_core::util::Error;
using velmoranth_core::util::ErrorKind;
using velmoranth_core::util::Status;

namespace {

// The id is left out, so two descriptions with different ids but the same modifiers and key still
// clash.
bool same_combination(const quick::HotKeyDesc& a, const quick::HotKeyDesc& b) {
  return a.modifiers == b.modifiers && a.key_code == b.key_code;
}

bool holds(const std::vector<quick::HotKeyDesc>& hot_keys, const quick::HotKeyDesc& hot_key) {
  return std::any_of(hot_keys.begin(), hot_keys.end(),
                     [&](const quick::HotKeyDesc& held) { return same_combination(held, hot_key); });
}

}  // namespace

FakeHotKeyService::FakeHotKeyService(HotKeyHandler handler) : handler_(std::move(handler)) {}

Status FakeHotKeyService::register_hot_key(const quick::HotKeyDesc& hot_key) {
  std::lock_guard lock(mutex_);
  calls_.push_back({HotKeyAction::Register, hot_key});
  if (holds(taken_, hot_key) || holds(registered_, hot_key)) {
    return Error(ErrorKind::Other, "the hot key is already registered");
  }
  registered_.push_back(hot_key);
  return {};
}

Status FakeHotKeyService::unregister_hot_key(const quick::HotKeyDesc& hot_key) {
  std::lock_guard lock(mutex_);
  calls_.push_back({HotKeyAction::Unregister, hot_key});
  // The refusal comes before the lookup, so the registration stays in place and its presses are
  // still delivered.
  if (refuse_unregistration_) return Error(ErrorKind::Other, "the hot key cannot be unregistered");
  // This search uses full equality, id included, unlike the check at registration: the same
  // combination under another id is not found.
  const auto found = std::find(registered_.begin(), registered_.end(), hot_key);
  if (found == registered_.end()) return Error(ErrorKind::NotFound, "the hot key is not registered");
  registered_.erase(found);
  return {};
}

void FakeHotKeyService::take(const quick::HotKeyDesc& hot_key) {
  std::lock_guard lock(mutex_);
  taken_.push_back(hot_key);
}

void FakeHotKeyService::refuse_unregistration() {
  std::lock_guard lock(mutex_);
  refuse_unregistration_ = true;
}

bool FakeHotKeyService::press(std::uint32_t hotkey_id) { return deliver({hotkey_id, HotKeyState::Pressed}); }

bool FakeHotKeyService::release(std::uint32_t hotkey_id) { return deliver({hotkey_id, HotKeyState::Released}); }

bool FakeHotKeyService::deliver(HotKeyEvent event) {
  {
    std::lock_guard lock(mutex_);
    const bool known = std::any_of(registered_.begin(), registered_.end(),
                                   [&](const quick::HotKeyDesc& held) { return held.hotkey_id == event.hotkey_id; });
    if (!known) return false;
  }
  // Outside the lock: the handler may register or unregister hot keys itself.
  if (handler_) handler_(event);
  // Also reached when the handler is empty, so true means only that the id was registered.
  return true;
}

std::vector<HotKeyCall> FakeHotKeyService::calls() const {
  std::lock_guard lock(mutex_);
  return calls_;
}

std::vector<quick::HotKeyDesc> FakeHotKeyService::registered() const {
  std::lock_guard lock(mutex_);
  return registered_;
}

}  // namespace velmoranth_desktop_lib::platform
