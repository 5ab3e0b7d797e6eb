#pragma once

// Two network namespaces joined by a veth pair (10.231.26.1/24 and 10.231.26.2/24, multicast on, and a
// default route into the pair so that the limited broadcast has somewhere to go: nothing leaves the pair),
// made for one test and removed when it ends, also after a failure. Names carry the process id.
//
// Code runs inside a namespace on a thread that entered it (run_in).

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

#include "support/namespace_thread.hpp"

extern char** environ;

namespace velmoranth_test {

class NamespacePair {
 public:
  static constexpr const char* first_address = "10.231.26.1";
  static constexpr const char* second_address = "10.231.26.2";

  // Whether this process may make namespaces at all.
  static bool allowed() { return ::geteuid() == 0; }

  NamespacePair() {
    static std::atomic<int> made{0};
    const std::string tag = std::to_string(::getpid()) + "n" + std::to_string(made++);
    first = "vm26a-" + tag;
    second = "vm26b-" + tag;
    first_link_ = "v26a" + tag;
    second_link_ = "v26b" + tag;
    ok_ = run("ip netns add " + first) && run("ip netns add " + second) &&
          run("ip link add " + first_link_ + " type veth peer name " + second_link_) &&
          run("ip link set " + first_link_ + " netns " + first) &&
          run("ip link set " + second_link_ + " netns " + second) &&
          set_up(first, first_link_, first_address) && set_up(second, second_link_, second_address);
  }
  ~NamespacePair() {
    run("ip netns del " + first + " 2>/dev/null");
    run("ip netns del " + second + " 2>/dev/null");
    run("ip link del " + first_link_ + " 2>/dev/null");
  }
  NamespacePair(const NamespacePair&) = delete;
  NamespacePair& operator=(const NamespacePair&) = delete;

  bool ok() const { return ok_; }

  // Runs `body` on a thread inside namespace `name` and gives its result.
  template <typename Body>
  auto run_in(const std::string& name, Body body) -> std::invoke_result_t<Body&> {
    return run_in_namespace(name, std::move(body));
  }

  std::string first;
  std::string second;

 private:
  static bool run(const std::string& command) { return std::system(command.c_str()) == 0; }

  static bool set_up(const std::string& name, const std::string& link, const std::string& address) {
    const std::string in = "ip -n " + name + " ";
    return run(in + "addr add " + address + "/24 dev " + link) && run(in + "link set lo up") &&
           run(in + "link set " + link + " up multicast on") && run(in + "route add default dev " + link);
  }

  std::string first_link_;
  std::string second_link_;
  bool ok_ = false;
};

// A test with a fresh pair of namespaces; skipped, saying why, when this process may not make them.
class NamespaceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!NamespacePair::allowed()) GTEST_SKIP() << "network namespace tests need root";
    pair.emplace();
    ASSERT_TRUE(pair->ok()) << "the ip command could not set up the namespaces";
  }

  std::optional<NamespacePair> pair;
};

// A child process whose standard output the test reads line by line; ended with SIGTERM when it goes.
class ChildProcess {
 public:
  explicit ChildProcess(std::vector<std::string> arguments) {
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, ends[1], STDOUT_FILENO);
    std::vector<char*> argv;
    for (auto& argument : arguments) argv.push_back(argument.data());
    argv.push_back(nullptr);
    if (posix_spawnp(&pid_, argv[0], &actions, nullptr, argv.data(), environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    ::close(ends[1]);
    output_ = ends[0];
  }
  ~ChildProcess() {
    if (pid_ > 0) {
      ::kill(pid_, SIGTERM);
      ::waitpid(pid_, nullptr, 0);
    }
    if (output_ >= 0) ::close(output_);
  }
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  // The next line it prints; nothing once it has ended or `limit` has passed.
  std::optional<std::string> line(std::chrono::milliseconds limit = std::chrono::seconds(20)) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
      if (const auto end = buffer_.find('\n'); end != std::string::npos) {
        std::string text = buffer_.substr(0, end);
        buffer_.erase(0, end + 1);
        return text;
      }
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) return std::nullopt;
      pollfd wanted{output_, POLLIN, 0};
      if (::poll(&wanted, 1, static_cast<int>(left.count())) != 1) return std::nullopt;
      char chunk[4096];
      const ssize_t got = ::read(output_, chunk, sizeof chunk);
      if (got <= 0) return std::nullopt;
      buffer_.append(chunk, static_cast<std::size_t>(got));
    }
  }

 private:
  pid_t pid_ = -1;
  int output_ = -1;
  std::string buffer_;
};

}  // namespace velmoranth_test
