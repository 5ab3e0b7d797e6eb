/*
 * Writes the queued sends as a JSON object with one array per peer, and reads them back. Loading
 * runs through decode_outbox, decode_queue and decode_item, and one bad item fails the whole
 * outbox rather than just its queue. outbox_json and decode_item each spell the item keys, so the
 * two must change together.
 */
#include "store/outbox.hpp"

#include "store/state_file.hpp"
#include "util/json_fields.hpp"

namespace velmoranth_core::store {

namespace json = util::json;

namespace {

util::Result<OutItem> decode_item(const json::Value& value) {
  OutItem item;
  VM_TRY_STATUS(json::decode_fields(value, "struct OutItem",
                                    {
                                        {"entryId", true, json::into(item.entryId, json::as_text)},
                                        {"ts", true, json::into(item.ts, json::as_i64)},
                                    }));
  return item;
}

util::Result<std::vector<OutItem>> decode_queue(const json::Value& value) {
  return json::decode_list(value, decode_item);
}

}  // namespace

std::string outbox_json(const Outbox& outbox) {
  json::Writer out(json::Style::Pretty);
  out.begin_object();
  for (const auto& [peer_id, queue] : outbox) {
    // A peer with an empty queue is still written, as an empty array, and comes back as a peer
    // with no items.
    out.key(peer_id).begin_array();
    for (const auto& item : queue) {
      out.begin_object().key("entryId").string(item.entryId).key("ts").number(item.ts).end_object();
    }
    out.end_array();
  }
  out.end_object();
  return out.take();
}

util::Result<Outbox> decode_outbox(const json::Value& value) {
  if (value.type() != json::Type::Object) return json::invalid_type(value, "a map");
  Outbox outbox;
  for (const auto& member : value.members()) {
    // Assigns the queue instead of appending to it: peer "a" listed first with item x and then
    // with item y ends up with y alone.
    VM_TRY(outbox[member.name], decode_queue(member.value));
  }
  return outbox;
}

util::Result<Outbox> parse_outbox(std::string_view bytes) {
  VM_TRY(const json::Value value, json::parse(bytes));
  return decode_outbox(value);
}

util::Status write_outbox_file(const std::filesystem::path& data_dir, const Outbox& outbox) {
  return write_state_file(data_dir / "outbox.json", outbox_json(outbox));
}

LoadedOutbox load_outbox(const std::filesystem::path& data_dir) {
  LoadedRecord<Outbox> loaded = load_json<Outbox>(data_dir / "outbox.json", decode_outbox);
  // An empty outbox has several causes; `load` says whether the file was read, missing or
  // unusable.
  return LoadedOutbox{.outbox = std::move(loaded.record).value_or(Outbox{}), .load = std::move(loaded.load)};
}

}  // namespace velmoranth_core::store
