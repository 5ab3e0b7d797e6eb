#pragma once

// The running file transfers as the user interface lists them, the user's cancellations, and the partial
// files that receptions hold.

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "engine/engine.hpp"
#include "engine/engine_state.hpp"

namespace velmoranth_core::engine {

// Transfers from this size on get a row and, towards a peer that resumes, a resume key.
inline constexpr std::uint64_t transfer_row_min_size = 524'288;

// Stores `record` under its id (replacing the row of that id) and removes the row `remove`, under the engine
// lock, then wakes the snapshot pusher.
void update_transfers(const Engine& engine, std::optional<TransferInfo> record,
                      std::optional<std::string> remove = std::nullopt);

// Stores `record` only while a row of its id still exists: a progress update that comes after the user
// cancelled (the row is gone) must not bring the row back. Wakes the snapshot pusher when it stored.
void refresh_transfer(const Engine& engine, const TransferInfo& record);

// Takes the row `id` out of the table; nothing when there is none.
std::optional<TransferInfo> remove_transfer(std::map<std::string, TransferInfo>& transfers, std::string_view id);

// Whether the user asked to cancel the transfer `id`; the request is consumed.
bool take_cancelled(const Engine& engine, std::string_view id);

// The user's cancellation of the transfer whose row is `id`: the row removed at once and the request
// recorded for its sender or receiver to find before its next chunk. Nothing for an id without a row.
void cancel_transfer(const Engine& engine, std::string_view id);

// Whether a running reception holds `path`.
bool is_partial_claimed(const Engine& engine, const std::filesystem::path& path);

// A partial file that one reception writes: claimed before the reception takes its offset and given back
// when the reception ends, so that two receptions never write one file.
class PartialClaim {
 public:
  // Nothing when another reception holds `path`.
  static std::optional<PartialClaim> take(const Engine& engine, std::filesystem::path path);
  PartialClaim(PartialClaim&& other) noexcept;
  PartialClaim& operator=(PartialClaim&&) = delete;
  PartialClaim(const PartialClaim&) = delete;
  ~PartialClaim();

  const std::filesystem::path& path() const { return path_; }

 private:
  PartialClaim(Engine engine, std::filesystem::path path) : engine_(std::move(engine)), path_(std::move(path)) {}

  std::optional<Engine> engine_;  // empty once moved from
  std::filesystem::path path_;
};

}  // namespace velmoranth_core::engine
