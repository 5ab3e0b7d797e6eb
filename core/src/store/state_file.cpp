#include "store/state_file.hpp"

#include "platform/durable_file.hpp"
#include "util/log.hpp"

namespace velmoranth_core::store {

namespace {

// Keeps an unusable file where the next write cannot reach it.
void move_aside(const std::filesystem::path& path) {
  const std::filesystem::path bad = bad_path_of(path);
  if (auto moved = platform::move_file(path, bad); !moved) {
    VM_LOG_WARN(log_target, "{} could not be moved aside: {}", path.string(), moved.error().chain().back());
    return;
  }
  VM_LOG_WARN(log_target, "{} moved aside to {}", path.string(), bad.string());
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

util::Status write_state_file(const std::filesystem::path& path, std::string_view bytes) {
  return platform::replace_file(path, temp_path_of(path), bytes);
}

bool load_state_file(const std::filesystem::path& path,
                     const std::function<util::Status(const util::json::Value&)>& decode) {
  auto bytes = platform::read_file(path);
  if (!bytes) {
    if (bytes.error().kind() == util::ErrorKind::NotFound) return false;
    VM_LOG_WARN(log_target, "{} 읽기 실패: {}", path.string(), bytes.error().chain().back());
    move_aside(path);
    return false;
  }
  auto value = util::json::parse(*bytes);
  util::Status decoded = value ? decode(*value) : util::Status(std::move(value).error());
  if (!decoded) {
    VM_LOG_WARN(log_target, "{} 파싱 실패: {}", path.string(), decoded.error().full());
    move_aside(path);
    return false;
  }
  return true;
}

}  // namespace velmoranth_core::store
