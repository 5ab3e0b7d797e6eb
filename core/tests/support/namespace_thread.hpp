#pragma once

// Code runs inside a network namespace on a thread that entered it; threads and sockets that thread makes
// stay there, so a runtime built inside serves that namespace for its whole life.

#include <fcntl.h>
#include <sched.h>
#include <unistd.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <thread>
#include <type_traits>
#include <utility>

namespace velmoranth_test {

// Runs `body` on a thread inside the network namespace `name` (made with "ip netns add") and gives its
// result.
template <typename Body>
auto run_in_namespace(const std::string& name, Body body) -> std::invoke_result_t<Body&> {
  std::optional<std::invoke_result_t<Body&>> result;
  std::thread worker([&] {
    const int fd = ::open(("/var/run/netns/" + name).c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0 || ::setns(fd, CLONE_NEWNET) != 0) std::abort();
    ::close(fd);
    result.emplace(body());
  });
  worker.join();
  return std::move(*result);
}

}  // namespace velmoranth_test
