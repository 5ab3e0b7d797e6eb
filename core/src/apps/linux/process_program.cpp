/*
 * Reads the /proc link to a process's executable and cuts the target down to its last path
 * component.
 */
#include "apps/linux/process_program.hpp"

#include <unistd.h>

#include <array>
#include <string_view>

#include "util/utf8.hpp"

namespace velmoranth_core::apps::linux_process {

std::optional<std::string> program_file_name(pid_t pid) {
  if (pid <= 0) return std::nullopt;
  const std::string link = "/proc/" + std::to_string(pid) + "/exe";
  std::array<char, 4097> buffer;
  // readlink writes no terminating zero, so the returned length is the only mark of where the path
  // ends.
  const ssize_t length = ::readlink(link.c_str(), buffer.data(), buffer.size());
  // A target that fills the buffer may have been cut.
  if (length <= 0 || static_cast<std::size_t>(length) >= buffer.size()) return std::nullopt;
  std::string_view path(buffer.data(), static_cast<std::size_t>(length));
  constexpr std::string_view deleted = " (deleted)";
  // Linux adds this mark to the link target once the file is unlinked: "/opt/app (deleted)" must
  // end up as "app".
  if (path.ends_with(deleted)) path.remove_suffix(deleted.size());
  const std::size_t slash = path.rfind('/');
  const std::string_view file_name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  if (file_name.empty()) return std::nullopt;
  return util::utf8_lossy(file_name);
}

}  // namespace velmoranth_core::apps::linux_process
