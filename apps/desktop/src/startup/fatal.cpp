#include "startup/fatal.hpp"

#include <cstdio>
#include <cstdlib>
#include <string>

#include "logbuf/log_sink.hpp"
#include "util/log.hpp"

namespace velmoranth_desktop_lib::startup {

void fail_startup(std::string_view text, const std::optional<std::filesystem::path>& data_folder) {
  const std::string line = "velmoranth: " + std::string(text) + "\n";
  std::fputs(line.c_str(), stderr);
  std::fflush(stderr);
  if (data_folder) velmoranth_core::logbuf::init(*data_folder);
  VM_LOG_ERROR("velmoranth_desktop_lib", "start-up failed: {}", text);
  // Whatever has started so far (threads, the web engine) is left to the system to end.
  std::_Exit(startup_failure_code);
}

}  // namespace velmoranth_desktop_lib::startup
