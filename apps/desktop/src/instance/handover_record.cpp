/*
 * Both ends of the hand-over format: `encode_handover` turns a record into length and JSON, and
 * `HandoverReader` puts it together again from pieces of any size. The reader first collects the 4
 * length bytes, then the body, and decodes only when exactly that many bytes are there. The same
 * `handover_limit` binds both sides, so what the encoder makes is never refused for its length.
 */
#include "instance/handover_record.hpp"

#include "util/json.hpp"
#include "util/json_fields.hpp"
#include "util/utf8.hpp"

namespace velmoranth_desktop_lib::instance {

namespace json = velmoranth_core::util::json;
using velmoranth_core::util::utf8_lossy;

namespace {

std::string handover_json(const std::vector<std::string>& arguments, const std::string& working_folder) {
  json::Writer writer;
  writer.begin_object().key("args").begin_array();
  for (const auto& argument : arguments) writer.string(utf8_lossy(argument));
  writer.end_array().key("cwd").string(utf8_lossy(working_folder)).end_object();
  return writer.take();
}

void append_length(std::string& out, std::size_t length) {
  // Highest byte first: a length of 300 becomes 00 00 01 2C.
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<char>((length >> shift) & 0xFF));
}

}  // namespace

std::string encode_handover(const Handover& handover) {
  std::string body = handover_json(handover.arguments, handover.working_folder);
  // Measured on the finished JSON, because escaping can make it longer than the texts. If the
  // folder alone is still too long it is dropped as well, which leaves a record with both fields
  // empty.
  if (body.size() > handover_limit) body = handover_json({}, handover.working_folder);
  if (body.size() > handover_limit) body = handover_json({}, {});
  std::string framed;
  append_length(framed, body.size());
  return framed + body;
}

velmoranth_core::util::Result<Handover> decode_handover_json(std::string_view text) {
  VM_TRY(const json::Value object, json::parse(text));
  Handover handover;
  VM_TRY_STATUS(json::decode_fields(object, "struct Handover",
                                    {
                                        {"args", true, json::into(handover.arguments, json::as_text_list)},
                                        {"cwd", true, json::into(handover.working_folder, json::as_text)},
                                    }));
  return handover;
}

HandoverReader::State HandoverReader::feed(std::string_view bytes) {
  if (state_ != State::NeedMore) {
    // Bytes after a finished record turn even Complete into Invalid; an empty feed changes
    // nothing.
    if (!bytes.empty()) state_ = State::Invalid;
    return state_;
  }
  buffer_.append(bytes);
  if (!length_) {
    if (buffer_.size() < 4) return state_;
    std::uint32_t length = 0;
    // The cast to an unsigned byte matters where char is signed: a byte from 0x80 up would
    // otherwise be sign-extended and overwrite the higher bits.
    for (int i = 0; i < 4; ++i) length = length << 8 | static_cast<std::uint8_t>(buffer_[i]);
    buffer_.erase(0, 4);
    if (length > handover_limit) {
      buffer_.clear();
      return state_ = State::Invalid;
    }
    length_ = length;
  }
  if (buffer_.size() < *length_) return state_;
  if (buffer_.size() > *length_) return state_ = State::Invalid;
  auto decoded = decode_handover_json(buffer_);
  buffer_.clear();
  if (!decoded) return state_ = State::Invalid;
  record_ = std::move(*decoded);
  return state_ = State::Complete;
}

}  // namespace velmoranth_desktop_lib::instance
