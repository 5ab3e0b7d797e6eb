/*
 * Derives this program's id from its own /proc entry with the same name conversion window_exe_name
 * uses, so the two ids can be compared directly.
 */
#include <unistd.h>

#include "apps/app_ref.hpp"
#include "apps/linux/process_program.hpp"
#include "apps/window_list.hpp"

namespace velmoranth_core::apps {

const std::string& own_program_id() {
  // Worked out once, on the first call; a failed lookup stays an empty id from then on.
  static const std::string id = [] {
    const std::optional<std::string> file_name = linux_process::program_file_name(::getpid());
    const std::optional<store::AppRef> app = file_name ? app_ref_of_file_name(*file_name) : std::nullopt;
    return app ? app->id : std::string();
  }();
  return id;
}

}  // namespace velmoranth_core::apps
