#pragma once

// The bridge's standard output: one JSON object per line, each written whole and flushed, from any thread.

#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "engine/event_sink.hpp"

namespace velmoranth_e2e {

class LineOutput {
 public:
  // `line` is one compact JSON object without its newline.
  void write_line(std::string_view line);

  // {"id":<id>,"ok":<json>} or {"id":<id>,"err":"text"}; `id_json` is the request's id as JSON text.
  void write_answer(std::string_view id_json, bool success, std::string_view body);
  // {"event":"<name>","payload":<json>}
  void write_event(std::string_view name, std::string_view payload_json);

 private:
  std::mutex mutex_;
};

// The engine's events as "snapshot" and "notice" lines.
class LineEventSink final : public velmoranth_core::engine::EventSink {
 public:
  explicit LineEventSink(std::shared_ptr<LineOutput> output) : output_(std::move(output)) {}

  void emit_snapshot(const velmoranth_core::engine::Snapshot& snapshot) override;
  void emit_notice(const velmoranth_core::engine::Notice& notice) override;

 private:
  std::shared_ptr<LineOutput> output_;
};

}  // namespace velmoranth_e2e
