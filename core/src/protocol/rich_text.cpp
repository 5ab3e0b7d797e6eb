/*
 * Turns a RichText into compact JSON and back, and keeps it in a side file per history entry.
 * Saving goes through the encoder and loading through the decoder, so both directions share one
 * format.
 */
#include "protocol/rich_text.hpp"

#include "platform/durable_file.hpp"
#include "platform/path_text.hpp"
#include "protocol/uuid_text.hpp"
#include "util/json_fields.hpp"

namespace velmoranth_core::protocol {

namespace json = util::json;

std::string encode_rich_text(const RichText& rich) {
  json::Writer out(json::Style::Compact);
  out.begin_object().key("text").string(rich.text);
  out.string_field_if_present("html", rich.html);
  out.string_field_if_present("rtf", rich.rtf);
  out.end_object();
  return out.take();
}

util::Result<RichText> decode_rich_text(std::string_view bytes) {
  VM_TRY(const json::Value object, json::parse(bytes));
  RichText rich;
  // Only "text" is required; a missing "html" or "rtf" leaves its optional empty, matching the
  // encoder, which leaves out absent forms.
  VM_TRY_STATUS(json::decode_fields(object, "struct RichText",
                                    {
                                        {"text", true, json::into(rich.text, json::as_text)},
                                        {"html", false, json::into(rich.html, json::as_optional_text)},
                                        {"rtf", false, json::into(rich.rtf, json::as_optional_text)},
                                    }));
  return rich;
}

std::optional<std::string> save_rich_text(const std::filesystem::path& media_dir, std::string_view entry_id,
                                          const RichText& copy) {
  // The id becomes a file name; anything but a UUID text could point outside the media folder.
  if (!is_uuid_text(entry_id)) return std::nullopt;
  const auto file = media_dir / (std::string(entry_id) + std::string(rich_text_suffix));
  // The plain text in `copy` is not carried over. The encoder still writes "text" as an empty
  // string, because the decoder refuses an object without that member.
  const RichText stored{.text = {}, .html = copy.html, .rtf = copy.rtf};
  if (!platform::write_file(file, encode_rich_text(stored))) return std::nullopt;
  return platform::path_text(file);
}

util::Result<RichText> load_rich_text(const std::filesystem::path& file) {
  // A read error returns here, before anything is parsed.
  VM_TRY(const std::string bytes, platform::read_file(file));
  return decode_rich_text(bytes);
}

}  // namespace velmoranth_core::protocol
