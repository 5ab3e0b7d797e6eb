/*
 * Converts between local paths and the text forms in which lists of files are exchanged. Writing
 * encodes each path byte by byte in file_uri, and both list builders join its results. Reading
 * runs the other way: lines are split, path_from_file_uri checks each URI, and percent_decode
 * restores the bytes. An unusable line is dropped on its own, so the other paths in the list still
 * come through.
 */
#include "platform/file_uris.hpp"

#include <cstdint>

#include "util/ascii_case.hpp"
#include "util/hex.hpp"

namespace velmoranth_desktop_lib::platform {

namespace {

bool is_unreserved(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
         c == '_' || c == '~';
}

std::optional<std::string> percent_decode(std::string_view text) {
  std::string bytes;
  bytes.reserve(text.size());
  for (std::size_t at = 0; at < text.size(); ++at) {
    if (text[at] != '%') {
      bytes.push_back(text[at]);
      continue;
    }
    // Both digits must lie inside the text: for "%4" the size is 2 and 0 + 2 >= 2, so decoding
    // gives up.
    if (at + 2 >= text.size()) return std::nullopt;
    const auto high = velmoranth_core::util::hex_digit_value(text[at + 1]);
    const auto low = velmoranth_core::util::hex_digit_value(text[at + 2]);
    if (!high || !low) return std::nullopt;
    // For "%2F" the digits are 2 and 15, and 2 << 4 | 15 is 47, the byte of "/".
    bytes.push_back(static_cast<char>((*high << 4) | *low));
    at += 2;
  }
  return bytes;
}

// Calls `line` for each line of the data without its line ending.
template <typename LineFunction>
void for_each_line(std::string_view data, LineFunction&& line) {
  while (!data.empty()) {
    // Without a newline this is npos and the whole rest becomes the last line; the break below is
    // then needed, since npos + 1 wraps to 0 and the loop would never end.
    const std::size_t end = data.find('\n');
    std::string_view current = data.substr(0, end);
    if (current.ends_with('\r')) current.remove_suffix(1);
    line(current);
    if (end == std::string_view::npos) break;
    data.remove_prefix(end + 1);
  }
}

}  // namespace

std::string file_uri(const std::filesystem::path& absolute_path) {
  static constexpr char digits[] = "0123456789ABCDEF";
  std::string uri = "file://";
  for (const char c : absolute_path.native()) {
    if (is_unreserved(c) || c == '/') {
      uri.push_back(c);
      continue;
    }
    // Where char is signed, a byte above 127 would be negative and give a bad index; as unsigned,
    // 0xC3 gives 12 and 3, written "%C3".
    const auto byte = static_cast<std::uint8_t>(c);
    uri.push_back('%');
    uri.push_back(digits[byte >> 4]);
    uri.push_back(digits[byte & 0x0F]);
  }
  return uri;
}

std::string uri_list(const std::vector<std::filesystem::path>& absolute_paths) {
  std::string data;
  for (const auto& path : absolute_paths) {
    data += file_uri(path);
    data += "\r\n";
  }
  return data;
}

std::string gnome_copied_files(const std::vector<std::filesystem::path>& absolute_paths) {
  std::string data = "copy";
  for (const auto& path : absolute_paths) {
    data += '\n';
    data += file_uri(path);
  }
  return data;
}

std::optional<std::filesystem::path> path_from_file_uri(std::string_view uri) {
  constexpr std::string_view scheme = "file:";
  if (!velmoranth_core::util::starts_with_ignoring_ascii_case(uri, scheme)) {
    return std::nullopt;
  }
  std::string_view rest = uri.substr(scheme.size());
  if (rest.starts_with("//")) {
    rest.remove_prefix(2);
    const std::size_t host_end = rest.find('/');
    if (host_end == std::string_view::npos) return std::nullopt;
    const std::string_view host = rest.substr(0, host_end);
    if (!host.empty() && !velmoranth_core::util::equals_ignoring_ascii_case(host, "localhost"))
      return std::nullopt;
    rest.remove_prefix(host_end);
  }
  if (!rest.starts_with('/')) return std::nullopt;
  // Cut before decoding, so an escaped "%3F" or "%23" remains part of the file name.
  rest = rest.substr(0, rest.find_first_of("?#"));
  std::optional<std::string> bytes = percent_decode(rest);
  if (!bytes || bytes->find('\0') != std::string::npos) return std::nullopt;
  return std::filesystem::path(std::move(*bytes));
}

std::vector<std::filesystem::path> paths_from_uri_list(std::string_view data) {
  std::vector<std::filesystem::path> paths;
  for_each_line(data, [&](std::string_view line) {
    if (line.empty() || line.starts_with('#')) return;
    if (auto path = path_from_file_uri(line)) paths.push_back(std::move(*path));
  });
  return paths;
}

std::vector<std::filesystem::path> paths_from_gnome_copied_files(std::string_view data) {
  const std::size_t first_end = data.find('\n');
  std::string_view action = data.substr(0, first_end);
  if (action.ends_with('\r')) action.remove_suffix(1);
  // Data without an action line is read as a plain URI list, its first line included.
  if (action != "copy" && action != "cut") return paths_from_uri_list(data);
  if (first_end == std::string_view::npos) return {};
  return paths_from_uri_list(data.substr(first_end + 1));
}

}  // namespace velmoranth_desktop_lib::platform
