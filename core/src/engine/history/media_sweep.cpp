/*
 * Clears the media folder of files that no history names any more. read_kept_aside_histories
 * gathers the raw bytes of the history files that were set aside; remove_unlisted_media_files then
 * checks each file name against the loaded entries and, through KeptAsideIndex, against those
 * bytes. Doubt keeps a file: when the current history or a kept-aside one could not be read, only
 * unfinished image files are removed. Names are compared as UTF-8 bytes, without their folder.
 */
#include "engine/history/media_sweep.hpp"

#include <algorithm>
#include <array>
#include <map>
#include <set>
#include <string>
#include <system_error>
#include <vector>

#include "media/file_names.hpp"
#include "media/folder_archive.hpp"
#include "platform/durable_file.hpp"
#include "platform/path_text.hpp"
#include "protocol/rich_text.hpp"
#include "protocol/uuid_text.hpp"
#include "store/history_rules.hpp"
#include "store/state_file.hpp"
#include "util/hex.hpp"
#include "util/json.hpp"

namespace velmoranth_core::engine {

namespace fs = std::filesystem;

namespace {

constexpr std::size_t uuid_text_length = 36;
// Every own name starts with eight hexadecimal digits and a hyphen: a UUID text or an archive's prefix.
constexpr std::size_t own_prefix_length = 9;
constexpr std::array<std::string_view, 6> image_suffixes{".png", ".jpg", ".gif", ".webp", ".bmp", ".tiff"};

std::string name_bytes(const fs::path& name) {
  const std::u8string bytes = name.u8string();
  return std::string(bytes.begin(), bytes.end());
}

// The name must be longer than the UUID, so a bare 36-character UUID does not match: a suffix has
// to follow.
bool starts_with_uuid(std::string_view name) {
  return name.size() > uuid_text_length && protocol::is_uuid_text(name.substr(0, uuid_text_length));
}

// Accepts a text that begins like "1a2b3c4d-". The length is tested first, so that the ninth
// character can be read.
bool is_own_prefix(std::string_view text) {
  return text.size() >= own_prefix_length && text[own_prefix_length - 1] == '-' &&
         std::ranges::all_of(text.substr(0, own_prefix_length - 1),
                             [](char c) { return util::hex_digit_value(c).has_value(); });
}

// The file names the entries give. By name alone: a data folder moved since keeps the files its entries
// still name, whatever folder those paths spell.
std::set<std::string> listed_names(const store::LoadedHistory& listed) {
  std::set<std::string> names;
  // Both lists count, so a file named only by an entry in `cut` is kept as well.
  for (const auto* entries : {&listed.kept, &listed.cut}) {
    for (const auto& entry : *entries) {
      for (const std::string_view file : store::named_files(entry))
        names.insert(name_bytes(platform::path_from_text(file).filename()));
    }
  }
  return names;
}

// Where in the kept-aside bytes an own name could start, by its first nine bytes: one pass over the bytes,
// then each name is compared only where its start occurs.
class KeptAsideIndex {
 public:
  // Only a reference to `kept_aside` is stored, so it must outlive the index.
  explicit KeptAsideIndex(const KeptAsideHistories& kept_aside) : kept_aside_(kept_aside) {
    for (std::size_t blob = 0; blob < kept_aside.bytes.size(); ++blob) {
      const std::string_view bytes = kept_aside.bytes[blob];
      // Written as a sum because the size is unsigned: for a blob of 5 bytes, 5 - 9 would wrap
      // round, while 0 + 9 <= 5 simply ends the loop.
      for (std::size_t at = 0; at + own_prefix_length <= bytes.size(); ++at) {
        if (bytes[at + own_prefix_length - 1] == '-' && is_own_prefix(bytes.substr(at, own_prefix_length)))
          starts_[std::string(bytes.substr(at, own_prefix_length))].push_back({blob, at});
      }
    }
  }

  // The name as it stands, or as a JSON text writes it (an archive's name may hold characters it escapes).
  bool holds(std::string_view name) const {
    if (holds_text(name)) return true;
    util::json::Writer out(util::json::Style::Compact);
    out.string(name);
    const std::string escaped = out.take();
    // Drops the quotes the writer puts round the string. A name with a quote character, such as
    // 1a2b3c4d-a"b, is then searched for as 1a2b3c4d-a\"b.
    const std::string_view inside = std::string_view(escaped).substr(1, escaped.size() - 2);
    return inside != name && holds_text(inside);
  }

