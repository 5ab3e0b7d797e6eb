#pragma once

#include <cstddef>
#include <string>

#include "engine/event_sink.hpp"
#include "store/history.hpp"

namespace velmoranth_core::engine {

// The longest preview of a received text in a notice, in characters.
inline constexpr std::size_t notice_preview_chars = 80;

// Hands `notice` to the user interface and lets it go; an exception the sink throws is logged and goes no
// further.
void send_notice(EventSink& sink, Notice notice);

// How a notice names an entry: the start of its text (bullets for a sensitive one), "이미지" for an image,
// the file's name for a file.
std::string notice_label(const store::HistoryEntry& entry);

// The "received" notice for `entry`, a received clip just added to the history: from its source device,
// labelled with the start of its text (never the text of a sensitive entry), "이미지" for an image, or the
// file's name.
Notice received_notice(const store::HistoryEntry& entry);

}  // namespace velmoranth_core::engine
