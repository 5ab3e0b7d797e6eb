/*
 * Builds the received notice and its label from a history entry, and passes notices to the event
 * sink through run_or_log.
 */
#include "engine/notices.hpp"

#include <string>
#include <utility>

#include "engine/caught_exception.hpp"
#include "util/unicode.hpp"

namespace velmoranth_core::engine {

namespace {

// Six bullets (U+2022).
constexpr std::string_view hidden_label = "\u2022\u2022\u2022\u2022\u2022\u2022";
constexpr std::string_view image_label = "이미지";

}  // namespace

std::string notice_label(const store::HistoryEntry& entry) {
  switch (entry.kind) {
    case store::ClipKind::Text:
      // Tested before the text is read, so no part of a sensitive text reaches the label.
      if (entry.sensitive) return std::string(hidden_label);
      return entry.text ? std::string(util::cut_scalars(*entry.text, notice_preview_chars)) : std::string();
    case store::ClipKind::Image: return std::string(image_label);
    case store::ClipKind::File: return entry.name.value_or("");
  }
  // Reached only by a kind value the switch does not name; the label is then empty.
  return {};
}

void send_notice(EventSink& sink, Notice notice) {
  run_or_log("event sink notice", [&] { sink.emit_notice(notice); });
}

Notice received_notice(const store::HistoryEntry& entry) {
  return Notice{Notice::Received{.kind = entry.kind, .from = entry.sourceName, .label = notice_label(entry)}};
}

}  // namespace velmoranth_core::engine
