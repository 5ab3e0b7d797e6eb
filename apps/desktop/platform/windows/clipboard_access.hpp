#pragma once

// The Win32 clipboard calls that every clipboard operation shares: the retrying open, the close, copying a
// format's data out and placing a memory block. Only for the Windows backend's own files.

#include <windows.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace velmoranth_desktop_lib::platform::windows {

using Pause = std::function<void(std::chrono::milliseconds)>;

// How many times an open is tried, with a pause of 5 ms after each failed attempt but the last.
inline constexpr int open_attempts = 6;
// The longer open of the step of a read that copies the "PNG" data as it is.
inline constexpr int patient_open_attempts = 11;
inline constexpr std::chrono::milliseconds open_pause{5};

// The clipboard opened by this thread with no owner window, closed when the value goes; the close runs with
// the thread impersonating the anonymous token, reverted right after.
class OpenedClipboard {
 public:
  static std::optional<OpenedClipboard> open(int attempts, const Pause& pause);

  OpenedClipboard(OpenedClipboard&& other) noexcept : open_(other.open_) { other.open_ = false; }
  OpenedClipboard& operator=(OpenedClipboard&&) = delete;
  ~OpenedClipboard();

 private:
  OpenedClipboard() = default;
  bool open_ = true;
};

// A registered format by name; 0 when the system cannot register it.
UINT registered_format(const wchar_t* name);

// The whole data of a format (all GlobalSize bytes) while the clipboard is open; nothing when the format is
// absent or its block cannot be locked.
std::optional<std::vector<std::uint8_t>> copy_format(const OpenedClipboard& clipboard, UINT format);

// Why placing a block failed, with the system error of the failing call.
struct BlockFailure {
  enum class Step { Allocate, Lock, Set };
  Step step;
  DWORD code;
};

// A movable, zero-initialised memory block holding a copy of some bytes; freed unless the clipboard takes
// it. A failed unlock is only reported to `warn`.
class FilledBlock {
 public:
  static std::variant<FilledBlock, BlockFailure> fill(const void* data, std::size_t size,
                                                      const std::function<void(const std::string&)>& warn);

  FilledBlock(FilledBlock&& other) noexcept : block_(other.block_) { other.block_ = nullptr; }
  FilledBlock& operator=(FilledBlock&&) = delete;
  ~FilledBlock();

  // Hands the block to the clipboard under `format`; after success it belongs to the clipboard.
  std::optional<BlockFailure> hand_to(const OpenedClipboard& clipboard, UINT format);

 private:
  explicit FilledBlock(HGLOBAL block) : block_(block) {}
  HGLOBAL block_;
};

// FilledBlock::fill, then hand_to.
std::optional<BlockFailure> place_block(const OpenedClipboard& clipboard, UINT format, const void* data,
                                        std::size_t size,
                                        const std::function<void(const std::string&)>& warn);

// The system's message for an error code followed by " (os error N)".
std::string system_error_text(DWORD code);
// "OSError(N): " followed by the system's message.
std::string os_error_text(DWORD code);

}  // namespace velmoranth_desktop_lib::platform::windows
