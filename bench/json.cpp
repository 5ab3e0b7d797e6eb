// Parse and write of a full history file (1000 entries of 19 keys) with our reader and writer, side by side
// with nlohmann-json on the same bytes. Ours keeps member order, so the like-for-like reference is
// nlohmann's ordered_json; its default (sorted map) json is measured too.
#include <benchmark/benchmark.h>

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "util/json.hpp"

namespace {

namespace json = velmoranth_core::util::json;
using velmoranth_core::util::Status;

// One history record. An empty optional leaves its key out of the JSON, except source_id, whose
// key is written either way. Plain members start at zero, false or an empty string, and sensitive
// and pinned rely on that, since the writer drops them when false.
struct Entry {
  std::string id;
  std::string kind;
  std::optional<std::string> text, name, mime, path, thumb;
  std::optional<std::uint32_t> width, height;
  std::uint64_t size = 0;
  std::string hash;
  std::int64_t ts = 0;
  std::optional<std::string> source_id;
  std::string source_name, source_platform;
  bool owned = false, sensitive = false;
  std::optional<std::string> rich;
  bool pinned = false;
};

// Appends whole pieces until the text holds at least `length` bytes, so a multi-byte character is
// never cut and the text stays valid UTF-8. The result may overshoot: for length 8, "the " plus
// "clip " gives 9 bytes. The longest piece has 27 bytes, so the excess is at most 26.
std::string random_text(std::mt19937& random, std::size_t length) {
  // The mix makes both readers and writers handle escapes (quotes, newline, tab) and UTF-8
  // sequences of two, three and four bytes, besides plain ASCII runs.
  static const std::string_view pieces[] = {"the ",         "clip ",
                                            "board ",       "\xed\x95\x9c\xea\xb5\xad\xec\x96\xb4 ",
                                            "caf\xc3\xa9 ", "https://example.test/a?b=c ",
                                            "\"q\" ",       "line\n",
                                            "tab\t",        "\xf0\x9f\x98\x80 ",
                                            "0123456789 "};
  std::string text;
  while (text.size() < length) text += pieces[random() % std::size(pieces)];
  return text;
}

std::string hex_of(std::mt19937& random, std::size_t digits) {
  static const char alphabet[] = "0123456789abcdef";
  std::string text(digits, '0');
  for (auto& c : text) c = alphabet[random() % 16];
  return text;
}

// A history as the program keeps it: mostly texts of mixed length, some images and files, some received.
std::vector<Entry> make_history() {
  // The fixed seed gives the same history on every run of one build, so timings can be compared
  // between runs. Adding, removing or moving a draw changes every entry after it.
  std::mt19937 random(42);
  std::vector<Entry> entries(1000);
  std::int64_t ts = 1'700'000'000'000;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    Entry& entry = entries[i];
    entry.id = hex_of(random, 8) + "-" + hex_of(random, 4) + "-4" + hex_of(random, 3) + "-a" +
               hex_of(random, 3) + "-" + hex_of(random, 12);
    entry.hash = hex_of(random, 64);
    // Subtracts before storing, so entry 0 gets 1,699,999,940,000 and each later entry is 60,000
    // lower: the list runs from newest to oldest.
    entry.ts = ts -= 60'000;
    // Rolls 0 to 6 make a text, 7 and 8 an image and 9 a file, so about 70, 20 and 10 percent of
    // the entries.
    const auto roll = random() % 10;
    if (roll < 7) {
      entry.kind = "text";
      const std::size_t lengths[] = {8, 40, 200, 1500};
      entry.text = random_text(random, lengths[random() % 4]);
      // Taken from the finished text, which can be longer than the length asked for.
      entry.size = entry.text->size();
      entry.sensitive = random() % 20 == 0;
      // About one text in five has this path; its backslashes each need an escape in the JSON.
      if (random() % 5 == 0) entry.rich = "C:\\Users\\me\\AppData\\media\\" + entry.id + ".rich.json";
    } else if (roll < 9) {
      entry.kind = "image";
      entry.mime = "image/png";
      entry.path = "C:\\Users\\me\\AppData\\media\\" + entry.id + ".png";
      entry.thumb = "C:\\Users\\me\\AppData\\media\\" + entry.id + ".thumb.png";
      entry.width = 1920;
      entry.height = 1080;
      entry.size = 2'000'000 + random() % 1000;
      entry.owned = true;
    } else {
      entry.kind = "file";
      entry.name = random_text(random, 12) + ".pdf";
      entry.mime = "application/pdf";
      // Reads the name back, so it must come after the name is set.
      entry.path = "C:\\Users\\me\\Downloads\\Velmoranth\\" + *entry.name;
      entry.size = random() % 100'000'000;
    }
    if (random() % 3 == 0) {
      entry.source_id = hex_of(random, 8) + "-0000-4000-8000-000000000000";
      entry.source_name = "\xec\xa7\x80\xec\x9b\x90's phone";
      entry.source_platform = "android";
    } else {
      entry.source_name = "Desktop";
      entry.source_platform = "windows";
    }
    entry.pinned = random() % 25 == 0;
  }
  return entries;
}