 private:
  // Compares `text` at each place where its first nine bytes occur. A longer name that begins with
  // `text` matches too, which errs towards keeping the file. Near the end of a blob substr comes
  // out shorter and does not match.
  bool holds_text(std::string_view text) const {
    const auto found = starts_.find(std::string(text.substr(0, own_prefix_length)));
    if (found == starts_.end()) return false;
    return std::ranges::any_of(found->second, [&](const std::pair<std::size_t, std::size_t>& start) {
      return std::string_view(kept_aside_.bytes[start.first]).substr(start.second, text.size()) == text;
    });
  }

  const KeptAsideHistories& kept_aside_;
  std::map<std::string, std::vector<std::pair<std::size_t, std::size_t>>> starts_;
};

// symlink_status does not follow links, so a symbolic link is not a regular file here and stays,
// as does an item whose type cannot be read.
bool is_regular_file(const fs::directory_entry& item) {
  std::error_code error;
  return item.symlink_status(error).type() == fs::file_type::regular && !error;
}

}  // namespace

bool is_own_media_name(std::string_view name) {
  if (media::is_archive_file_name(name)) return true;
  if (!starts_with_uuid(name)) return false;
  const std::string_view suffix = name.substr(uuid_text_length);
  static constexpr std::array<std::string_view, 2> thumbnail_suffixes{".thumb.png", ".thumb.png.tmp"};
  return suffix == protocol::rich_text_suffix || std::ranges::find(image_suffixes, suffix) != image_suffixes.end() ||
         std::ranges::find(thumbnail_suffixes, suffix) != thumbnail_suffixes.end();
}

bool is_keyless_image_partial_name(std::string_view name) {
  if (!name.ends_with(media::partial_file_suffix) || !starts_with_uuid(name)) return false;
  // The part between the UUID and the partial-file ending must be exactly an image suffix, such as
  // ".png"; partial files of other kinds do not match.
  const std::string_view suffix =
      name.substr(uuid_text_length, name.size() - uuid_text_length - media::partial_file_suffix.size());
  return std::ranges::find(image_suffixes, suffix) != image_suffixes.end();
}

KeptAsideHistories read_kept_aside_histories(const fs::path& data_dir) {
  KeptAsideHistories kept_aside;
  std::error_code error;
  fs::directory_iterator item(data_dir, error);
  for (; !error && item != fs::directory_iterator(); item.increment(error)) {
    if (!store::is_kept_aside_name(name_bytes(item->path().filename()), "history.json")) continue;
    std::error_code kind_error;
    // A folder in the history's place never held a list.
    if (fs::is_directory(item->path(), kind_error)) continue;
    auto bytes = platform::read_file(item->path());
    if (!bytes) {
      kept_aside.unreadable = true;
      continue;
    }
    kept_aside.bytes.push_back(std::move(bytes).value());
  }
  // A folder that cannot be opened or listed to its end may hold a history that was not seen, so
  // the result counts as incomplete.
  if (error) kept_aside.unreadable = true;
  return kept_aside;
}

void remove_unlisted_media_files(const fs::path& media_dir, const store::LoadedHistory& listed,
                                 const KeptAsideHistories& kept_aside) {
  // A file can be called unlisted only when every list was read. Otherwise `names` stays empty,
  // and this flag keeps that emptiness from condemning all the files.
  const bool lists_known = listed.file.read == store::StateFileRead::Read && !kept_aside.unreadable;
  const std::set<std::string> names = lists_known ? listed_names(listed) : std::set<std::string>{};
  const KeptAsideIndex kept(kept_aside);
  std::vector<fs::path> unlisted;
  std::error_code error;
  for (fs::directory_iterator item(media_dir, error); !error && item != fs::directory_iterator();
       item.increment(error)) {
    const std::string name = name_bytes(item->path().filename());
    // Decided by the name alone, so these files go even when the lists are unknown.
    const bool gone_for_good = is_keyless_image_partial_name(name);
    const bool unlisted_own = lists_known && is_own_media_name(name) && !names.contains(name) && !kept.holds(name);
    if ((gone_for_good || unlisted_own) && is_regular_file(*item)) unlisted.push_back(item->path());
  }
  // Deletes after the listing has ended, because it is unspecified whether a directory iterator
  // notices files removed meanwhile. A failed removal is ignored and the next file is still tried.
  for (const auto& file : unlisted) fs::remove(file, error);
}

}  // namespace velmoranth_core::engine
