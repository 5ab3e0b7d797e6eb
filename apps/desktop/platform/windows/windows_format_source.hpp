#pragma once

#include "clipboard/clipboard_read.hpp"
#include "platform/windows/clipboard_access.hpp"

namespace velmoranth_desktop_lib::platform::windows {

// The Windows clipboard's formats for one read; each step opens and closes the clipboard itself.
class WindowsFormatSource final : public velmoranth_core::clipboard::FormatSource {
 public:
  explicit WindowsFormatSource(const Pause& pause) : pause_(pause) {}

  std::optional<std::vector<std::filesystem::path>> file_names() override;
  std::optional<std::u16string> unicode_text() override;
  std::optional<std::vector<std::uint8_t>> html_format() override;
  std::optional<std::vector<std::uint8_t>> png() override;
  std::optional<velmoranth_core::clipboard::PictureData> picture() override;

 private:
  const Pause& pause_;
};

}  // namespace velmoranth_desktop_lib::platform::windows
