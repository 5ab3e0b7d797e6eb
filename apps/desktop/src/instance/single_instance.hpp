#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <variant>

#include "instance/handover_record.hpp"
#include "instance/instance_lock.hpp"
#include "instance/instance_socket.hpp"
#include "util/result.hpp"

namespace velmoranth_desktop_lib::instance {

// How long a later launch tries to reach the running instance.
inline constexpr std::chrono::seconds handover_time{5};

struct InstancePaths {
  // "instance.lock" in the application data folder.
  std::filesystem::path lock_file;
  std::filesystem::path socket_folder;
  std::filesystem::path socket_file;
};

InstancePaths instance_paths(const std::filesystem::path& data_folder,
                             const std::filesystem::path& socket_folder);

// This process is the running instance: it holds the lock for its whole life and, unless that failed
// (`socket_error` says why: later launches then cannot reach it), a listening socket.
struct FirstInstance {
  InstanceLock lock;
  std::optional<velmoranth_core::platform::posix::FileDescriptor> socket;
  std::optional<velmoranth_core::util::Error> socket_error;
};

// Another process is the running instance and has acknowledged the hand-over.
struct HandedOver {};

using Claim = std::variant<FirstInstance, HandedOver>;

// Takes the instance lock, or hands the record over to the process holding it. While the holder is not
// listening yet (it is starting) or has just ended, both are tried again until the deadline. Errors: the
// lock file cannot be opened or locked, or no hand-over succeeded in time (with the last reason).
velmoranth_core::util::Result<Claim> claim_instance(const InstancePaths& paths, const Handover& handover,
                                                    SteadyTime deadline);

}  // namespace velmoranth_desktop_lib::instance
