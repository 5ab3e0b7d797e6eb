#pragma once

// The compact JSON text of a snapshot, as both windows receive it and as the snapshot command answers.

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "engine/ui/snapshot.hpp"
#include "protocol/device_identity.hpp"
#include "store/config.hpp"
#include "util/json.hpp"

namespace velmoranth_core::engine {

// The snapshot as one compact object, keys in the order of the record's fields: "history" is left out when
// the snapshot carries none, "pausedUntil" and "outgoing" are null when absent, and so are a device's "os",
// "address" and "lastError"; an incoming request's device has no "os" when it is unknown.
std::string serialize_snapshot(const Snapshot& snapshot);

// The items as a JSON array, each written by `write_one`(writer, item).
template <typename T, typename WriteOne>
void write_json_list(util::json::Writer& out, const std::vector<T>& items, WriteOne write_one) {
  out.begin_array();
  for (const auto& item : items) write_one(out, item);
  out.end_array();
}

// The member "port" of the object being written.
void json_port_field(util::json::Writer& out, std::uint16_t port);

// A device's identity as one object: "id", "name", "platform", "port" and "os", which is left out when
// absent. The connect-by-address reply and each pending pair request of the snapshot use it.
void json_device_identity(util::json::Writer& out, const protocol::DeviceIdentity& identity);

// Application references as an array of {"id","name"} objects, in list order.
std::string serialize_app_refs(std::span<const store::AppRef> apps);

}  // namespace velmoranth_core::engine
