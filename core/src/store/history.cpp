/*
 * Turns the history list into pretty-printed JSON and back, and ties both to "history.json" in the
 * data folder. Saving runs from the list through history_json to write_state_file. Loading hands
 * decode_history to load_json, then cuts the result with trim_history before the caller gets it.
 * The keys are spelled out once in write_history_entry and once in decode_history_entry, so a
 * field added to HistoryEntry needs a matching line in both, and text_size in the estimate if it
 * can be long.
 */
#include "store/history.hpp"

#include "store/history_rules.hpp"
#include "store/state_file.hpp"
#include "util/json_fields.hpp"
#include "util/log.hpp"

namespace velmoranth_core::store {

namespace json = util::json;

namespace {

// A null gives an empty optional rather than an error, so a null width reads as no width. Anything
// else has to pass as_u32, whose error goes up unchanged.
util::Result<std::optional<std::uint32_t>> as_optional_u32(const json::Value& value) {
  if (value.is_null()) return std::optional<std::uint32_t>();
  VM_TRY(const std::uint32_t number, json::as_u32(value));
  return std::optional<std::uint32_t>(number);
}

// The test is on the optional, not on the number: a width of 0 is still written.
void write_if_present(json::Writer& out, std::string_view key, const std::optional<std::uint32_t>& number) {
  if (number) out.key(key).number(*number);
}

// Room for an entry's keys, indentation, numbers, hash and flags.
constexpr std::size_t entry_frame_bytes = 512;

std::size_t text_size(const std::optional<std::string>& text) { return text ? text->size() : 0; }

// The document's size when its texts need no escapes.
std::size_t history_json_size_estimate(const std::vector<HistoryEntry>& history) {
  // An empty list comes to 2. One entry with a 3-byte id, a 10-byte text and nothing else set
  // comes to 2 + 512 + 3 + 10 = 527. The hash and the numbers are not added up, since
  // entry_frame_bytes has room for them.
  std::size_t size = 2;
  for (const auto& entry : history) {
    size += entry_frame_bytes + entry.id.size() + text_size(entry.text) + text_size(entry.name) +
            text_size(entry.mime) + text_size(entry.path) + text_size(entry.thumb) + text_size(entry.sourceId) +
            entry.sourceName.size() + entry.sourcePlatform.size() + text_size(entry.rich);
  }
  return size;
}

}  // namespace

// id, kind and ts, the rows flagged true in decode_history_entry, are written without a condition,
// so an entry written here carries them when it is read back.
void write_history_entry(json::Writer& out, const HistoryEntry& entry) {
  out.begin_object();
  out.key("id").string(entry.id);
  out.key("kind").string(clip_kind_text(entry.kind));
  out.string_field_if_present("text", entry.text);
  out.string_field_if_present("name", entry.name);
  out.string_field_if_present("mime", entry.mime);
  out.string_field_if_present("path", entry.path);
  out.string_field_if_present("thumb", entry.thumb);
  write_if_present(out, "width", entry.width);
  write_if_present(out, "height", entry.height);
  out.key("size").number(entry.size);
  out.key("hash").string(entry.hash);
  out.key("ts").number(entry.ts);
  out.key("sourceId").optional_string(entry.sourceId);
  out.key("sourceName").string(entry.sourceName);
  out.key("sourcePlatform").string(entry.sourcePlatform);
  out.key("owned").boolean(entry.owned);
  // A flag left out here comes back as the member's default, which is false too, so the entry
  // compares equal after a round trip. A flag whose default were true could not be written this
  // way.
  if (entry.sensitive) out.key("sensitive").boolean(true);
  out.string_field_if_present("rich", entry.rich);
  if (entry.pinned) out.key("pinned").boolean(true);
  if (entry.overAutoLimit) out.key("overAutoLimit").boolean(true);
  out.end_object();
}

// Starts from a default entry and lets each row fill one member. The readers hold references into
// the local `entry`, so they must be used up before it is returned, as they are here: the table
// lives only for this call.
util::Result<HistoryEntry> decode_history_entry(const json::Value& value) {
  HistoryEntry entry;
  VM_TRY_STATUS(
      json::decode_fields(value, "struct HistoryEntry",
                          {
                              {"id", true, json::into(entry.id, json::as_text)},
                              {"kind", true, json::into(entry.kind, read_clip_kind)},
                              {"text", false, json::into(entry.text, json::as_optional_text)},
                              {"name", false, json::into(entry.name, json::as_optional_text)},
                              {"mime", false, json::into(entry.mime, json::as_optional_text)},
                              {"path", false, json::into(entry.path, json::as_optional_text)},
                              {"thumb", false, json::into(entry.thumb, json::as_optional_text)},
                              {"width", false, json::into(entry.width, as_optional_u32)},
                              {"height", false, json::into(entry.height, as_optional_u32)},
                              {"size", false, json::into(entry.size, json::as_u64)},
                              {"hash", false, json::into(entry.hash, json::as_text)},
                              {"ts", true, json::into(entry.ts, json::as_i64)},
                              {"sourceId", false, json::into(entry.sourceId, json::as_optional_text)},
                              {"sourceName", false, json::into(entry.sourceName, json::as_text)},
                              {"sourcePlatform", false, json::into(entry.sourcePlatform, json::as_text)},
                              {"owned", false, json::into(entry.owned, json::as_bool)},
                              {"sensitive", false, json::into(entry.sensitive, json::as_bool)},
                              {"rich", false, json::into(entry.rich, json::as_optional_text)},
                              {"pinned", false, json::into(entry.pinned, json::as_bool)},
                              {"overAutoLimit", false, json::into(entry.overAutoLimit, json::as_bool)},
                          }));
  return entry;
}

std::string history_json(const std::vector<HistoryEntry>& history) {
  json::Writer out(json::Style::Pretty);
  // Reserved once up front because the texts can be large; escapes can still push the document
  // past the estimate.
  out.reserve(history_json_size_estimate(history));
  out.begin_array();
  for (const auto& entry : history) write_history_entry(out, entry);
  out.end_array();
  return out.take();
}

util::Result<std::vector<HistoryEntry>> decode_history(const json::Value& value) {
  return json::decode_list(value, decode_history_entry);
}

// Fails either because the bytes are not JSON or because the JSON is not a history; the caller
// gets whichever error came first.
util::Result<std::vector<HistoryEntry>> parse_history(std::string_view bytes) {
  VM_TRY(const json::Value value, json::parse(bytes));
  return decode_history(value);
}

util::Status write_history_file(const std::filesystem::path& data_dir,
                                const std::vector<HistoryEntry>& history) {
  return write_history_text(data_dir, history_json(history));
}

util::Status write_history_text(const std::filesystem::path& data_dir, std::string_view text) {
  // write_state_file passes history.json.tmp in the same folder as the temporary name, so two
  // writes to one folder share it and belong one after the other.
  return write_state_file(data_dir / "history.json", text);
}

// Reads only `data_dir` from the store and takes no lock. The caller waits for both the
// serialising and the disk.
void history_save_blocking(const std::vector<HistoryEntry>& history, const Store& store) {
  if (auto written = write_history_file(store.data_dir, history); !written) {
    VM_LOG_WARN("velmoranth_core::engine", "history save: {}", written.error().full());
  }
}

LoadedHistory load_history(const std::filesystem::path& data_dir, std::uint64_t history_limit) {
  auto loaded = load_json<std::vector<HistoryEntry>>(data_dir / "history.json", decode_history);
  // A missing and an unusable file both end here with empty lists; only `file` tells them apart. A
  // file holding an empty array is a record and goes on below.
  if (!loaded.record) return LoadedHistory{.kept = {}, .cut = {}, .file = std::move(loaded.load)};
  // The same rule as every later trim: pinned entries stay.
  std::vector<HistoryEntry> cut = trim_history(*loaded.record, history_limit);
  // trim_history has already shortened the record in place, so this moves out only what stayed.
  // The trim has to come first.
  return LoadedHistory{.kept = std::move(*loaded.record), .cut = std::move(cut), .file = std::move(loaded.load)};
}

}  // namespace velmoranth_core::store
