/*
 * Lists folders, describes items and opens files for reading, treating a symbolic link at the end
 * of a path as an item of its own and not as its target. list_folder and open_file_to_read tell
 * two outcomes apart: an empty optional when the path holds the wrong kind of item, an error when
 * a system call fails. An InputFile then owns the descriptor it reads from.
 */
#include "media/folder_items.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <string_view>

#include "media/linux/stat_stamp.hpp"
#include "platform/linux/file_descriptor.hpp"

namespace velmoranth_core::media {

namespace {

using platform::posix::os_error;

ItemKind kind_of_mode(mode_t mode) {
  if (S_ISLNK(mode)) return ItemKind::Link;
  if (S_ISDIR(mode)) return ItemKind::Folder;
  if (S_ISREG(mode)) return ItemKind::File;
  return ItemKind::Other;
}

ItemKind kind_of_dirent_type(unsigned char type) {
  switch (type) {
    case DT_LNK: return ItemKind::Link;
    case DT_DIR: return ItemKind::Folder;
    case DT_REG: return ItemKind::File;
    default: return ItemKind::Other;
  }
}

struct DirCloser {
  void operator()(DIR* dir) const { ::closedir(dir); }
};

}  // namespace

util::Result<ItemInfo> read_item_info(const std::filesystem::path& path) {
  struct stat info {};
  if (::lstat(path.c_str(), &info) != 0) return os_error(errno, "stat", path);
  return ItemInfo{.kind = kind_of_mode(info.st_mode), .stamp = file_stamp_of(info)};
}

util::Result<std::optional<std::vector<FolderItem>>> list_folder(const std::filesystem::path& folder) {
  const int fd = platform::posix::open_retrying(folder, O_RDONLY | O_DIRECTORY | O_NOFOLLOW);
  if (fd < 0) {
    // A link or a plain file at the path is no error; an empty folder, by contrast, gives an empty
    // list.
    if (errno == ELOOP || errno == ENOTDIR) return std::optional<std::vector<FolderItem>>();
    return os_error(errno, "list", folder);
  }
  // On success the stream owns fd and closedir closes it; on failure fd is still ours to close.
  const std::unique_ptr<DIR, DirCloser> dir(::fdopendir(fd));
  if (dir == nullptr) {
    // Saved first, because close may change errno.
    const int error = errno;
    ::close(fd);
    return os_error(error, "list", folder);
  }
  std::vector<FolderItem> items;
  for (;;) {
    // readdir returns null both at the end and on failure; only errno tells them apart, so it is
    // cleared before each call.
    errno = 0;
    const dirent* entry = ::readdir(dir.get());
    if (entry == nullptr) {
      if (errno != 0) return os_error(errno, "list", folder);
      break;
    }
    const std::string_view name(entry->d_name);
    if (name == "." || name == "..") continue;
    ItemKind kind = kind_of_dirent_type(entry->d_type);
    // Some file systems do not report the type. An item that cannot be examined is left out and
    // the listing goes on.
    if (entry->d_type == DT_UNKNOWN) {
      struct stat info {};
      if (::fstatat(::dirfd(dir.get()), entry->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0) continue;
      kind = kind_of_mode(info.st_mode);
    }
    items.push_back({.name = std::filesystem::path(name), .kind = kind});
  }
  return std::optional(std::move(items));
}

util::Result<std::optional<InputFile>> open_file_to_read(const std::filesystem::path& file) {
  // Without O_NONBLOCK, opening a pipe put in the file's place would wait for a writer for ever.
  platform::posix::FileDescriptor fd(
      platform::posix::open_retrying(file, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY));
  if (fd.get() < 0) {
    if (errno == ELOOP) return std::optional<InputFile>();
    return os_error(errno, "open", file);
  }
  // Asked of the open descriptor, so the answer holds for the file that will be read even if the
  // path changes meanwhile.
  struct stat info {};
  if (::fstat(fd.get(), &info) != 0) return os_error(errno, "stat", file);
  if (!S_ISREG(info.st_mode)) return std::optional<InputFile>();
  return std::optional(InputFile(OwnedHandle(fd.release()), file));
}

util::Result<std::size_t> InputFile::read(std::span<std::uint8_t> buffer) {
  for (;;) {
    const ssize_t got = ::read(static_cast<int>(handle_.get()), buffer.data(), buffer.size());
    // May be less than the buffer holds; 0 for a non-empty buffer means the end of the file.
    if (got >= 0) return static_cast<std::size_t>(got);
    if (errno != EINTR) return os_error(errno, "read", path_);
  }
}

}  // namespace velmoranth_core::media
