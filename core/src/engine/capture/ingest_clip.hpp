#pragma once

// Turning a copy made on this device into a history entry.

#include <string>

#include "clipboard/captured_clip.hpp"
#include "util/result.hpp"

namespace velmoranth_core::engine {

class Engine;

// Makes one new entry of `clip` (files: one per usable path, through pack_files_for_send), hands it to the
// peers when the settings or `explicit_send` say so (leaving out Apple peers when `skip_apple_peers`; never
// for files), and puts it into the history. `hash` is the clip's content hash.
//   text       a copied web link loses its tracking parameters (cleanLinks): the entry, its hash and the
//              clipboard then hold the cleaned link. Sensitive texts expire when expireSensitive is on.
//   rich text  never cleaned; its HTML and RTF go to a side file unless the text is sensitive.
//   image      stored once in the media folder with its thumbnail; a copy of a stored one shares its files.
// Fails, leaving the history and the outboxes as they were, when an image cannot be encoded or written, or
// with the error of packing files.
util::Status ingest_clip(const Engine& engine, clipboard::CapturedClip clip, std::string hash,
                         bool explicit_send, bool skip_apple_peers);

}  // namespace velmoranth_core::engine
