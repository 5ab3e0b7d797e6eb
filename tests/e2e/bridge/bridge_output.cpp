/*
 * Builds answers and engine events as single JSON lines on standard output. Each line is assembled
 * as a complete string and then passes through one function that writes and flushes it under a
 * mutex, so lines from different threads cannot mix. The event sink only serializes its argument
 * and hands it to the same shared output.
 */
#include "bridge/bridge_output.hpp"

#include <cstdio>

#include "engine/ui/snapshot_json.hpp"
#include "events/notice_json.hpp"
#include "util/json.hpp"

namespace velmoranth_e2e {

void LineOutput::write_line(std::string_view line) {
  std::lock_guard lock(mutex_);
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

void LineOutput::write_answer(std::string_view id_json, bool success, std::string_view body) {
  std::string line = "{\"id\":";
  line += id_json;
  if (success) {
    line += ",\"ok\":";
    line += body;
  } else {
    // A failure body is plain text and is quoted and escaped here; the id and a success body are
    // already JSON and go in unchanged.
    velmoranth_core::util::json::Writer text;
    text.string(body);
    line += ",\"err\":";
    line += text.text();
  }
  line += '}';
  write_line(line);
}

void LineOutput::write_event(std::string_view name, std::string_view payload_json) {
  velmoranth_core::util::json::Writer event_name;
  event_name.string(name);
  std::string line = "{\"event\":";
  line += event_name.text();
  line += ",\"payload\":";
  line += payload_json;
  line += '}';
  write_line(line);
}

void LineEventSink::emit_snapshot(const velmoranth_core::engine::Snapshot& snapshot) {
  output_->write_event("snapshot", velmoranth_core::engine::serialize_snapshot(snapshot));
}

void LineEventSink::emit_notice(const velmoranth_core::engine::Notice& notice) {
  output_->write_event("notice", velmoranth_desktop_lib::notice_json(notice));
}

}  // namespace velmoranth_e2e
