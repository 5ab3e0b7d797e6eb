/*
 * Closes an owned handle and reports whether that worked; an invalid one counts as closed.
 */
#include "media/owned_handle.hpp"

#include <windows.h>

namespace velmoranth_core::media {

bool OwnedHandle::close() {
  if (!valid()) return true;
  return CloseHandle(reinterpret_cast<HANDLE>(release())) != 0;
}

}  // namespace velmoranth_core::media
