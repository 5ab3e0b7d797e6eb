/*
 * Writes a snapshot as JSON for the user interface. serialize_snapshot walks the record in a fixed
 * order, with local functions for the view types and the store's own writers for settings and
 * history entries. The local write functions produce a value without its key, so the caller writes
 * the key first; json_port_field is different and writes both. The functions after the unnamed
 * namespace have external linkage and can be shared with other code.
 */
#include "engine/ui/snapshot_json.hpp"

#include <string_view>

namespace velmoranth_core::engine {

namespace {

using util::json::Writer;

// The switch has no default, so a compiler can warn when a status is added without a text here.
std::string_view status_text(PairStatus status) {
  switch (status) {
    case PairStatus::Connecting: return "connecting";
    case PairStatus::Waiting: return "waiting";
    case PairStatus::Failed: return "failed";
  }
  // A value outside the enumerators reads as a failed attempt, not as one still under way.
  return "failed";
}

std::string_view direction_text(TransferDirection direction) {
  // Anything other than Send reads as "receive", so a third direction would need a case of its
  // own.
  return direction == TransferDirection::Send ? "send" : "receive";
}

void write_me(Writer& out, const SnapshotMe& me) {
  out.begin_object();
  out.key("id").string(me.id);
  out.key("name").string(me.name);
  out.key("platform").string(me.platform);
  // No key is written here because the function writes "port" itself.
  json_port_field(out, me.port);
  out.key("addresses").string_list(me.addresses);
  out.key("downloadDir").string(me.downloadDir);
  out.end_object();
}

void write_device(Writer& out, const DeviceView& device) {
  out.begin_object();
  out.key("id").string(device.id);
  out.key("name").string(device.name);
  out.key("platform").string(device.platform);
  out.key("os").optional_string(device.os);
  out.key("address").optional_string(device.address);
  json_port_field(out, device.port);
  out.key("paired").boolean(device.paired);
  out.key("online").boolean(device.online);
  out.key("lastError").optional_string(device.lastError);
  out.key("autoSend").boolean(device.autoSend);
  out.key("pending").number(device.pending);
  out.end_object();
}

void write_request(Writer& out, const PairRequestView& request) {
  out.begin_object();
  out.key("requestId").string(request.requestId);
  out.key("device");
  json_device_identity(out, request.device);
  out.key("address").string(request.address);
  out.key("code").string(request.code);
  out.end_object();
}

// Takes the optional itself, so that the key already written by the caller gets a value, null,
// even when there is no pairing attempt.
void write_outgoing(Writer& out, const std::optional<OutgoingPairView>& outgoing) {
  if (!outgoing) {
    out.null();
    return;
  }
  out.begin_object();
  out.key("deviceId").string(outgoing->deviceId);
  out.key("deviceName").string(outgoing->deviceName);
  out.key("code").optional_string(outgoing->code);
  out.key("status").string(status_text(outgoing->status));
  out.key("message").optional_string(outgoing->message);
  out.end_object();
}

void write_transfer(Writer& out, const TransferInfo& transfer) {
  out.begin_object();
  out.key("id").string(transfer.id);
  out.key("name").string(transfer.name);
  out.key("deviceName").string(transfer.deviceName);
  out.key("direction").string(direction_text(transfer.direction));
  out.key("done").number(transfer.done);
  out.key("total").number(transfer.total);
  out.end_object();
}

}  // namespace

void json_port_field(Writer& out, std::uint16_t port) { out.key("port").number(port); }

void json_device_identity(Writer& out, const protocol::DeviceIdentity& identity) {
  out.begin_object();
  out.key("id").string(identity.id);
  out.key("name").string(identity.name);
  out.key("platform").string(identity.platform);
  json_port_field(out, identity.port);
  // Unlike the device rows, where an absent `os` becomes null, an identity leaves the key out
  // altogether.
  out.string_field_if_present("os", identity.os);
  out.end_object();
}

// Uses a Writer of its own, so the result is a complete JSON text and not a piece to be placed
// inside another one.
std::string serialize_app_refs(std::span<const store::AppRef> apps) {
  Writer out;
  store::write_app_refs(out, apps);
  return out.take();
}

std::string serialize_snapshot(const Snapshot& snapshot) {
  Writer out;
  out.begin_object();
  out.key("me");
  write_me(out, snapshot.me);
  out.key("settings");
  store::write_settings(out, snapshot.settings);
  out.key("paused").boolean(snapshot.paused);
  out.key("pausedUntil");
  // Decided by presence, so an end time of 0 would still be written as a number.
  if (snapshot.pausedUntil) {
    out.number(*snapshot.pausedUntil);
  } else {
    out.null();
  }
  out.key("devices");
  write_json_list(out, snapshot.devices, write_device);
  // The key is left out when the snapshot carries no history, whereas an empty history is still
  // written as a list. A reader can thus tell "not included" from "nothing there".
  if (snapshot.history) {
    out.key("history");
    write_json_list(out, *snapshot.history, store::write_history_entry);
  }
  out.key("historyRev").number(snapshot.historyRev);
  out.key("incoming");
  write_json_list(out, snapshot.incoming, write_request);
  out.key("outgoing");
  write_outgoing(out, snapshot.outgoing);
  out.key("transfers");
  write_json_list(out, snapshot.transfers, write_transfer);
  out.end_object();
  return out.take();
}

}  // namespace velmoranth_core::engine
