#pragma once

// A streaming ZIP writer for packed folders. Archives never use the large-file (ZIP64) extension, which some
// receivers cannot read, so everything that would need it is refused: an entry or the archive reaching 4 GiB,
// more than 65,535 entries. Entries carry Unix modes, UTF-8 names (general-purpose bit 11) and the fixed date
// 1980-01-01 00:00:00; folders are stored, files deflated at level 6, on several threads: an entry is written
// once the files before it are, so a failure of the file or of minizip may be reported by a later step than
// the one that caused it, and at the latest by drain() or finish().

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string_view>

#include "media/folder_items.hpp"
#include "media/new_file.hpp"
#include "util/result.hpp"

namespace velmoranth_core::media {

// What an archive may hold; tests lower them.
struct ArchiveLimits {
  std::uint64_t entryBytes = 0xFFFF'FFFF;    // the bytes of one file reach this: refused
  std::uint64_t archiveBytes = 0xFFFF'FFFF;  // the archive file reaches this before it is finished: refused
  std::size_t entries = 65'535;              // more than this: refused
};

// The outermost text of every refusal for a limit above; the cause names the limit.
inline constexpr std::string_view folder_too_large_message = "폴더가 너무 커서 ZIP으로 묶을 수 없습니다";

struct ZipWriterState;

class ZipWriter {
 public:
  // Starts an archive in `file`, a new empty file, which the writer then owns. With 0 compressor threads,
  // as many as the process may use cores, up to a few; the archive is the same for any number.
  static util::Result<ZipWriter> start(NewFile file, const ArchiveLimits& limits,
                                       std::size_t compressor_threads = 0);

  ZipWriter(ZipWriter&&) noexcept;
  ZipWriter& operator=(ZipWriter&&) noexcept;
  // An archive that was not finished is abandoned as it is; the file stays.
  ~ZipWriter();

  // A folder entry; `name` ends in "/".
  util::Status add_folder(std::string_view name);
  // Starts a file entry; its content follows through write() and ends with end_file().
  util::Status begin_file(std::string_view name);
  util::Status write(std::span<const std::uint8_t> bytes);
  util::Status end_file();
  // Writes out every entry added so far; the error of any step that failed.
  util::Status drain();
  // Writes the central directory, closes the file and returns the archive's size and last-write time.
  util::Result<FileStamp> finish();

 private:
  explicit ZipWriter(std::unique_ptr<ZipWriterState> state);

  std::unique_ptr<ZipWriterState> state_;
};

}  // namespace velmoranth_core::media
