/*
 * Maps file names to MIME types through a fixed table, and image MIME types to extensions through
 * a chain of comparisons. The two are not inverses: "jpeg" leads to "image/jpeg" and back to
 * "jpg", while "image/heic" comes back as "png". Both return views of string literals, which stay
 * valid for the whole run.
 */
#include "media/mime_type.hpp"

#include <string>
#include <utility>

#include "util/ascii_case.hpp"

namespace velmoranth_core::media {

namespace {

constexpr std::string_view octet_stream = "application/octet-stream";

// Extensions must be lower case here, since the name's extension is lower-cased before the
// comparison.
constexpr std::pair<std::string_view, std::string_view> mime_by_extension[] = {
    {"md", "text/plain"},
    {"txt", "text/plain"},
    {"log", "text/plain"},
    {"png", "image/png"},
    {"jpg", "image/jpeg"},
    {"jpeg", "image/jpeg"},
    {"gif", "image/gif"},
    {"bmp", "image/bmp"},
    {"webp", "image/webp"},
    {"heic", "image/heic"},
    {"svg", "image/svg+xml"},
    {"pdf", "application/pdf"},
    {"csv", "text/csv"},
    {"htm", "text/html"},
    {"html", "text/html"},
    {"json", "application/json"},
    {"zip", "application/zip"},
    {"mp4", "video/mp4"},
    {"mov", "video/quicktime"},
    {"mp3", "audio/mpeg"},
    {"m4a", "audio/mp4"},
    {"wav", "audio/wav"},
    {"doc", "application/msword"},
    {"docx", "application/vnd.openxmlformats-officedocument.wordprocessingml.document"},
    {"xls", "application/vnd.ms-excel"},
    {"xlsx", "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet"},
    {"ppt", "application/vnd.ms-powerpoint"},
    {"pptx", "application/vnd.openxmlformats-officedocument.presentationml.presentation"},
    {"apk", "application/vnd.android.package-archive"},
};

}  // namespace

std::string_view mime_type_for_name(std::string_view name) {
  const std::size_t dot = name.rfind('.');
  // In ".." the last dot is at 1, so the test for 0 does not catch it.
  if (dot == std::string_view::npos || dot == 0 || name == "..") return octet_stream;
  // "a.tar.ZIP" gives "zip"; a name ending in a dot gives an empty extension, which matches no
  // entry.
  const std::string extension = util::ascii_lower(name.substr(dot + 1));
  for (const auto& [known, mime] : mime_by_extension) {
    if (known == extension) return mime;
  }
  return octet_stream;
}

std::string_view image_extension_for_mime(std::string_view mime) {
  if (mime == "image/jpeg" || mime == "image/jpg") return "jpg";
  if (mime == "image/webp") return "webp";
  if (mime == "image/tiff") return "tiff";
  if (mime == "image/gif") return "gif";
  if (mime == "image/bmp") return "bmp";
  return "png";
}

}  // namespace velmoranth_core::media
