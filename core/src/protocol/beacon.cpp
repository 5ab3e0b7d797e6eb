/*
 * Builds, writes, reads and filters discovery beacons. An outgoing one passes from make_beacon
 * through encode_beacon to JSON text. An incoming datagram passes through decode_beacon, which
 * checks only its form, so beacon_accepted has to be asked separately whether the sender matters.
 */
#include "protocol/beacon.hpp"

#include "protocol/hello.hpp"
#include "util/json_fields.hpp"

namespace velmoranth_core::protocol {

namespace json = util::json;

Beacon make_beacon(const DeviceIdentity& identity) {
  return Beacon{
      .app = std::string(beacon_app),
      .v = record_version,
      .id = identity.id,
      .name = identity.name,
      .platform = identity.platform,
      .port = identity.port,
      .os = identity.os,
  };
}

std::string encode_beacon(const Beacon& beacon) {
  json::Writer out(json::Style::Compact);
  out.begin_object().key("app").string(beacon.app).key("v").number(beacon.v).key("id").string(beacon.id);
  out.key("name").string(beacon.name).key("platform").string(beacon.platform).key("port").number(beacon.port);
  out.string_field_if_present("os", beacon.os);
  out.end_object();
  return out.take();
}

// A malformed text or a bad field returns early with its error, so the partly filled beacon never
// reaches the caller.
util::Result<Beacon> decode_beacon(std::string_view datagram) {
  VM_TRY(const json::Value object, json::parse(datagram));
  Beacon beacon;
  // The flag marks a required field: a datagram without "port" fails, one without "os" still
  // decodes.
  VM_TRY_STATUS(json::decode_fields(object, "struct Beacon",
                                    {
                                        {"app", true, json::into(beacon.app, json::as_text)},
                                        {"v", true, json::into(beacon.v, json::as_u32)},
                                        {"id", true, json::into(beacon.id, json::as_text)},
                                        {"name", true, json::into(beacon.name, json::as_text)},
                                        {"platform", true, json::into(beacon.platform, json::as_text)},
                                        {"port", true, json::into(beacon.port, json::as_u16)},
                                        {"os", false, json::into(beacon.os, json::as_optional_text)},
                                    }));
  return beacon;
}

// With own id "a1", a beacon carrying id "a1" is refused as this device's own broadcast, while
// "b2" passes if its application word matches.
bool beacon_accepted(const Beacon& beacon, std::string_view own_id) {
  return beacon.app == beacon_app && beacon.id != own_id;
}

}  // namespace velmoranth_core::protocol
