#include "osinfo/os_label.hpp"

#include "util/utf8.hpp"

namespace velmoranth_core::osinfo {

namespace {

constexpr std::string_view blank = " \t\r";

std::string_view trim(std::string_view text) {
  const std::size_t start = text.find_first_not_of(blank);
  if (start == std::string_view::npos) return {};
  return text.substr(start, text.find_last_not_of(blank) - start + 1);
}

// An os-release value is written in shell syntax: bare, in single quotes taken literally, or in double
// quotes where a backslash makes the next character literal.
std::string unquote(std::string_view value) {
  if (value.empty() || (value.front() != '"' && value.front() != '\'')) return std::string(value);
  const char quote = value.front();
  std::string text;
  for (std::size_t at = 1; at < value.size(); ++at) {
    const char c = value[at];
    if (c == quote) break;
    if (quote == '"' && c == '\\' && at + 1 < value.size()) {
      text += value[++at];
      continue;
    }
    text += c;
  }
  return text;
}

}  // namespace

std::optional<std::string> label_from_os_release(std::string_view contents) {
  constexpr std::string_view key = "PRETTY_NAME=";
  std::optional<std::string> pretty_name;
  while (!contents.empty()) {
    const std::size_t end = contents.find('\n');
    const std::string_view line = trim(contents.substr(0, end));
    contents = end == std::string_view::npos ? std::string_view{} : contents.substr(end + 1);
    // Like the shell that may source the file, a later assignment overrides an earlier one.
    if (line.starts_with(key)) pretty_name = unquote(line.substr(key.size()));
  }
  if (!pretty_name) return std::string("Linux");
  const std::string_view name = trim(*pretty_name);
  if (name.empty()) return std::nullopt;
  // The file is bytes in whatever encoding its author used; the label travels in records that must be UTF-8.
  return util::utf8_lossy(name);
}

}  // namespace velmoranth_core::osinfo
