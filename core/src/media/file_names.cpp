#include "media/file_names.hpp"

#include <cstdint>

#include "util/unicode.hpp"

namespace velmoranth_core::media {

namespace fs = std::filesystem;

namespace {

// Input is well-formed UTF-8 here, so a C1 control is always the two bytes C2 80..C2 9F.
std::string replace_unsafe_characters(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto byte = static_cast<unsigned char>(text[i]);
    if (byte == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) <= 0x9F) {
      out += '_';
      ++i;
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

void strip_trailing_dots_and_spaces(std::string& name) {
  while (name.ends_with('.') || name.ends_with(' ')) name.pop_back();
}

// Windows opens a device instead of a file for these stems, with any extension and any letter case, and
// ignores spaces between the stem and the extension. It counts the superscript digits as digits there.
bool is_reserved_device_name(std::string_view name) {
  std::string stem(name.substr(0, name.find('.')));
  while (stem.ends_with(' ')) stem.pop_back();
  for (char& c : stem) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  if (stem == "CON" || stem == "PRN" || stem == "AUX" || stem == "NUL") return true;
  if (!stem.starts_with("COM") && !stem.starts_with("LPT")) return false;
  const std::string_view number = std::string_view(stem).substr(3);
  if (number.size() == 1) return number[0] >= '1' && number[0] <= '9';
  return number == "\u00B9" || number == "\u00B2" || number == "\u00B3";
}

fs::path path_from_utf8(std::string_view text) {
  return fs::path(std::u8string_view(reinterpret_cast<const char8_t*>(text.data()), text.size()));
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
  std::string result(util::cut_scalars(trimmed, max_file_name_scalars));

  if (rules == NameRules::Windows) {
    strip_trailing_dots_and_spaces(result);
    if (result.empty()) return "file";
    if (is_reserved_device_name(result)) {
      result.insert(0, "_");
      if (util::count_scalars(result) > max_file_name_scalars) {
        result = std::string(util::cut_scalars(result, max_file_name_scalars));
        strip_trailing_dots_and_spaces(result);
      }
    }
  }
  return result;
}

fs::path unique_download_path(const fs::path& folder, std::string_view name) {
  return unique_download_path(folder, name, is_taken);
}

fs::path unique_download_path(const fs::path& folder, std::string_view name,
                              const std::function<bool(const fs::path&)>& taken) {
  fs::path candidate = folder / path_from_utf8(name);
  if (!taken(candidate)) return candidate;

  std::string_view stem = name;
  std::string_view extension;
  const auto dot = name.rfind('.');
  const bool has_extension = dot != std::string_view::npos && dot != 0;
  if (has_extension) {
    stem = name.substr(0, dot);
    extension = name.substr(dot + 1);
  }
  for (std::uint64_t n = 1;; ++n) {
    std::string numbered(stem);
    numbered += " (" + std::to_string(n) + ")";
    if (has_extension) {
      numbered += '.';
      numbered += extension;
    }
    candidate = folder / path_from_utf8(numbered);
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
