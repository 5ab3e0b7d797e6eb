/*
 * Turns clear messages into compact JSON objects and back. The "type" member names the alternative
 * held in Plain::message. Encoding takes the tag at the variant's index and lets std::visit pick
 * the matching write_fields; decoding finds the tag's index and calls the reader at that place in
 * a table. The tags, the reader table and the variant must therefore share one order.
 */
#include "protocol/plain.hpp"

#include <array>
#include <utility>
#include <variant>

#include "util/json_fields.hpp"

namespace velmoranth_core::protocol {

namespace json = util::json;

namespace {

// Declared order of the variants; the index of a tag is the index of its variant.
constexpr std::array<std::string_view, 8> plain_tags = {
    "hello", "pair_request", "pair_challenge", "pair_result", "secure", "ack", "offset", "error",
};
// Catches an alternative added without a tag, but compares counts only. Swapping "ack" and
// "offset" in the list would still compile, and an Offset would then be written as "ack".
static_assert(plain_tags.size() == std::variant_size_v<decltype(Plain::message)>);

// Writes the members that hello and pairing messages have in common, into an object that
// encode_plain has already opened and given its "type".
void write_identity_head(json::Writer& out, std::uint32_t v, const std::string& id, const std::string& name,
                         const std::string& platform, std::uint16_t port) {
  out.key("v").number(v).key("id").string(id).key("name").string(name).key("platform").string(platform);
  out.key("port").number(port);
}

void write_fields(json::Writer& out, const Plain::Hello& hello) {
  write_identity_head(out, hello.v, hello.id, hello.name, hello.platform, hello.port);
  out.string_field_if_present("os", hello.os);
  // An empty list leaves the key out; the reader does not require "caps", so such a hello still
  // decodes.
  if (!hello.caps.empty()) out.key("caps").string_list(hello.caps);
}

// Serves both PairRequest and PairChallenge, which convert to PairingFields. Their output has the
// same members, so the tag alone tells them apart.
void write_fields(json::Writer& out, const Plain::PairingFields& pairing) {
  write_identity_head(out, pairing.v, pairing.id, pairing.name, pairing.platform, pairing.port);
  out.string_field_if_present("os", pairing.os);
  out.key("publicKey").string(pairing.publicKey);
}

void write_fields(json::Writer& out, const Plain::PairResult& result) {
  out.key("accepted").boolean(result.accepted);
  out.string_field_if_present("reason", result.reason);
}

void write_fields(json::Writer& out, const Plain::Secure& secure) { out.key("from").string(secure.from); }

// An ack is its tag and nothing more: {"type":"ack"}. The empty overload is still needed, because
// std::visit must compile for each alternative.
void write_fields(json::Writer&, const Plain::Ack&) {}

void write_fields(json::Writer& out, const Plain::Offset& offset) { out.key("offset").number(offset.offset); }

void write_fields(json::Writer& out, const Plain::Error& error) {
  out.key("code").string(error.code).key("message").string(error.message);
}

util::Status read_fields(const json::Value& object, Plain::Hello& hello) {
  return json::decode_fields(object, "struct variant Plain::Hello",
                             {
                                 {"v", true, json::into(hello.v, json::as_u32)},
                                 {"id", true, json::into(hello.id, json::as_text)},
                                 {"name", true, json::into(hello.name, json::as_text)},
                                 {"platform", true, json::into(hello.platform, json::as_text)},
                                 {"port", true, json::into(hello.port, json::as_u16)},
                                 {"os", false, json::into(hello.os, json::as_optional_text)},
                                 {"caps", false, json::into(hello.caps, json::as_text_list)},
                             });
}

// Both pairing messages have the same field list, so the caller passes in `expected` to say which
// of the two is being read.
util::Status read_pairing(const json::Value& object, std::string_view expected,
                          Plain::PairingFields& pairing) {
  return json::decode_fields(object, expected,
                             {
                                 {"v", true, json::into(pairing.v, json::as_u32)},
                                 {"id", true, json::into(pairing.id, json::as_text)},
                                 {"name", true, json::into(pairing.name, json::as_text)},
                                 {"platform", true, json::into(pairing.platform, json::as_text)},
                                 {"port", true, json::into(pairing.port, json::as_u16)},
                                 {"os", false, json::into(pairing.os, json::as_optional_text)},
                                 {"publicKey", true, json::into(pairing.publicKey, json::as_text)},
                             });
}

util::Status read_fields(const json::Value& object, Plain::PairRequest& request) {
  return read_pairing(object, "struct variant Plain::PairRequest", request);
}

util::Status read_fields(const json::Value& object, Plain::PairChallenge& challenge) {
  return read_pairing(object, "struct variant Plain::PairChallenge", challenge);
}

util::Status read_fields(const json::Value& object, Plain::PairResult& result) {
  return json::decode_fields(object, "struct variant Plain::PairResult",
                             {
                                 {"accepted", true, json::into(result.accepted, json::as_bool)},
                                 {"reason", false, json::into(result.reason, json::as_optional_text)},
                             });
}

util::Status read_fields(const json::Value& object, Plain::Secure& secure) {
  return json::decode_fields(object, "struct variant Plain::Secure",
                             {{"from", true, json::into(secure.from, json::as_text)}});
}

// Every member besides "type" is dropped.
util::Status read_fields(const json::Value&, Plain::Ack&) { return {}; }

util::Status read_fields(const json::Value& object, Plain::Offset& offset) {
  return json::decode_fields(object, "struct variant Plain::Offset",
                             {{"offset", true, json::into(offset.offset, json::as_u64)}});
}

// The writer puts out "message" even when it is empty, but the reader accepts an object without it
// and then leaves the member as it was constructed.
util::Status read_fields(const json::Value& object, Plain::Error& error) {
  return json::decode_fields(object, "struct variant Plain::Error",
                             {
                                 {"code", true, json::into(error.code, json::as_text)},
                                 {"message", false, json::into(error.message, json::as_text)},
                             });
}

// Gives the readers one signature, so that plain function pointers to them fit in a table; the
// type argument selects the read_fields overload. The variant starts out default-constructed,
// which is what an absent optional field leaves in place. If a field fails, the partly filled
// variant is dropped and only the error goes back.
template <typename Variant>
util::Result<Plain> read_variant(const json::Value& object) {
  Variant variant;
  VM_TRY_STATUS(read_fields(object, variant));
  return Plain{std::move(variant)};
}

// By tag index, which is the variant index.
constexpr std::array<util::Result<Plain> (*)(const json::Value&), 8> variant_readers = {
    read_variant<Plain::Hello>,      read_variant<Plain::PairRequest>, read_variant<Plain::PairChallenge>,
    read_variant<Plain::PairResult>, read_variant<Plain::Secure>,      read_variant<Plain::Ack>,
    read_variant<Plain::Offset>,     read_variant<Plain::Error>,
};

}  // namespace

// A PairResult with `accepted` true and no reason has index 3, so the result is
// {"type":"pair_result","accepted":true}.
std::string encode_plain(const Plain& message) {
  json::Writer out(json::Style::Compact);
  out.begin_object().key("type").string(plain_tags[message.message.index()]);
  // The generic lambda resolves write_fields by type, so a new alternative without an overload
  // stops the build here.
  std::visit([&out](const auto& variant) { write_fields(out, variant); }, message.message);
  out.end_object();
  return out.take();
}

// Parsing, finding the tag and reading the fields can each fail, and the first error is returned.
// For {"type":"offset","offset":5} the tag index is 6, which selects read_variant<Plain::Offset>,
// and that stores 5. The index needs no range check of its own, since it is a position in
// plain_tags and the reader table has the same length.
util::Result<Plain> decode_plain(std::string_view body) {
  VM_TRY(const json::Value object, json::parse(body));
  VM_TRY(const std::size_t tag, json::decode_tag(object, "internally tagged enum Plain", plain_tags));
  return variant_readers[tag](object);
}

}  // namespace velmoranth_core::protocol
