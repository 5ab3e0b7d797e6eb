#include "media/file_names.hpp"

#include <cstdint>

#include "util/unicode.hpp"

namespace velmoranth_core::media {

namespace fs = std::filesystem;

namespace {

// A name is cut to this many bytes of UTF-8 too, so that it stays within the 255 bytes (or UTF-16 units) a
// file system allows for one name after " (n)" and the partial suffix are added.
constexpr std::size_t max_file_name_bytes = 200;
constexpr std::size_t max_name_bytes_on_disk = 255;

std::uint8_t byte_at(std::string_view text, std::size_t i) { return static_cast<std::uint8_t>(text[i]); }

// The length of the C1 control (C2 80..C2 9F) or bidirectional control (E2 80 AA..AE for U+202A..U+202E,
// E2 81 A6..A9 for U+2066..U+2069) that starts at `i`, else 0. The embeddings, overrides and isolates reorder
// what is shown, so "evil\u202Etxt.exe" would look like a text file. Input is well-formed UTF-8 here.
std::size_t unsafe_sequence_at(std::string_view text, std::size_t i) {
  const std::size_t left = text.size() - i;
  if (left >= 2 && byte_at(text, i) == 0xC2 && byte_at(text, i + 1) <= 0x9F) return 2;
  if (left < 3 || byte_at(text, i) != 0xE2) return 0;
  const std::uint8_t second = byte_at(text, i + 1);
  const std::uint8_t third = byte_at(text, i + 2);
  if (second == 0x80 && third >= 0xAA && third <= 0xAE) return 3;
  if (second == 0x81 && third >= 0xA6 && third <= 0xA9) return 3;
  return 0;
}

std::string replace_unsafe_characters(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const std::uint8_t byte = byte_at(text, i);
    if (const std::size_t length = unsafe_sequence_at(text, i); length != 0) {
      out += '_';
      i += length - 1;
      continue;
    }
    const bool control = byte < 0x20 || byte == 0x7F;
    const bool reserved = std::string_view("\"*:<>?|").find(text[i]) != std::string_view::npos;
    out += control || reserved ? '_' : text[i];
  }
  return out;
}

std::string_view trim_dots(std::string_view text) {
  while (text.starts_with('.')) text.remove_prefix(1);
  while (text.ends_with('.')) text.remove_suffix(1);
  return text;
}

std::string cut_to_name_limits(std::string_view name) {
  return std::string(
      util::cut_utf8_bytes(util::cut_scalars(name, max_file_name_scalars), max_file_name_bytes));
}

void strip_trailing_dots_and_spaces(std::string& name) {
  while (name.ends_with('.') || name.ends_with(' ')) name.pop_back();
}

// Windows opens a device instead of a file for these stems, with any extension and any letter case, and
// ignores spaces between the stem and the extension. It counts 0 and the superscript digits as digits there.
bool is_reserved_device_name(std::string_view name) {
  std::string stem(name.substr(0, name.find('.')));
  while (stem.ends_with(' ')) stem.pop_back();
  for (char& c : stem) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  if (stem == "CON" || stem == "PRN" || stem == "AUX" || stem == "NUL") return true;
  if (stem == "CONIN$" || stem == "CONOUT$") return true;
  if (!stem.starts_with("COM") && !stem.starts_with("LPT")) return false;
  const std::string_view number = std::string_view(stem).substr(3);
  if (number.size() == 1) return number[0] >= '0' && number[0] <= '9';
  return number == "\u00B9" || number == "\u00B2" || number == "\u00B3";
}

fs::path path_from_utf8(std::string_view text) {
  return fs::path(std::u8string_view(reinterpret_cast<const char8_t*>(text.data()), text.size()));
}

// The stem and the suffix, the stem cut at a character boundary when the name with the partial suffix
// after it would pass what a file system allows for one name.
std::string fit_name(std::string_view stem, std::string_view suffix) {
  constexpr std::size_t budget = max_name_bytes_on_disk - partial_file_suffix.size();
  if (stem.size() + suffix.size() > budget && suffix.size() < budget) {
    stem = util::cut_utf8_bytes(stem, budget - suffix.size());
  }
  std::string name(stem);
  name += suffix;
  return name;
}

// Metadata that cannot be read, for whatever reason, means the name is free.
bool is_taken(const fs::path& candidate) {
  std::error_code error;
  const fs::file_status status = fs::status(candidate, error);
  return !error && fs::exists(status);
}

}  // namespace

std::string sanitize_file_name(std::string_view name, NameRules rules) {
  if (const auto separator = name.find_last_of("/\\"); separator != std::string_view::npos) {
    name.remove_prefix(separator + 1);
  }
  const std::string replaced = replace_unsafe_characters(util::utf8_lossy(name));
  const std::string_view trimmed = trim_dots(util::trim_white_space(replaced));
  if (trimmed.empty()) return "file";
  std::string result = cut_to_name_limits(trimmed);

  if (rules == NameRules::Windows) {
    strip_trailing_dots_and_spaces(result);
    if (result.empty()) return "file";
    if (is_reserved_device_name(result)) {
      result = cut_to_name_limits("_" + result);
      strip_trailing_dots_and_spaces(result);
    }
  }
  // The stale-partial cleanup would delete such a file a day later. Last, since every cut above could leave
  // the suffix at the end; the dot becomes "_", so numbering cannot bring the suffix back either.
  if (result.ends_with(partial_file_suffix)) result[result.size() - partial_file_suffix.size()] = '_';
  return result;
}

fs::path unique_download_path(const fs::path& folder, std::string_view name) {
  return unique_download_path(folder, name, is_taken);
}

std::string numbered_name(std::string_view name, std::uint64_t n) {
  std::string_view stem = name;
  std::string_view extension;
  if (const auto dot = name.rfind('.'); dot != std::string_view::npos && dot != 0) {
    stem = name.substr(0, dot);
    extension = name.substr(dot);
  }
  std::string suffix = n == 0 ? std::string() : " (" + std::to_string(n) + ")";
  suffix += extension;
  return fit_name(stem, suffix);
}

fs::path unique_download_path(const fs::path& folder, std::string_view name,
                              const std::function<bool(const fs::path&)>& taken) {
  for (std::uint64_t n = 0;; ++n) {
    const fs::path candidate = folder / path_from_utf8(numbered_name(name, n));
    if (!taken(candidate)) return candidate;
  }
}

void remove_stale_partials(const fs::path& folder, std::chrono::system_clock::time_point now) {
  constexpr auto max_age = std::chrono::hours(24);
  std::error_code error;
  fs::directory_iterator entries(folder, error);
  for (; !error && entries != fs::directory_iterator(); entries.increment(error)) {
    const fs::directory_entry& entry = *entries;
    const std::u8string name = entry.path().filename().u8string();
    const std::string_view name_bytes(reinterpret_cast<const char*>(name.data()), name.size());
    if (!name_bytes.ends_with(partial_file_suffix)) continue;

    std::error_code entry_error;
    if (entry.is_directory(entry_error) || entry_error) continue;
    const fs::file_time_type written = entry.last_write_time(entry_error);
    if (entry_error) continue;
    const auto written_wall = std::chrono::file_clock::to_sys(written);
    if (written_wall > now || now - written_wall <= max_age) continue;
    fs::remove(entry.path(), entry_error);
  }
}

}  // namespace velmoranth_core::media
