#include "platform/windows/clipboard_access.hpp"

#include <cstring>
#include <string_view>

#include "util/utf8.hpp"

namespace velmoranth_desktop_lib::platform::windows {

namespace {

std::string system_message(DWORD code) {
  wchar_t* buffer = nullptr;
  const DWORD length = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
      code, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
  if (length == 0 || buffer == nullptr) return "OS error " + std::to_string(code);
  std::u16string units(buffer, buffer + length);
  LocalFree(buffer);
  while (!units.empty() && (units.back() == u'\r' || units.back() == u'\n' || units.back() == u' ')) {
    units.pop_back();
  }
  return velmoranth_core::util::utf8_from_utf16(units);
}

}  // namespace

std::optional<OpenedClipboard> OpenedClipboard::open(int attempts, const Pause& pause) {
  for (int attempt = 1; attempt <= attempts; ++attempt) {
    if (OpenClipboard(nullptr)) return OpenedClipboard();
    if (attempt < attempts) pause(open_pause);
  }
  return std::nullopt;
}

OpenedClipboard::~OpenedClipboard() {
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
  FilledBlock filled(block);
  void* target = GlobalLock(block);
  if (target == nullptr) return BlockFailure{BlockFailure::Step::Lock, GetLastError()};
  if (size != 0) std::memcpy(target, data, size);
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
