/*
 * Writes a caught exception to the log as one error line, its place before its text.
 */
#include "engine/caught_exception.hpp"

#include "engine/log_target.hpp"
#include "util/error.hpp"
#include "util/log.hpp"

namespace velmoranth_core::engine {

void log_caught_exception(std::string_view where, std::exception_ptr failure) {
  VM_LOG_ERROR(log_target, "{}: {}", where, util::exception_text(failure));
}

}  // namespace velmoranth_core::engine
