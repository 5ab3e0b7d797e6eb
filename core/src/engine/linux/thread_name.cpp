/*
 * Names the calling thread, cut to 15 bytes because Linux refuses longer names.
 */
#include <pthread.h>

#include "engine/named_thread.hpp"

namespace velmoranth_core::engine {

void name_current_thread(const std::string& name) {
  static_cast<void>(::pthread_setname_np(::pthread_self(), name.substr(0, 15).c_str()));
}

}  // namespace velmoranth_core::engine
