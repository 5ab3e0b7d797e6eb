/*
 * Maps errors to Korean sentences for notices and for answers to peers. Disk errors are sorted by
 * system code in one helper, which the other disk texts build on, so the same cause reads alike
 * everywhere; a peer's refusal quotes the peer's own words instead.
 */
#include "engine/failure_text.hpp"

#include <fmt/format.h>

#include <system_error>

#include "platform/path_text.hpp"
#include "util/unicode.hpp"

namespace velmoranth_core::engine {

namespace {

// Comparing with std::errc goes through the code's category, so different native numbers for one
// cause match the same line. Unlisted codes get the same general text as an error without a code.
// The views returned refer to constants and never dangle.
std::string_view korean_cause(const util::Error& error) {
  if (!error.os_code()) return "파일을 쓰지 못했습니다";
  const std::error_code& code = *error.os_code();
  if (code == std::errc::no_space_on_device) return no_room_cause;
  if (code == std::errc::permission_denied || code == std::errc::operation_not_permitted)
    return "접근 권한이 없습니다";
  if (code == std::errc::read_only_file_system) return "읽기 전용 저장소라 쓸 수 없습니다";
  if (code == std::errc::io_error) return "디스크 입출력 오류가 났습니다";
  return "파일을 쓰지 못했습니다";
}

}  // namespace

std::string disk_failure_text(const util::Error& error) {
  // Only the system's code gives words free of local paths.
  if (!error.os_code()) return std::string(korean_cause(error));
  // A denied write on Linux gives "접근 권한이 없습니다 (Permission denied)".
  return fmt::format("{} ({})", korean_cause(error), error.os_code()->message());
}

std::string state_write_failure_text(std::string_view file_name, const util::Error& error) {
  return fmt::format("{} 저장 실패: {}", file_name, disk_failure_text(error));
}

std::string state_reset_text(std::string_view file_name, const std::optional<std::filesystem::path>& kept_at) {
  if (!kept_at) {
    return fmt::format("{} 파일을 읽을 수 없어 비운 채로 시작했습니다. 이전 내용은 옮겨 두지 못했습니다.", file_name);
  }
  return fmt::format("{} 파일을 읽을 수 없어 비운 채로 시작했습니다. 이전 내용은 {}에 보관했습니다.", file_name,
                     platform::path_text(*kept_at));
}

std::string refusal_text(std::string_view peer_name, const util::Error& refusal) {
  // The innermost text is the peer's own answer, whatever context was added on the way.
  const std::string_view words = util::cut_scalars(refusal.chain().back(), refusal_words_chars);
  // Chosen by the error's kind, never by searching the peer's words.
  if (refusal.kind() == util::ErrorKind::RefusedForRoom)
    return fmt::format("{}의 저장 공간이 부족합니다 ({})", peer_name, words);
  return fmt::format("{}에서 받지 않았습니다 ({})", peer_name, words);
}

// Opens with the same constant as a full-disk error, so both are recognised by one prefix.
std::string no_room_text(std::uint64_t needed, std::uint64_t available) {
  return fmt::format("{} ({}바이트가 필요하지만 {}바이트만 남아 있습니다)", no_room_cause, needed, available);
}

}  // namespace velmoranth_core::engine
