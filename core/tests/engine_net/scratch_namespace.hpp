#pragma once

// One network namespace for one test, removed when the test ends (also after a failure), holding a veth
// pair whose two ends both stay inside it: "za" with fe80::1 and "zb" with fe80::2, link-local addresses
// without duplicate detection so that they are usable at once. Names carry the process id. Code runs inside
// on a thread that entered it; threads and sockets that thread makes stay there.

#include <fcntl.h>
#include <sched.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <optional>
#include <string>
#include <thread>
#include <type_traits>
#include <utility>

namespace velmoranth_test {

class ScratchNamespace {
 public:
  static bool allowed() { return ::geteuid() == 0; }

  ScratchNamespace() {
    static std::atomic<int> made{0};
    const std::string tag = std::to_string(::getpid()) + "n" + std::to_string(made++);
    name_ = "vm20-" + tag;
    first_link = "za" + tag;
    second_link = "zb" + tag;
    const std::string in = "ip -n " + name_ + " ";
    ok_ = run("ip netns add " + name_) &&
          run(in + "link add " + first_link + " type veth peer name " + second_link) &&
          run(in + "link set lo up") && run(in + "link set " + first_link + " up") &&
          run(in + "link set " + second_link + " up") &&
          run(in + "addr add fe80::1/64 dev " + first_link + " nodad") &&
          run(in + "addr add fe80::2/64 dev " + second_link + " nodad");
  }
  ~ScratchNamespace() { run("ip netns del " + name_ + " 2>/dev/null"); }
  ScratchNamespace(const ScratchNamespace&) = delete;
  ScratchNamespace& operator=(const ScratchNamespace&) = delete;

  bool ok() const { return ok_; }

  // Runs `body` on a thread inside the namespace and gives its result.
  template <typename Body>
  auto run_inside(Body body) -> std::invoke_result_t<Body&> {
    std::optional<std::invoke_result_t<Body&>> result;
    std::thread worker([&] {
      const int fd = ::open(("/var/run/netns/" + name_).c_str(), O_RDONLY | O_CLOEXEC);
      if (fd < 0 || ::setns(fd, CLONE_NEWNET) != 0) std::abort();
      ::close(fd);
      result.emplace(body());
    });
    worker.join();
    return std::move(*result);
  }

  std::string first_link;
  std::string second_link;

 private:
  static bool run(const std::string& command) { return std::system(command.c_str()) == 0; }

  std::string name_;
  bool ok_ = false;
};

}  // namespace velmoranth_test
