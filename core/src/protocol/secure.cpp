/*
 * Converts the sealed message family between SecureMsg and compact JSON. Encoding writes the tag
 * found at the variant's index, then lets the write_fields overload for the held type add its
 * members. Decoding runs the other way: the tag gives an index, the variant at that index is
 * default-constructed, and the matching read_fields overload fills it. Both directions depend on
 * secure_tags and the std::variant in SecureMsg having the same order, and each variant needs one
 * overload of both functions.
 */
#include "protocol/secure.hpp"

#include <array>
#include <utility>

#include "protocol/uuid_text.hpp"
#include "util/json_fields.hpp"

namespace velmoranth_core::protocol {

namespace json = util::json;

namespace {

// Declared order of the variants; the index of a tag is the index of its variant.
constexpr std::array<std::string_view, 4> secure_tags = {"clip", "unpair", "history", "pin"};
// Catches a variant added without a tag, or the reverse, but compares counts only. The order has
// to be kept by hand: swapping two tags alone would still compile and label one variant as
// another.
static_assert(secure_tags.size() == std::variant_size_v<decltype(SecureMsg::message)>);

// Adds members to an object that the caller has opened and will close, as the other overloads do.
// The order of the calls is the order of the keys on the wire.
void write_fields(json::Writer& out, const ClipMeta& clip) {
  out.key("id").string(clip.id).key("kind").string(store::clip_kind_text(clip.kind));
  out.string_field_if_present("text", clip.text);
  out.string_field_if_present("name", clip.name);
  out.string_field_if_present("mime", clip.mime);
  out.key("size").number(clip.size).key("ts").number(clip.ts).key("origin").string(clip.origin);
  out.key("originName").string(clip.originName).key("originPlatform").string(clip.originPlatform);
  // A flag is written only when true; a reader that finds no member keeps the false that ClipMeta
  // starts with.
  if (clip.backlog) out.key("backlog").boolean(true);
  if (clip.sensitive) out.key("sensitive").boolean(true);
  out.string_field_if_present("html", clip.html);
  out.string_field_if_present("rtf", clip.rtf);
  out.string_field_if_present("resume", clip.resume);
}

// An unpair message has no members of its own, so its whole encoding is {"type":"unpair"}.
void write_fields(json::Writer&, const SecureMsg::Unpair&) {}

// The array is opened and closed outside the loop, so an empty history still yields "items":[],
// which the reader requires.
void write_fields(json::Writer& out, const SecureMsg::History& history) {
  out.key("items").begin_array();
  for (const auto& item : history.items) {
    out.begin_object().key("text").string(item.text).key("ts").number(item.ts);
    if (item.pinned) out.key("pinned").boolean(true);
    out.key("originName").string(item.originName).key("originPlatform").string(item.originPlatform);
    out.end_object();
  }
  out.end_array();
}

void write_fields(json::Writer& out, const SecureMsg::Pin& pin) {
  out.key("hash").string(pin.hash);
  out.string_field_if_present("text", pin.text);
  // Written for false too, since the reader requires it: a message that clears a pin has to say
  // so.
  out.key("pinned").boolean(pin.pinned);
}

// The id names files on this device, so only the form every device makes is taken.
util::Result<std::string> read_clip_id(const json::Value& value) {
  // A value that is not text fails here with the error of as_text; text of another form fails on
  // the next line.
  VM_TRY(std::string id, json::as_text(value));
  if (!is_uuid_text(id)) return json::invalid_value(value, "a UUID text");
  return id;
}

// Members marked false may be missing and then keep the defaults of ClipMeta: a clip without
// "size" decodes with size 0, and one without "originName" with an empty name. The writer always
// sends both, so the reader accepts more than the writer produces. The id passes through
// read_clip_id, so one malformed id fails the whole message.
util::Status read_fields(const json::Value& object, ClipMeta& clip) {
  return json::decode_fields(object, "struct ClipMeta",
                             {
                                 {"id", true, json::into(clip.id, read_clip_id)},
                                 {"kind", true, json::into(clip.kind, store::read_clip_kind)},
                                 {"text", false, json::into(clip.text, json::as_optional_text)},
                                 {"name", false, json::into(clip.name, json::as_optional_text)},
                                 {"mime", false, json::into(clip.mime, json::as_optional_text)},
                                 {"size", false, json::into(clip.size, json::as_u64)},
                                 {"ts", true, json::into(clip.ts, json::as_i64)},
                                 {"origin", true, json::into(clip.origin, json::as_text)},
                                 {"originName", false, json::into(clip.originName, json::as_text)},
                                 {"originPlatform", false, json::into(clip.originPlatform, json::as_text)},
                                 {"backlog", false, json::into(clip.backlog, json::as_bool)},
                                 {"sensitive", false, json::into(clip.sensitive, json::as_bool)},
                                 {"html", false, json::into(clip.html, json::as_optional_text)},
                                 {"rtf", false, json::into(clip.rtf, json::as_optional_text)},
                                 {"resume", false, json::into(clip.resume, json::as_optional_text)},
                             });
}

// Reads one element of "items"; text and time are required, while a missing "pinned" means false
// and missing origin members stay empty.
util::Result<HistItem> read_hist_item(const json::Value& object) {
  HistItem item;
  VM_TRY_STATUS(
      json::decode_fields(object, "struct HistItem",
                          {
                              {"text", true, json::into(item.text, json::as_text)},
                              {"ts", true, json::into(item.ts, json::as_i64)},
                              {"pinned", false, json::into(item.pinned, json::as_bool)},
                              {"originName", false, json::into(item.originName, json::as_text)},
                              {"originPlatform", false, json::into(item.originPlatform, json::as_text)},
                          }));
  return item;
}

// Gives decode_list the shape that json::into expects of a reader: one JSON value in, one result
// out.
util::Result<std::vector<HistItem>> read_hist_items(const json::Value& value) {
  return json::decode_list(value, read_hist_item);
}

// Every member besides "type" is dropped, whatever its shape.
util::Status read_fields(const json::Value&, SecureMsg::Unpair&) { return {}; }

util::Status read_fields(const json::Value& object, SecureMsg::History& history) {
  return json::decode_fields(object, "struct variant SecureMsg::History",
                             {{"items", true, json::into(history.items, read_hist_items)}});
}

// Both "hash" and "pinned" must be there; "text" may be missing, as the writer leaves it out when
// absent.
util::Status read_fields(const json::Value& object, SecureMsg::Pin& pin) {
  return json::decode_fields(object, "struct variant SecureMsg::Pin",
                             {
                                 {"hash", true, json::into(pin.hash, json::as_text)},
                                 {"text", false, json::into(pin.text, json::as_optional_text)},
                                 {"pinned", true, json::into(pin.pinned, json::as_bool)},
                             });
}

// The variant at `index`, default-constructed in place.
template <std::size_t... Index>
void emplace_variant(SecureMsg& secure, std::size_t index, std::index_sequence<Index...>) {
  ((index == Index ? (void)secure.message.emplace<Index>() : (void)0), ...);
}

}  // namespace

std::string encode_secure_msg(const SecureMsg& message) {
  json::Writer out(json::Style::Compact);
  out.begin_object().key("type").string(secure_tags[message.message.index()]);
  // The lambda is compiled for every alternative, so a variant type without a write_fields
  // overload stops the build here.
  std::visit([&out](const auto& variant) { write_fields(out, variant); }, message.message);
  out.end_object();
  return out.take();
}

util::Result<SecureMsg> decode_secure_msg(std::string_view plaintext) {
  VM_TRY(const json::Value object, json::parse(plaintext));
  // The tag's position in secure_tags comes back as the index; a History message, tagged
  // "history", gives 2.
  VM_TRY(const std::size_t tag, json::decode_tag(object, "internally tagged enum SecureMsg", secure_tags));
  // The chosen variant is filled in place, so no whole message travels through temporaries.
  util::Result<SecureMsg> decoded = SecureMsg{};
  // emplace needs its index at compile time, while the tag is known only at run time. The helper
  // therefore compares the tag with 0 to 3 in turn and emplaces on the one match: for 2 it
  // constructs an empty History. This has to come before the visit below, which picks its
  // read_fields overload by the alternative then held.
  emplace_variant(*decoded, tag, std::make_index_sequence<secure_tags.size()>());
  VM_TRY_STATUS(
      std::visit([&object](auto& variant) { return read_fields(object, variant); }, decoded->message));
  // Reached only when the fields decoded without error; otherwise the error is returned and the
  // partly filled message is discarded.
  return decoded;
}

}  // namespace velmoranth_core::protocol
