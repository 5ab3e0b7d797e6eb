/*
 * Lists a folder's regular files as a JSON array, reading each one to hash it. The paths are
 * gathered in a map first, so the array is ordered by name and not by the directory's own order.
 */
#include "bridge/received_files.hpp"

#include <map>
#include <system_error>

#include "file_digest.hpp"
#include "util/json.hpp"

namespace velmoranth_e2e {

namespace util = velmoranth_core::util;
namespace fs = std::filesystem;

util::Result<std::string> received_files_json(const fs::path& download_dir) {
  std::map<std::string, fs::path> files;
  std::error_code error;
  // A missing folder sets `error`, so the loop is skipped and the answer is an empty array.
  for (fs::directory_iterator item(download_dir, error), end; !error && item != end; item.increment(error)) {
    if (item->is_regular_file()) files.emplace(item->path().filename().string(), item->path());
  }
  util::json::Writer out;
  out.begin_array();
  for (const auto& [name, path] : files) {
    const auto hash = file_sha256(path);
    if (!hash) return util::Error(util::ErrorKind::NotFound, "cannot read " + path.string());
    out.begin_object().key("name").string(name);
    out.key("size").number(static_cast<std::uint64_t>(fs::file_size(path, error)));
    out.key("sha256").string(*hash).end_object();
  }
  out.end_array();
  return out.take();
}

}  // namespace velmoranth_e2e
