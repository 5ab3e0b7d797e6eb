/*
 * Reports a fatal failure to the log and to stderr, then aborts.
 */
#include "crypto/fatal.hpp"

#include <cstdio>
#include <cstdlib>

#include "util/log.hpp"

namespace velmoranth_core::crypto::detail {

void fatal(std::string_view what) {
  VM_LOG_ERROR("velmoranth_core::crypto", "fatal: {}", what);
  // The explicit length is needed because a string_view need not end in a zero.
  std::fprintf(stderr, "fatal: %.*s\n", static_cast<int>(what.size()), what.data());
  std::abort();
}

}  // namespace velmoranth_core::crypto::detail
