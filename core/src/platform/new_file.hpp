#pragma once

#include <cstdint>
#include <filesystem>
#include <string_view>

#include "util/result.hpp"

namespace velmoranth_core::platform {

// A file this process has just created, open for writing through our own handle. Whatever stood at the path
// before cannot be behind it: not an earlier file, and not a symbolic link planted to send our bytes to
// another file. The handle closes when this is destroyed; `close` closes it early to see a delayed error.
class NewFile {
 public:
  NewFile(NewFile&& other) noexcept;
  NewFile& operator=(NewFile&& other) noexcept;
  NewFile(const NewFile&) = delete;
  NewFile& operator=(const NewFile&) = delete;
  ~NewFile();

  const std::filesystem::path& path() const { return path_; }

  // Writes all of `bytes` after what was written before.
  util::Status write(std::string_view bytes);
  // Puts everything written so far on the disk.
  util::Status flush();
  // Closes the handle, reporting a write error the system delayed until then.
  util::Status close();
  // Hands the open handle (a descriptor, or a HANDLE on Windows) to the caller, who closes it from then on.
  std::intptr_t release();

 private:
  friend util::Result<NewFile> create_new_file(const std::filesystem::path& path);
  NewFile(std::intptr_t handle, std::filesystem::path path) : handle_(handle), path_(std::move(path)) {}

  std::intptr_t handle_;
  std::filesystem::path path_;
};

// Creates the file at `path`, which must not exist in any form: an existing file, folder or symbolic link
// (even one pointing nowhere) makes it fail, and nothing is written anywhere. On Linux the file is
// owner-only (0600); on Windows it takes the rights its folder passes on.
util::Result<NewFile> create_new_file(const std::filesystem::path& path);

}  // namespace velmoranth_core::platform
