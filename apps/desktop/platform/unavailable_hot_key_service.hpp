#pragma once

#include "platform/hot_key_service.hpp"
#include "util/error.hpp"

namespace velmoranth_desktop_lib::platform {

// The hot-key service of a build that cannot register global hot keys: every call is refused with the
// reason, so that the quick-paste shortcut's warning says why there is none.
class UnavailableHotKeyService final : public HotKeyService {
 public:
  velmoranth_core::util::Status register_hot_key(const quick::HotKeyDesc&) override { return refusal(); }
  velmoranth_core::util::Status unregister_hot_key(const quick::HotKeyDesc&) override { return refusal(); }

 private:
  static velmoranth_core::util::Error refusal() {
    return {velmoranth_core::util::ErrorKind::Other, "전역 단축키 기능이 없는 환경"};
  }
};

}  // namespace velmoranth_desktop_lib::platform
