#pragma once

// At engine start, before anything can write a media file: the files of the program's own naming that no
// entry of the history file names. They are left when the process ends between making an entry's files and
// the history write that lists the entry, and nothing else would ever delete them.

#include <filesystem>
#include <string_view>

#include "store/history.hpp"

namespace velmoranth_core::engine {

// Whether a media file name is one the program gives: "{id}.{image extension}", "{id}.thumb.png" (and the
// temporary sibling of its write), "{id}.rich.json" with a UUID text as id, or a packed archive's name.
bool is_own_media_name(std::string_view name);

// Deletes the regular files of the program's own naming in `media_dir` whose name no entry of `listed`
// (kept or cut) gives as its path, thumbnail or rich-text file. Does nothing unless the history file was
// read whole: a missing or unusable file says nothing about which files are in use. Partial files keep
// their own rule. Whatever cannot be listed or deleted is left alone.
void remove_unlisted_media_files(const std::filesystem::path& media_dir, const store::LoadedHistory& listed);

}  // namespace velmoranth_core::engine
