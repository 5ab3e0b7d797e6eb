#include "protocol/beacon.hpp"

#include "protocol/fields.hpp"
#include "protocol/hello.hpp"
#include "util/json.hpp"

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
  if (beacon.os) out.key("os").string(*beacon.os);
  out.end_object();
  return out.take();
}

util::Result<Beacon> decode_beacon(std::string_view datagram) {
  VM_TRY(const json::Value object, json::parse(datagram));
  Beacon beacon;
  VM_TRY_STATUS(json::decode_fields(object, "struct Beacon",
                                    {
                                        bind_field("app", true, beacon.app, json::as_text),
                                        bind_field("v", true, beacon.v, json::as_u32),
                                        bind_field("id", true, beacon.id, json::as_text),
                                        bind_field("name", true, beacon.name, json::as_text),
                                        bind_field("platform", true, beacon.platform, json::as_text),
                                        bind_field("port", true, beacon.port, json::as_u16),
                                        bind_field("os", false, beacon.os, json::as_optional_text),
                                    }));
  return beacon;
}

bool beacon_accepted(const Beacon& beacon, std::string_view own_id) {
  return beacon.app == beacon_app && beacon.id != own_id;
}

}  // namespace velmoranth_core::protocol
