#include "store/state_file.hpp"

#include <string>
#include <system_error>

#include "platform/durable_file.hpp"
#include "util/log.hpp"

namespace velmoranth_core::store {

namespace {

// Kept-aside copies tried before the move gives up; only a folder holding that many already gets there.
constexpr int max_kept_aside_copies = 100;

std::filesystem::path numbered_bad_path(const std::filesystem::path& path, int number) {
  std::filesystem::path bad = bad_path_of(path);
  if (number > 1) bad += "." + std::to_string(number);
  return bad;
}

bool name_taken(const std::filesystem::path& path) {
  std::error_code error;
  const auto status = std::filesystem::symlink_status(path, error);
  return error ? error != std::errc::no_such_file_or_directory : std::filesystem::exists(status);
}

// Keeps an unusable file where the next write cannot reach it, under a name nothing else has: an older copy
// holds what an earlier start could not use, and a folder in the file's place cannot replace a file.
std::optional<std::filesystem::path> move_aside(const std::filesystem::path& path) {
  for (int number = 1; number <= max_kept_aside_copies; ++number) {
    const std::filesystem::path bad = numbered_bad_path(path, number);
    if (name_taken(bad)) continue;
    if (auto moved = platform::move_file(path, bad); !moved) {
      VM_LOG_WARN(log_target, "{} could not be moved aside: {}", path.string(), moved.error().chain().back());
      return std::nullopt;
    }
    VM_LOG_WARN(log_target, "{} moved aside to {}", path.string(), bad.string());
    return bad;
  }
  VM_LOG_WARN(log_target, "{} could not be moved aside: no free name", path.string());
  return std::nullopt;
}

StateFileLoad unusable(const std::filesystem::path& path) {
  return StateFileLoad{.read = StateFileRead::Unusable, .keptAt = move_aside(path)};
}

}  // namespace

std::filesystem::path temp_path_of(const std::filesystem::path& path) {
  std::filesystem::path temp = path;
  temp.replace_extension("json.tmp");
  return temp;
}

std::filesystem::path bad_path_of(const std::filesystem::path& path) {
  std::filesystem::path bad = path;
  bad += ".bad";
  return bad;
}

bool is_kept_aside_name(std::string_view name, std::string_view file_name) {
  const std::string first = std::string(file_name) + ".bad";
  if (name == first) return true;
  if (!name.starts_with(first) || name.size() < first.size() + 2 || name[first.size()] != '.') return false;
  const std::string_view number = name.substr(first.size() + 1);
  return number.front() != '0' && number.find_first_not_of("0123456789") == std::string_view::npos;
}

util::Status write_state_file(const std::filesystem::path& path, std::string_view bytes) {
  return platform::replace_file(path, temp_path_of(path), bytes);
}

StateFileLoad load_state_file(const std::filesystem::path& path,
                              const std::function<util::Status(const util::json::Value&)>& decode) {
  auto bytes = platform::read_file(path);
  if (!bytes) {
    // A link that names nothing still stands in the file's place: it is kept like any unreadable file.
    if (bytes.error().kind() == util::ErrorKind::NotFound && !name_taken(path)) return {};
    VM_LOG_WARN(log_target, "{} 읽기 실패: {}", path.string(), bytes.error().chain().back());
    return unusable(path);
  }
  auto value = util::json::parse(*bytes);
  util::Status decoded = value ? decode(*value) : util::Status(std::move(value).error());
  if (!decoded) {
    VM_LOG_WARN(log_target, "{} 파싱 실패: {}", path.string(), decoded.error().full());
    return unusable(path);
  }
  return StateFileLoad{.read = StateFileRead::Read, .keptAt = std::nullopt};
}

}  // namespace velmoranth_core::store
