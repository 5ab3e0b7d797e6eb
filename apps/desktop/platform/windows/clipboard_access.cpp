/*
 * Wraps the Win32 clipboard and global-memory calls in owning objects, so that the clipboard is
 * closed and an unclaimed block is freed on every way out. A caller opens the clipboard first and
 * passes that OpenedClipboard to the other functions, which take it only as proof that the
 * clipboard is open.
 */
#include "platform/windows/clipboard_access.hpp"

#include <cstring>
#include <string_view>

#include "platform/windows/system_message.hpp"

namespace velmoranth_desktop_lib::platform::windows {

using velmoranth_core::platform::windows::system_message;

// Six attempts pause five times, 25 ms in all. With zero attempts nothing is tried and nothing is
// returned.
std::optional<OpenedClipboard> OpenedClipboard::open(int attempts, const Pause& pause) {
  for (int attempt = 1; attempt <= attempts; ++attempt) {
    if (OpenClipboard(nullptr)) return OpenedClipboard();
    if (attempt < attempts) pause(open_pause);
  }
  return std::nullopt;
}

OpenedClipboard::~OpenedClipboard() {
  // A moved-from value has open_ cleared, so only the last holder closes the clipboard.
  if (!open_) return;
  const bool impersonated = ImpersonateAnonymousToken(GetCurrentThread()) != 0;
  CloseClipboard();
  if (impersonated) RevertToSelf();
}

UINT registered_format(const wchar_t* name) { return RegisterClipboardFormatW(name); }

std::optional<std::vector<std::uint8_t>> copy_format(const OpenedClipboard&, UINT format) {
  HANDLE handle = GetClipboardData(format);
  if (handle == nullptr) return std::nullopt;
  const void* data = GlobalLock(handle);
  if (data == nullptr) return std::nullopt;
  // GlobalSize can exceed the size asked for at allocation, so the copy may carry extra bytes at
  // its end.
  const SIZE_T size = GlobalSize(handle);
  const auto* bytes = static_cast<const std::uint8_t*>(data);
  std::vector<std::uint8_t> copy(bytes, bytes + size);
  GlobalUnlock(handle);
  return copy;
}

std::variant<FilledBlock, BlockFailure> FilledBlock::fill(
    const void* data, std::size_t size, const std::function<void(const std::string&)>& warn) {
  HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, size);
  if (block == nullptr) return BlockFailure{BlockFailure::Step::Allocate, GetLastError()};
  // Takes ownership before the lock, so a failed lock still frees the block.
  FilledBlock filled(block);
  void* target = GlobalLock(block);
  if (target == nullptr) return BlockFailure{BlockFailure::Step::Lock, GetLastError()};
  if (size != 0) std::memcpy(target, data, size);
  // GlobalUnlock also returns zero when the last lock is released normally. Only the error code
  // tells the two apart, so an older code is cleared first.
  SetLastError(NO_ERROR);
  if (!GlobalUnlock(block)) {
    if (const DWORD code = GetLastError(); code != NO_ERROR) {
      warn("Failed calling GlobalUnlock when writing data: " + system_error_text(code));
    }
  }
  return filled;
}

FilledBlock::~FilledBlock() {
  if (block_ != nullptr) GlobalFree(block_);
}

std::optional<BlockFailure> FilledBlock::hand_to(const OpenedClipboard&, UINT format) {
  if (SetClipboardData(format, block_) == nullptr)
    return BlockFailure{BlockFailure::Step::Set, GetLastError()};
  // The system owns the block now; without this the destructor would free memory the clipboard
  // still uses. After a failed set the block stays here and is freed.
  block_ = nullptr;
  return std::nullopt;
}

std::optional<BlockFailure> place_block(const OpenedClipboard& clipboard, UINT format, const void* data,
                                        std::size_t size,
                                        const std::function<void(const std::string&)>& warn) {
  auto filled = FilledBlock::fill(data, size, warn);
  if (auto* failure = std::get_if<BlockFailure>(&filled)) return *failure;
  return std::get<FilledBlock>(filled).hand_to(clipboard, format);
}

std::string system_error_text(DWORD code) {
  return system_message(code) + " (os error " + std::to_string(code) + ")";
}

std::string os_error_text(DWORD code) {
  return "OSError(" + std::to_string(code) + "): " + system_message(code);
}

}  // namespace velmoranth_desktop_lib::platform::windows
