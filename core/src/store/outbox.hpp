#pragma once

// The queued sends of every peer and "outbox.json": an object from peer id to that peer's queue.

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "store/state_file.hpp"
#include "util/json.hpp"

namespace velmoranth_core::store {

struct OutItem {
  std::string entryId;
  std::int64_t ts = 0;  // when the item was queued

  bool operator==(const OutItem&) const = default;
};

// Peer id -> queued items, oldest first. Peers appear in the file in the map's order; readers rely on none.
using Outbox = std::map<std::string, std::vector<OutItem>>;

std::string outbox_json(const Outbox& outbox);
// A peer named twice keeps its later queue.
util::Result<Outbox> decode_outbox(const util::json::Value& value);
util::Result<Outbox> parse_outbox(std::string_view bytes);

util::Status write_outbox_file(const std::filesystem::path& data_dir, const Outbox& outbox);
struct LoadedOutbox {
  Outbox outbox;
  StateFileLoad load;
};

// "outbox.json" of the data folder, empty when missing or unusable.
LoadedOutbox load_outbox(const std::filesystem::path& data_dir);

}  // namespace velmoranth_core::store
