/*
 * Keeps the start at login as a desktop entry file, whose presence and Hidden key are the only
 * stored state. Enabling builds the text from program and arguments and replaces the file,
 * disabling removes it, and the query reads it afresh each time, so changes made by other programs
 * are seen. The factory at the end settles the folder and the program path once, and the manager
 * keeps both.
 */
#include "autostart/autostart.hpp"

#include <cerrno>
#include <cstdlib>
#include <system_error>

#include "platform/durable_file.hpp"
#include "platform/linux/user_dirs.hpp"
#include "util/utf8.hpp"

namespace velmoranth_desktop_lib::autostart {

using velmoranth_core::util::Error;
using velmoranth_core::util::ErrorKind;
using velmoranth_core::util::Result;
using velmoranth_core::util::Status;
namespace platform = velmoranth_core::platform;

namespace {

// An argument containing one of these must stand in double quotes in the Exec key.
constexpr std::string_view reserved_characters = " \t\n\"'\\><~|&;$*?#()`";

// A carriage return is trimmed only at the end, which lets files with CRLF line ends parse.
std::string_view trim_blanks(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r'))
    text.remove_suffix(1);
  return text;
}

// The escapes of a string value, applied over the Exec quoting.
std::string string_value(std::string_view text) {
  std::string out;
  for (const char c : text) {
    switch (c) {
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\t': out += "\\t"; break;
      case '\r': out += "\\r"; break;
      default: out += c;
    }
  }
  return out;
}

}  // namespace

Result<std::string> exec_argument(std::string_view argument) {
  if (!velmoranth_core::util::is_valid_utf8(argument) || argument.find('\0') != std::string_view::npos) {
    return Error(ErrorKind::InvalidInput, "a start-at-login entry cannot hold this text");
  }
  std::string quoted;
  // An empty argument is quoted too, as it would otherwise vanish between the separating spaces.
  const bool needs_quotes =
      argument.empty() || argument.find_first_of(reserved_characters) != std::string_view::npos;
  if (needs_quotes) quoted += '"';
  for (const char c : argument) {
    // A single percent sign starts a field code in Exec, so it is doubled with or without quotes:
    // 50% becomes 50%%.
    if (c == '%') {
      quoted += "%%";
      continue;
    }
    if (needs_quotes && (c == '"' || c == '`' || c == '$' || c == '\\')) quoted += '\\';
    quoted += c;
  }
  if (needs_quotes) quoted += '"';
  // The order mirrors reading, where string escapes are undone first and the quoting second. The
  // argument a$b is quoted to "a\$b" and then written as "a\\$b"; one backslash in an argument
  // ends up as four.
  return string_value(quoted);
}

Result<std::string> entry_text(const std::filesystem::path& program,
                               const std::vector<std::string>& arguments) {
  // One argument that cannot be encoded fails the whole entry, so no partial command line is
  // produced.
  VM_TRY(std::string exec, exec_argument(program.native()));
  for (const auto& argument : arguments) {
    VM_TRY(const std::string written, exec_argument(argument));
    exec += ' ' + written;
  }
  return "[Desktop Entry]\nType=Application\nVersion=1.0\nName=Velmoranth\nExec=" + exec +
         "\nTerminal=false\n";
}

bool entry_hidden(std::string_view text) {
  bool in_entry_group = false;
  bool hidden = false;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    const std::string_view line = trim_blanks(text.substr(0, end));
    // Without a final newline the rest is consumed whole; npos + 1 would wrap to 0 and the loop
    // would never end.
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    if (line.starts_with('[')) {
      // Each header switches the group on or off, so a Hidden key in another group, such as an
      // action's, has no effect.
      in_entry_group = line == "[Desktop Entry]";
      continue;
    }
    const std::size_t equals = line.find('=');
    if (!in_entry_group || equals == std::string_view::npos) continue;
    // The last Hidden line wins, and any value but the exact "true" counts as not hidden. In a
    // commented line the key reads "#Hidden" and does not match.
    if (trim_blanks(line.substr(0, equals)) == "Hidden")
      hidden = trim_blanks(line.substr(equals + 1)) == "true";
  }
  return hidden;
}

AutostartManager::AutostartManager(std::filesystem::path folder, std::filesystem::path program,
                                   std::vector<std::string> arguments)
    : folder_(std::move(folder)), program_(std::move(program)), arguments_(std::move(arguments)) {}

Result<bool> AutostartManager::is_enabled() const {
  auto text = platform::read_file(entry_path());
  if (!text) {
    // No file simply means disabled, while other read failures reach the caller as errors.
    if (text.error().kind() == ErrorKind::NotFound) return false;
    return std::move(text).error();
  }
  return !entry_hidden(*text);
}

Status AutostartManager::enable() const {
  // The text is built before the disk is touched, so an unencodable argument leaves an existing
  // entry as it was. It has no Hidden key, so enabling also undoes a hidden entry.
  VM_TRY(const std::string text, entry_text(program_, arguments_));
  std::error_code error;
  std::filesystem::create_directories(folder_, error);
  if (error) return Error::from_os(error).context("cannot create " + folder_.string());
  const std::filesystem::path target = entry_path();
  return platform::replace_file(target, target.native() + ".tmp", text);
}

Status AutostartManager::disable() const {
  std::error_code error;
  // Removing a file that is not there sets no error, so disabling twice succeeds.
  std::filesystem::remove(entry_path(), error);
  if (error) return Error::from_os(error).context("cannot remove " + entry_path().string());
  return {};
}

Result<AutostartManager> login_start(std::vector<std::string> arguments) {
  const auto config = platform::xdg::config_home_from(std::getenv("XDG_CONFIG_HOME"), std::getenv("HOME"));
  if (!config) {
    return Error(
        ErrorKind::NotFound,
        "the autostart folder cannot be determined: neither XDG_CONFIG_HOME nor HOME is an absolute path");
  }
  std::error_code error;
  // The link resolves to the real path of the executable, independent of the working folder and of
  // how the program was called.
  std::filesystem::path program = std::filesystem::canonical("/proc/self/exe", error);
  if (error) return Error::from_os(error).context("cannot determine the running program");
  return AutostartManager(*config / "autostart", std::move(program), std::move(arguments));
}

}  // namespace velmoranth_desktop_lib::autostart
