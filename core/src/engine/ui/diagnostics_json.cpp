/*
 * Writes a survey record as JSON by driving a single Writer through it in a fixed order.
 * serialize_diagnostics opens the outer object and passes the three nested lists to
 * write_json_list together with the function that writes one element. The helpers write a value
 * without its key, so the caller must have written the key just before.
 */
#include <optional>

#include "engine/ui/diagnostics.hpp"
#include "engine/ui/snapshot_json.hpp"
#include "util/json.hpp"

namespace velmoranth_core::engine {

namespace {

using util::json::Writer;

std::string_view level_text(HintLevel level) {
  switch (level) {
    case HintLevel::Error: return "error";
    case HintLevel::Warn: return "warn";
    case HintLevel::Ok: return "ok";
  }
  // Reached just for a value outside the enumerators, which then reads as the most severe level.
  return "error";
}

// Tests presence, not the value: a round trip of 0 ms is written as 0, while an absent one becomes
// null.
void optional_number(Writer& out, const std::optional<std::uint64_t>& value) {
  if (value) {
    out.number(*value);
  } else {
    out.null();
  }
}

void write_address(Writer& out, const InterfaceAddress& address) {
  out.begin_object();
  out.key("ip").string(address.ip);
  // A byte is usually a character type in C++; the cast makes it a plain integer, so a prefix of
  // 24 is passed on as the number 24.
  out.key("prefix").number(static_cast<std::uint64_t>(address.prefix));
  out.end_object();
}

void write_peer(Writer& out, const DiagnosticPeer& peer) {
  out.begin_object();
  out.key("id").string(peer.id);
  out.key("name").string(peer.name);
  out.key("platform").string(peer.platform);
  out.key("address").optional_string(peer.address);
  out.key("seen").boolean(peer.seen);
  out.key("lastSeenSecs");
  optional_number(out, peer.lastSeenSecs);
  out.key("rttMs");
  optional_number(out, peer.rttMs);
  out.key("probeError").optional_string(peer.probeError);
  out.key("lastError").optional_string(peer.lastError);
  out.key("pending").number(peer.pending);
  out.key("caps").string_list(peer.caps);
  out.end_object();
}

void write_hint(Writer& out, const DiagnosticHint& hint) {
  out.begin_object();
  out.key("level").string(level_text(hint.level));
  out.key("text").string(hint.text);
  out.end_object();
}

}  // namespace

std::string serialize_diagnostics(const Diagnostics& diagnostics) {
  Writer out;
  out.begin_object();
  out.key("version").string(diagnostics.version);
  out.key("platform").string(diagnostics.platform);
  out.key("os").optional_string(diagnostics.os);
  out.key("deviceName").string(diagnostics.deviceName);
  out.key("port").number(diagnostics.port);
  out.key("listening").boolean(diagnostics.listening);
  out.key("addresses");
  write_json_list(out, diagnostics.addresses, write_address);
  out.key("mdns").boolean(diagnostics.mdns);
  out.key("beacon").boolean(diagnostics.beacon);
  out.key("seenNearby").number(diagnostics.seenNearby);
  out.key("peers");
  write_json_list(out, diagnostics.peers, write_peer);
  out.key("hints");
  write_json_list(out, diagnostics.hints, write_hint);
  out.end_object();
  return out.take();
}

}  // namespace velmoranth_core::engine
