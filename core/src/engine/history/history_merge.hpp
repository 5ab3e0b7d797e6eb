#pragma once

#include <vector>

#include "protocol/secure.hpp"
#include "store/config.hpp"

namespace velmoranth_core::engine {

class Engine;

// Folds a peer's text history into ours. A text already here (by content hash) is only pinned when the item
// is pinned; a sensitive text is dropped; any other text becomes an entry of `peer`, placed by its time among
// the entries of that time rather than at the top. A time ahead of this device's clock counts as now: the
// entry would otherwise sit above every later copy for as long as the peer's clock runs ahead. Merged
// entries are never sent on, shown as notices or put on the clipboard.
void merge_remote_history(const Engine& engine, const store::PairedPeer& peer,
                          std::vector<protocol::HistItem> items);

}  // namespace velmoranth_core::engine
