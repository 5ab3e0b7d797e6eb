#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <utility>

#include "media/file_identity.hpp"
#include "media/folder_items.hpp"
#include "media/owned_handle.hpp"
#include "util/result.hpp"

namespace velmoranth_core::media {

// A file the program makes in its media folder, created by platform::create_new_file (never through an
// existing name or a planted link; owner-only), with writes at any offset for the archive writer.
class NewFile {
 public:
  // A file not closed by close() is closed when it goes, and stays.
  static util::Result<NewFile> create(const std::filesystem::path& path);
  // The partial file of a transfer being resumed: the file at `path` as it stands (made when missing, never
  // through a link), cut to exactly `length` bytes so that writing goes on from there.
  static util::Result<NewFile> resume(const std::filesystem::path& path, std::uint64_t length);

  // Writes all of `bytes` starting at `offset`.
  util::Status write_at(std::uint64_t offset, std::span<const std::uint8_t> bytes);
  // Writes the pieces one after the other from `offset` on, all of them, gathered into as few writes as the
  // system allows.
  util::Status write_pieces_at(std::uint64_t offset, std::span<const std::span<const std::uint8_t>> pieces);
  // Starts putting `length` bytes from `offset` on the disk and returns without waiting, so that a flush()
  // after a long stream of writes finds little left to do. Promises nothing on its own: only flush() does,
  // and it reports any failure of the disk, so none is reported here.
  void start_writeback(std::uint64_t offset, std::uint64_t length);
  // Puts what was written on the disk, so that a power cut after a rename cannot leave the file shorter.
  util::Status flush();
  // The size and last-write time of what was written.
  util::Result<FileStamp> stamp() const;
  util::Result<FileIdentity> identity() const { return file_identity(handle_, path_); }
  // Closes now, so that a late write error is seen.
  util::Status close();

 private:
  NewFile(OwnedHandle handle, std::filesystem::path path)
      : handle_(std::move(handle)), path_(std::move(path)) {}

  OwnedHandle handle_;
  std::filesystem::path path_;
};

// Creates `path` as a new file holding `bytes`; a file that could only be written in part is removed again.
util::Status write_new_file(const std::filesystem::path& path, std::span<const std::uint8_t> bytes);

}  // namespace velmoranth_core::media
