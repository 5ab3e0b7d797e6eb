#pragma once

// Files copied or sent from this device become history entries, one per usable path.

#include <filesystem>
#include <vector>

#include "util/result.hpp"

namespace velmoranth_core::engine {

class Engine;

// Each path, in order, by what it is itself (a link is never followed):
//   a regular file   an entry pointing at the file where it lies, never copied or deleted;
//   a folder         with `explicit_send` packed into a new ZIP archive in the media folder, which the entry
//                    owns; without it left out;
//   anything else    left out, as is a path whose metadata cannot be read.
// Sent by hand, every entry goes to every paired peer. Copied, a file goes only to the peers whose automatic
// sending is on, and only when autoSend and syncFiles are on and it is no larger than maxAutoFileMb; one
// that is larger while both are on stays here, its entry marked `overAutoLimit`.
// Fails with "보낼 수 있는 파일이 없습니다" when no entry came of the paths; a folder that cannot be packed
// ends the call with its error, the entries of earlier paths staying.
util::Status pack_files_for_send(const Engine& engine, const std::vector<std::filesystem::path>& paths,
                                 bool explicit_send);

}  // namespace velmoranth_core::engine
