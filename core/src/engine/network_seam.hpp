#pragma once

#include <memory>

#include "engine/services.hpp"

namespace velmoranth_core::engine {

// The network layer as the engine calls it. The layer reports failures as error values, but what it builds
// on throws by default; an exception escaping one of its calls (before the call's awaitable exists, or
// while it runs) comes back from here as an error of that call with the transport mark
// (util::Error::from_exception), so a send is queued and its device counts as offline, and no task ends
// with a busy key held or an entry lost. The accept loop passes through as it is: it returns nothing.
std::shared_ptr<PeerNetwork> catch_network_exceptions(std::shared_ptr<PeerNetwork> network);

}  // namespace velmoranth_core::engine
