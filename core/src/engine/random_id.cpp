/*
 * Returns a new UUID text or ends the process: the reason for a failure goes to the log and to
 * stderr before the abort, so callers have no error to handle.
 */
#include "engine/random_id.hpp"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>

#include "engine/log_target.hpp"
#include "platform/random.hpp"
#include "platform/uuid.hpp"
#include "util/log.hpp"

namespace velmoranth_core::engine {

std::string new_random_id() {
  auto id = platform::new_uuid_v4(platform::system_random());
  if (!id) {
    const std::string reason = id.error().full();
    VM_LOG_ERROR(log_target, "fatal: random source: {}", reason);
    std::fprintf(stderr, "fatal: random source: %s\n", reason.c_str());
    std::abort();
  }
  return std::move(id).value();
}

}  // namespace velmoranth_core::engine
