#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "clipboard/clipboard_backend.hpp"
#include "media/rgba_image.hpp"
#include "util/result.hpp"

namespace velmoranth_desktop_lib::platform::windows {

// What the Windows clipboard needs from outside: the Windows build has none of the image libraries of the
// rest of the program, so the application hands in its decoder and PNG encoder.
struct WindowsClipboardServices {
  // Decodes image file bytes (PNG at least; every format the program reads in production) into RGBA.
  std::function<velmoranth_core::util::Result<velmoranth_core::media::RgbaImage>(
      std::span<const std::uint8_t>)>
      decode_image;
  std::function<velmoranth_core::util::Result<std::vector<std::uint8_t>>(
      const velmoranth_core::media::RgbaImage&)>
      encode_png;
  // Receives the warning lines of a write that goes on regardless.
  std::function<void(const std::string&)> warn;
  // The wait between two attempts to open the clipboard.
  std::function<void(std::chrono::milliseconds)> pause = [](std::chrono::milliseconds wait) {
    std::this_thread::sleep_for(wait);
  };
};

// The Win32 clipboard. It keeps nothing between calls; every call opens and closes the clipboard itself, so
// one object serves every thread at once. Reads never fail: what cannot be read counts as absent.
class WindowsClipboard final : public velmoranth_core::clipboard::ClipboardBackend {
 public:
  explicit WindowsClipboard(WindowsClipboardServices services) : services_(std::move(services)) {}

  std::optional<std::uint32_t> sequence_number() override;
  velmoranth_core::util::Result<std::optional<velmoranth_core::clipboard::CapturedClip>> read() override;
  velmoranth_core::util::Status write(const velmoranth_core::clipboard::CapturedClip& clip) override;
  bool is_excluded() override;
  bool skip_apple_peers() override { return false; }

 private:
  const WindowsClipboardServices services_;
};

}  // namespace velmoranth_desktop_lib::platform::windows
