#pragma once

// One network namespace for one test, removed when the test ends (also after a failure), holding a veth
// pair whose two ends both stay inside it: "za" with fe80::1 and "zb" with fe80::2, link-local addresses
// without duplicate detection so that they are usable at once. Names carry the process id.

#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <string>
#include <type_traits>
#include <utility>

#include "support/namespace_thread.hpp"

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
    return run_in_namespace(name_, std::move(body));
  }

  std::string first_link;
  std::string second_link;

 private:
  static bool run(const std::string& command) { return std::system(command.c_str()) == 0; }

  std::string name_;
  bool ok_ = false;
};

}  // namespace velmoranth_test
