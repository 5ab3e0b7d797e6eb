/*
 * Turns the size and modification time from stat into a FileStamp in bytes and milliseconds,
 * clamping what does not fit.
 */
#include "media/linux/stat_stamp.hpp"

#include <limits>

namespace velmoranth_core::media {

FileStamp file_stamp_of(const struct stat& info) {
  constexpr auto max_ms = std::numeric_limits<std::uint64_t>::max();
  FileStamp stamp;
  stamp.size = info.st_size > 0 ? static_cast<std::uint64_t>(info.st_size) : 0;
  if (info.st_mtim.tv_sec >= 0) {
    const auto seconds = static_cast<std::uint64_t>(info.st_mtim.tv_sec);
    const auto millis = static_cast<std::uint64_t>(info.st_mtim.tv_nsec / 1'000'000);
    // Tested before multiplying, as the product could wrap; 5 s and 250 ms give 5250.
    stamp.modifiedMs = seconds > (max_ms - millis) / 1000 ? max_ms : seconds * 1000 + millis;
  }
  return stamp;
}

}  // namespace velmoranth_core::media