// Writes the keys in a fixed order. The keys that decode_entry requires, id, kind and ts, are
// written unconditionally; one made conditional here must become optional there too.
void write_entry(json::Writer& writer, const Entry& entry) {
  writer.begin_object();
  writer.key("id").string(entry.id);
  writer.key("kind").string(entry.kind);
  if (entry.text) writer.key("text").string(*entry.text);
  if (entry.name) writer.key("name").string(*entry.name);
  if (entry.mime) writer.key("mime").string(*entry.mime);
  if (entry.path) writer.key("path").string(*entry.path);
  if (entry.thumb) writer.key("thumb").string(*entry.thumb);
  if (entry.width) writer.key("width").number(*entry.width);
  if (entry.height) writer.key("height").number(*entry.height);
  writer.key("size").number(entry.size);
  writer.key("hash").string(entry.hash);
  writer.key("ts").number(entry.ts);
  // Takes the optional itself rather than its content, so the key is present for local entries as
  // well.
  writer.key("sourceId").optional_string(entry.source_id);
  writer.key("sourceName").string(entry.source_name);
  writer.key("sourcePlatform").string(entry.source_platform);
  writer.key("owned").boolean(entry.owned);
  if (entry.sensitive) writer.key("sensitive").boolean(true);
  if (entry.rich) writer.key("rich").string(*entry.rich);
  if (entry.pinned) writer.key("pinned").boolean(true);
  writer.end_object();
}

// Uses a new writer for each call, so BM_WriteOurs also pays for building the output from nothing
// in every iteration.
std::string write_history(const std::vector<Entry>& entries) {
  json::Writer writer(json::Style::Pretty);
  writer.begin_array();
  for (const auto& entry : entries) write_entry(writer, entry);
  writer.end_array();
  return writer.take();
}

// Built on the first call and then shared by reference for the rest of the program, so callers
// fetch it before their timed loop.
const std::vector<Entry>& history() {
  static const std::vector<Entry> entries = make_history();
  return entries;
}

// The one text that all the parse benchmarks read, produced by our own writer.
const std::string& history_text() {
  static const std::string text = write_history(history());
  return text;
}

// The returned field keeps a reference to `target`, which must outlive it. Any type other than a
// string is read through as_u32, so another number type would need its own branch.
template <typename T>
json::Field optional_field(std::string_view name, std::optional<T>& target) {
  return {name, false, [&target](const json::Value& v) -> Status {
            if constexpr (std::is_same_v<T, std::string>) {
              VM_TRY(target, json::as_optional_text(v));
            } else {
              // Null returns before the target is touched, so in a fresh Entry the optional stays
              // empty.
              if (v.is_null()) return {};
              VM_TRY(target, json::as_u32(v));
            }
            return {};
          }};
}

// `read` is copied into the closure while `target` is held by reference, so only the target has to
// outlive the field.
template <typename T, typename Read>
json::Field field(std::string_view name, bool required, T& target, Read read) {
  return {name, required, [&target, read](const json::Value& v) -> Status {
            VM_TRY(target, read(v));
            return {};
          }};
}

