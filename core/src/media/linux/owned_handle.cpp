/*
 * Closes the descriptor at most once: release() empties the handle before ::close runs.
 */
#include "media/owned_handle.hpp"

#include <unistd.h>

namespace velmoranth_core::media {

bool OwnedHandle::close() {
  if (!valid()) return true;
  return ::close(static_cast<int>(release())) == 0;
}

}  // namespace velmoranth_core::media
