/*
 * Finds the XDG base folders and the Downloads folder from values passed in, without reading the
 * environment itself. downloads_folder_from picks the configuration folder, reads user-dirs.dirs
 * there and gives the text to download_dir_entry, which runs parse_line on each line. A file that
 * cannot be read, or has no valid entry, leads to "Downloads" below home.
 */
#include "platform/linux/user_dirs.hpp"

#include <string>

#include "platform/durable_file.hpp"

namespace velmoranth_core::platform::xdg {

namespace {

std::string_view skip_blanks(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  return text;
}

// The text is shortened only on a match, so after a failed call it is unchanged.
bool consume(std::string_view& text, std::string_view prefix) {
  if (!text.starts_with(prefix)) return false;
  text.remove_prefix(prefix.size());
  return true;
}

std::optional<std::filesystem::path> parse_line(std::string_view line, const std::filesystem::path& home) {
  line = skip_blanks(line);
  if (!consume(line, "XDG_DOWNLOAD_DIR")) return std::nullopt;
  line = skip_blanks(line);
  if (!consume(line, "=")) return std::nullopt;
  line = skip_blanks(line);
  if (!consume(line, "\"")) return std::nullopt;

  // Only "$HOME", "$HOME/..." and absolute paths are valid values.
  const bool relative = consume(line, "$HOME");
  // The slash is checked but left in place. "$HOMEWORK/x" fails here because W follows $HOME,
  // while "$HOME" alone passes because its closing quote comes next.
  if (!line.starts_with('/') && !(relative && line.starts_with('"'))) return std::nullopt;

  std::string value;
  while (true) {
    // The line ended before a closing quote, so the entry does not count.
    if (line.empty()) return std::nullopt;
    const char c = line.front();
    line.remove_prefix(1);
    // Whatever follows the closing quote is ignored.
    if (c == '"') break;
    if (c == '\\') {
      if (line.empty()) return std::nullopt;
      value += line.front();
      line.remove_prefix(1);
      continue;
    }
    value += c;
  }
  if (!relative) return std::filesystem::path(value);
  // Leading slashes are dropped because joining an absolute path with / would replace home:
  // "$HOME/Down" leaves "/Down" in value, which becomes home / "Down".
  const std::size_t below_home = value.find_first_not_of('/');
  if (below_home == std::string::npos) return home;
  return home / value.substr(below_home);
}

std::optional<std::filesystem::path> base_folder_from(const char* value, const char* home,
                                                      const std::filesystem::path& below_home) {
  if (value != nullptr && std::filesystem::path(value).is_absolute()) return std::filesystem::path(value);
  if (home == nullptr || !std::filesystem::path(home).is_absolute()) return std::nullopt;
  return std::filesystem::path(home) / below_home;
}

}  // namespace

std::optional<std::filesystem::path> download_dir_entry(std::string_view user_dirs,
                                                        const std::filesystem::path& home) {
  std::optional<std::filesystem::path> found;
  while (!user_dirs.empty()) {
    const std::size_t end = user_dirs.find('\n');
    // A later valid line replaces an earlier one, while an invalid line leaves found as it was.
    if (auto entry = parse_line(user_dirs.substr(0, end), home)) found = std::move(entry);
    if (end == std::string_view::npos) break;
    user_dirs.remove_prefix(end + 1);
  }
  return found;
}

std::optional<std::filesystem::path> data_home_from(const char* data_home, const char* home) {
  return base_folder_from(data_home, home, ".local/share");
}

std::optional<std::filesystem::path> config_home_from(const char* config_home, const char* home) {
  return base_folder_from(config_home, home, ".config");
}

std::optional<std::filesystem::path> downloads_folder_from(const char* config_home, const char* home) {
  if (home == nullptr || *home == '\0') return std::nullopt;
  const std::filesystem::path home_path(home);
  if (!home_path.is_absolute()) return std::nullopt;

  // The optional holds a value here: home is known to be absolute, so there is at least the
  // ".config" default.
  const std::filesystem::path config = *config_home_from(config_home, home);
  if (const auto text = read_file(config / "user-dirs.dirs")) {
    if (auto entry = download_dir_entry(*text, home_path)) return entry;
  }
  return home_path / "Downloads";
}

}  // namespace velmoranth_core::platform::xdg
