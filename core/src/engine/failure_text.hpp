#pragma once

// The texts that tell a person why a file could not be written: the cause in Korean, then the system's own
// words, and never a local path, so that the same text can go to a peer.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "util/error.hpp"

namespace velmoranth_core::engine {

// How every text about a full disk begins, so that a sender can tell a refusal for lack of room apart.
inline constexpr std::string_view no_room_cause = "저장 공간이 부족합니다";

// "저장 공간이 부족합니다 (No space left on device)": the Korean cause for a full disk, missing rights, a
// read-only or a failing disk, a general one otherwise, then the system's text in brackets (none for an
// error without a system code).
std::string disk_failure_text(const util::Error& error);

// "config.json 저장 실패: " followed by disk_failure_text.
std::string state_write_failure_text(std::string_view file_name, const util::Error& error);

// A state file found unusable at start, emptied for this run: where its old content was kept, or that it
// could not be moved.
std::string state_reset_text(std::string_view file_name, const std::optional<std::filesystem::path>& kept_at);

// The longest part of a peer's own words that a refusal's text quotes, in characters.
inline constexpr std::size_t refusal_words_chars = 200;

// Why a peer refused an item (a Refused or RefusedForRoom error): the Korean cause naming the peer, then the
// peer's answer, its code and message (the error's innermost text), in brackets.
std::string refusal_text(std::string_view peer_name, const util::Error& refusal);

// The refusal of a file that the destination's free space cannot hold.
std::string no_room_text(std::uint64_t needed, std::uint64_t available);

}  // namespace velmoranth_core::engine
