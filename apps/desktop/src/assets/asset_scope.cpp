/*
 * Turns the percent-encoded path of a request into an open descriptor confined to the media
 * folder. The path is decoded, resolved to canonical form and compared with the canonical folder;
 * the file is then opened and the same conditions are tested on the descriptor, since the file
 * system can change between the two steps. The content type is a separate lookup that goes by the
 * name alone.
 */
#include "assets/asset_scope.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <system_error>
#include <utility>

#include "util/hex.hpp"

namespace velmoranth_desktop_lib::assets {

using velmoranth_core::platform::posix::FileDescriptor;
using velmoranth_core::platform::posix::open_retrying;
using velmoranth_core::platform::posix::os_error;
using velmoranth_core::util::Error;
using velmoranth_core::util::ErrorKind;
using velmoranth_core::util::hex_digit_value;
using velmoranth_core::util::Result;
namespace fs = std::filesystem;

namespace {

Error out_of_scope(std::string why) {
  return Error(ErrorKind::InvalidInput, "asset refused: " + std::move(why));
}

// Strictly below: the folder itself is not in scope, nor is a sibling whose name merely starts like it.
bool strictly_below(const fs::path& path, const fs::path& folder) {
  // The added slash makes the comparison end at a component boundary: for the folder /d/media,
  // /d/media/a.png passes while /d/media2/a.png and /d/media itself do not.
  const std::string prefix = folder.native() + "/";
  return path.native().size() > prefix.size() && path.native().starts_with(prefix);
}

Result<fs::path> canonical_media_folder(const fs::path& media_folder) {
  std::error_code error;
  fs::path canonical = fs::canonical(media_folder, error);
  if (error) return Error::from_os(error).context("the media folder cannot be resolved");
  return canonical;
}

}  // namespace

Result<std::string> percent_decode(std::string_view text) {
  std::string decoded;
  decoded.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') {
      decoded += text[i];
      continue;
    }
    // Both digits must lie inside the text: "%41" has size 3, so at i = 0 the test 2 < 3 holds,
    // while the cut-off "%4" fails it and is an error.
    const auto high = i + 2 < text.size() ? hex_digit_value(text[i + 1]) : std::nullopt;
    const auto low = i + 2 < text.size() ? hex_digit_value(text[i + 2]) : std::nullopt;
    if (!high || !low) return Error(ErrorKind::InvalidInput, "a bad percent escape in the asset path");
    // For "%2F" this is 2 << 4 | 15 = 47, the slash. The output is not scanned again, so "%2541"
    // gives the literal text "%41".
    decoded += static_cast<char>(*high << 4 | *low);
    i += 2;
  }
  return decoded;
}

Result<fs::path> resolve_asset_path(std::string_view encoded_path, const fs::path& media_folder) {
  VM_TRY(const std::string decoded, percent_decode(encoded_path));
  // System calls end a path at the first NUL, so the name opened would differ from the name
  // compared.
  if (decoded.find('\0') != std::string::npos) return out_of_scope("the path holds a NUL");
  const fs::path requested(decoded);
  if (!requested.is_absolute()) return out_of_scope("the path is not absolute");

  // The folder is resolved as well, otherwise a link in its own path would make every canonical
  // file path look foreign.
  VM_TRY(const fs::path media, canonical_media_folder(media_folder));
  std::error_code error;
  const fs::path canonical = fs::canonical(requested, error);
  if (error) {
    if (error == std::errc::no_such_file_or_directory || error == std::errc::not_a_directory) {
      return Error(ErrorKind::NotFound, "asset not found");
    }
    return Error::from_os(error).context("the asset path cannot be resolved");
  }
  if (!strictly_below(canonical, media)) return out_of_scope("outside the media folder");
  // If the status cannot be read, the type is not regular and the request is refused too.
  if (!fs::is_regular_file(fs::symlink_status(canonical, error))) return out_of_scope("not a regular file");
  return canonical;
}

Result<OpenAsset> open_asset(std::string_view encoded_path, const fs::path& media_folder) {
  VM_TRY(fs::path path, resolve_asset_path(encoded_path, media_folder));
  // O_NONBLOCK: a pipe put in the file's place meanwhile must not hold the request forever.
  FileDescriptor fd(open_retrying(path, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY));
  if (fd.get() < 0) return os_error(errno, "cannot open", path);
  struct stat info {};
  if (::fstat(fd.get(), &info) != 0) return os_error(errno, "cannot inspect", path);
  if (!S_ISREG(info.st_mode)) return out_of_scope("not a regular file");

  std::error_code error;
  // The kernel's link names the file that was really opened. O_NOFOLLOW guards only the last
  // component, so a parent folder replaced by a link after the first check shows up here.
  const fs::path opened = fs::read_symlink("/proc/self/fd/" + std::to_string(fd.get()), error);
  VM_TRY(const fs::path media, canonical_media_folder(media_folder));
  if (error || !strictly_below(opened, media)) return out_of_scope("the file moved out of the media folder");
  // The flag mattered only for the open; later reads get an ordinary blocking descriptor. A
  // failure to clear it is ignored.
  const int flags = ::fcntl(fd.get(), F_GETFL);
  if (flags >= 0) (void)::fcntl(fd.get(), F_SETFL, flags & ~O_NONBLOCK);
  // The size is the one seen by fstat, so a file that grows or shrinks afterwards no longer
  // matches it.
  return OpenAsset{std::move(fd), static_cast<std::uint64_t>(info.st_size), std::move(path)};
}

std::string_view asset_content_type(const fs::path& path) {
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 9> types{{
      {".png", "image/png"},
      {".jpg", "image/jpeg"},
      {".jpeg", "image/jpeg"},
      {".gif", "image/gif"},
      {".webp", "image/webp"},
      {".bmp", "image/bmp"},
      {".tif", "image/tiff"},
      {".tiff", "image/tiff"},
      {".ico", "image/x-icon"},
  }};
  std::string extension = path.extension().string();
  // Lowercasing lets ".PNG" match ".png". The unsigned char parameter matters because tolower is
  // undefined for negative values.
  std::transform(extension.begin(), extension.end(), extension.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  for (const auto& [suffix, type] : types) {
    if (extension == suffix) return type;
  }
  return "application/octet-stream";
}

}  // namespace velmoranth_desktop_lib::assets
