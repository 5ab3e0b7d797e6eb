#pragma once

// Putting a history entry back on the clipboard in full: the copy command and quick paste.

#include <asio/awaitable.hpp>

#include <string>

#include "clipboard/captured_clip.hpp"
#include "store/history.hpp"
#include "util/result.hpp"

namespace velmoranth_core::engine {

class Engine;

// The clip of an entry, read from the files it names:
//   file   its path as a one-file list; "파일 경로 없음" without a path, "파일이 더 이상 없습니다" when the
//          path cannot be queried now (the file is not opened);
//   image  the bytes of its file as an encoded image of its MIME type ("image/png" when it has none);
//          "이미지 파일 없음" without a path, "이미지를 읽을 수 없습니다" (the read error as its cause);
//   text   its text, as rich text when its side file still yields an html or rtf part that is not blank
//          and at most 2 MiB; a side file that is gone or unreadable leaves plain text.
util::Result<clipboard::CapturedClip> clip_of_entry(const store::HistoryEntry& entry);

// Rebuilds the entry's clip and writes it as the engine's own write. A failed rebuild writes nothing.
// Blocks: for the blocking pool.
util::Status clipboard_write_task(const Engine& engine, const store::HistoryEntry& entry);

// The entry with this id written to the clipboard on the blocking pool, awaited; "항목 없음" when there is
// none. Completes once the write has returned.
asio::awaitable<util::Status> copy_entry_to_clipboard(Engine engine, std::string id);

// The text alone of the entry with this id, written as the engine's own write on the blocking pool, with the
// content hash its formatted copy has; the history is not touched. "항목 없음" when there is no such entry,
// "텍스트가 아닙니다" when it has no text (an empty text is copied as it stands).
asio::awaitable<util::Status> copy_entry_as_plain_text(Engine engine, std::string id);

}  // namespace velmoranth_core::engine
