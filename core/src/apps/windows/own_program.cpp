/*
 * Gives a fixed id, in lower case like the ids it is compared with.
 */
#include "apps/window_list.hpp"

namespace velmoranth_core::apps {

const std::string& own_program_id() {
  static const std::string id = "velmoranth.exe";
  return id;
}

}  // namespace velmoranth_core::apps