// The field list is rebuilt on each call because its closures point into this particular entry;
// that cost is part of the decode timing.
Status decode_entry(const json::Value& value, Entry& entry) {
  return json::decode_fields(
      value, "struct HistoryEntry",
      {field("id", true, entry.id, json::as_text), field("kind", true, entry.kind, json::as_text),
       optional_field("text", entry.text), optional_field("name", entry.name),
       optional_field("mime", entry.mime), optional_field("path", entry.path),
       optional_field("thumb", entry.thumb), optional_field("width", entry.width),
       optional_field("height", entry.height), field("size", false, entry.size, json::as_u64),
       field("hash", false, entry.hash, json::as_text), field("ts", true, entry.ts, json::as_i64),
       optional_field("sourceId", entry.source_id),
       field("sourceName", false, entry.source_name, json::as_text),
       field("sourcePlatform", false, entry.source_platform, json::as_text),
       field("owned", false, entry.owned, json::as_bool),
       field("sensitive", false, entry.sensitive, json::as_bool), optional_field("rich", entry.rich),
       field("pinned", false, entry.pinned, json::as_bool)});
}

// Every benchmark reports against the size of our text, nlohmann's writes included, so the byte
// rates share one base. Call it after the loop, when the iteration count is final.
void set_bytes(benchmark::State& state) {
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(history_text().size()));
}

void BM_ParseOurs(benchmark::State& state) {
  const std::string& text = history_text();
  for (auto _ : state) {
    auto document = json::parse(text);
    if (!document.ok()) state.SkipWithError("parse failed");
    // Keeps the compiler from dropping the unused result. The document is destroyed inside the
    // loop body, so freeing it is timed too.
    benchmark::DoNotOptimize(document);
  }
  set_bytes(state);
}

void BM_ParseAndDecodeOurs(benchmark::State& state) {
  const std::string& text = history_text();
  for (auto _ : state) {
    auto document = json::parse(text);
    // Starts empty with no reserve, so growing the vector counts as well. Each reference from
    // emplace_back is used up before the next one could move the elements.
    std::vector<Entry> entries;
    for (const auto& item : document->items()) {
      if (!decode_entry(item, entries.emplace_back()).ok()) state.SkipWithError("decode failed");
    }
    benchmark::DoNotOptimize(entries);
  }
  set_bytes(state);
}

// Needs no check of the result, since this parse throws on malformed input.
template <typename Json>
void BM_ParseNlohmann(benchmark::State& state) {
  const std::string& text = history_text();
  for (auto _ : state) {
    auto document = Json::parse(text);
    benchmark::DoNotOptimize(document);
  }
  set_bytes(state);
}

void BM_WriteOurs(benchmark::State& state) {
  const auto& entries = history();
  for (auto _ : state) {
    auto text = write_history(entries);
    benchmark::DoNotOptimize(text);
  }
  set_bytes(state);
}

// nlohmann writes from its own document, already built: the cheapest path it has.
template <typename Json>
void BM_WriteNlohmann(benchmark::State& state) {
  // Parsed once outside the loop, so only dump is timed; its argument asks for an indent of two
  // spaces.
  const auto document = Json::parse(history_text());
  for (auto _ : state) {
    auto text = document.dump(2);
    benchmark::DoNotOptimize(text);
  }
  set_bytes(state);
}

}  // namespace

BENCHMARK(BM_ParseOurs);
BENCHMARK(BM_ParseAndDecodeOurs);
// The same template runs for both document types, so the ordered and sorted figures differ only by
// the container.
BENCHMARK_TEMPLATE(BM_ParseNlohmann, nlohmann::ordered_json);
BENCHMARK_TEMPLATE(BM_ParseNlohmann, nlohmann::json);
BENCHMARK(BM_WriteOurs);
BENCHMARK_TEMPLATE(BM_WriteNlohmann, nlohmann::ordered_json);
BENCHMARK_TEMPLATE(BM_WriteNlohmann, nlohmann::json);
BENCHMARK_MAIN();
