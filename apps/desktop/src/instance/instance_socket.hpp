#pragma once

#include <chrono>
#include <filesystem>

#include "instance/handover_record.hpp"
#include "platform/linux/file_descriptor.hpp"
#include "util/result.hpp"

namespace velmoranth_desktop_lib::instance {

using SteadyTime = std::chrono::steady_clock::time_point;

// A listening Unix stream socket at `path` (in a private folder), made by the process that holds the
// instance lock: a socket file left by an earlier instance is replaced. Non-blocking, not inherited.
velmoranth_core::util::Result<velmoranth_core::platform::posix::FileDescriptor> listen_instance_socket(
    const std::filesystem::path& path);

// Hands the record to the instance listening at `path` and waits for its acknowledgement, all before the
// deadline. An error also when nobody listens there (yet); the caller decides whether to try again.
velmoranth_core::util::Status hand_over(const std::filesystem::path& path, const Handover& handover,
                                        SteadyTime deadline);

}  // namespace velmoranth_desktop_lib::instance
