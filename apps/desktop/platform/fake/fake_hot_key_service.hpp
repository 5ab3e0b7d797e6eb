#pragma once

#include <cstdint>
#include <mutex>
#include <vector>

#include "platform/hot_key_service.hpp"

namespace velmoranth_desktop_lib::platform {

enum class HotKeyAction { Register, Unregister };

struct HotKeyCall {
  HotKeyAction action = HotKeyAction::Register;
  quick::HotKeyDesc hot_key;

  friend bool operator==(const HotKeyCall&, const HotKeyCall&) = default;
};

// A hot-key service inside the process, with the rules of a system one: a combination is held by one owner
// at a time (`take` plays another program holding it), unregistering needs a registration, and only a
// registered hot key's presses reach the handler. Every call is recorded, failed ones too.
class FakeHotKeyService final : public HotKeyService {
 public:
  explicit FakeHotKeyService(HotKeyHandler handler = {});

  velmoranth_core::util::Status register_hot_key(const quick::HotKeyDesc& hot_key) override;
  velmoranth_core::util::Status unregister_hot_key(const quick::HotKeyDesc& hot_key) override;

  // Another program holds this combination (modifiers and key) from now on.
  void take(const quick::HotKeyDesc& hot_key);
  // Every later unregistration fails, as when the system refuses it.
  void refuse_unregistration();

  // The user presses or releases a combination: the handler hears it, on the calling thread, when a hot key
  // with that id is registered. Tells whether it did.
  bool press(std::uint32_t hotkey_id);
  bool release(std::uint32_t hotkey_id);

  std::vector<HotKeyCall> calls() const;
  std::vector<quick::HotKeyDesc> registered() const;

 private:
  bool deliver(HotKeyEvent event);

  const HotKeyHandler handler_;
  mutable std::mutex mutex_;
  std::vector<HotKeyCall> calls_;
  std::vector<quick::HotKeyDesc> registered_;
  std::vector<quick::HotKeyDesc> taken_;
  bool refuse_unregistration_ = false;
};

}  // namespace velmoranth_desktop_lib::platform
