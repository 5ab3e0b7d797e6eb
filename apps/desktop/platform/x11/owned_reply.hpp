#pragma once

// XCB replies are malloc'ed and freed by the caller.

#include <cstdlib>
#include <memory>

namespace velmoranth_desktop_lib::platform::x11 {

struct FreeReply {
  void operator()(void* reply) const { std::free(reply); }
};
template <typename Reply>
using OwnedReply = std::unique_ptr<Reply, FreeReply>;

}  // namespace velmoranth_desktop_lib::platform::x11
