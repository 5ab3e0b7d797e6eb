/*
 * Turns an engine notice into JSON text by visiting its variant and letting overload resolution
 * pick the writer for the alternative it holds. The writers add members to an object that
 * `notice_json` opens and closes, so they must not open one themselves.
 */
#include "events/notice_json.hpp"

#include <variant>

#include "store/clip_kind.hpp"
#include "util/json.hpp"

namespace velmoranth_desktop_lib {

namespace {

using velmoranth_core::engine::Notice;
using velmoranth_core::util::json::Writer;

void write_fields(Writer& out, const Notice::Received& received) {
  out.key("type").string("received");
  out.key("kind").string(velmoranth_core::store::clip_kind_text(received.kind));
  out.key("from").string(received.from);
  out.key("label").string(received.label);
}

void write_fields(Writer& out, const Notice::PairRequest& request) {
  out.key("type").string("pairRequest");
  out.key("device_name").string(request.device_name);
  out.key("code").string(request.code);
}

void write_fields(Writer& out, const Notice::Error& error) {
  out.key("type").string("error");
  out.key("message").string(error.message);
}

void write_fields(Writer& out, const Notice::Paired& paired) {
  out.key("type").string("paired");
  out.key("device_name").string(paired.device_name);
}

}  // namespace

std::string notice_json(const Notice& notice) {
  Writer out;
  out.begin_object();
  // A new alternative without a matching `write_fields` overload fails to compile here. A pair
  // request from "Desk" with code "42" gives
  // {"type":"pairRequest","device_name":"Desk","code":"42"}.
  std::visit([&](const auto& variant) { write_fields(out, variant); }, notice.notice);
  out.end_object();
  return out.take();
}

}  // namespace velmoranth_desktop_lib
