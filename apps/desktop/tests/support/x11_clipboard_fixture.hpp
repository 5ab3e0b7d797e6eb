#pragma once

#include <gtest/gtest.h>

#include <memory>

#include "platform/x11/x11_clipboard.hpp"
#include "support/x_session.hpp"

namespace velmoranth_test {

// Limits so wide that only a real hang reaches them, for tests that are not about time limits.
inline velmoranth_desktop_lib::platform::x11::X11Limits patient_limits() {
  velmoranth_desktop_lib::platform::x11::X11Limits limits;
  limits.step = std::chrono::seconds(30);
  limits.read = std::chrono::seconds(60);
  limits.write_count = std::chrono::seconds(30);
  return limits;
}

// A private display with xclip, and our X11 clipboard on it.
class X11ClipboardTest : public ::testing::Test {
 protected:
  std::shared_ptr<velmoranth_desktop_lib::platform::x11::X11Clipboard> connect(
      const velmoranth_desktop_lib::platform::x11::X11Limits& limits) {
    auto backend = velmoranth_desktop_lib::platform::x11::X11Clipboard::connect(session_.display(), limits);
    if (!backend) throw std::runtime_error(backend.error().full());
    return std::move(*backend);
  }

  // What our backend reads now; a read never fails.
  std::optional<velmoranth_core::clipboard::CapturedClip> read_now() {
    auto clip = backend_->read();
    EXPECT_TRUE(clip);
    return clip ? std::move(*clip) : std::nullopt;
  }

  XSession session_;
  std::shared_ptr<velmoranth_desktop_lib::platform::x11::X11Clipboard> backend_ = connect(patient_limits());
};

}  // namespace velmoranth_test
