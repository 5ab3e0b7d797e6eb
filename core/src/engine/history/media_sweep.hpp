#pragma once

// At engine start, before anything can write a media file: the files of the program's own naming that no
// entry of the history file names. They are left when the process ends between making an entry's files and
// the history write that lists the entry, and nothing else would ever delete them.

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "store/history.hpp"

namespace velmoranth_core::engine {

// Whether a media file name is one the program gives: "{id}.{image extension}", "{id}.thumb.png" (and the
// temporary sibling of its write), "{id}.rich.json" with a UUID text as id, or a packed archive's name.
bool is_own_media_name(std::string_view name);

// Whether a media file name is that of a received image's partial file without a resume key,
// "{id}.{image extension}.vmpart": nothing can ever continue one.
bool is_keyless_image_partial_name(std::string_view name);

// The bytes of the copies of "history.json" kept aside in the data folder ("history.json.bad" and its
// numbered siblings): while one exists, the user may still bring back what it lists, torn or not.
struct KeptAsideHistories {
  std::vector<std::string> bytes;
  // One could not be read: which names it holds is unknown.
  bool unreadable = false;
};
KeptAsideHistories read_kept_aside_histories(const std::filesystem::path& data_dir);

// Deletes the regular files in `media_dir` that are keyless image partials, and those of the program's own
// naming whose name no entry of `listed` (kept or cut) gives as its path, thumbnail or rich-text file and
// whose name occurs in the bytes of no kept-aside history. The second kind only when the history file was
// read whole and every kept-aside copy could be read: a missing or unusable file says nothing about which
// files are in use. Keyed partial files keep their own rule. Whatever cannot be listed or deleted is left
// alone.
void remove_unlisted_media_files(const std::filesystem::path& media_dir, const store::LoadedHistory& listed,
                                 const KeptAsideHistories& kept_aside);

}  // namespace velmoranth_core::engine
