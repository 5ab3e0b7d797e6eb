#pragma once

// A bridge program run by a test: its standard input a pipe the test writes requests into, its output lines
// collected by a thread, so that a test waits for the answer or event it expects. The real-time limits only
// keep a broken test from hanging.

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "support/hang_limit.hpp"

extern char** environ;

namespace velmoranth_test {

class BridgeProcess {
 public:
  explicit BridgeProcess(std::vector<std::string> arguments) {
    int input[2];
    int output[2];
    if (pipe2(input, O_CLOEXEC) != 0 || pipe2(output, O_CLOEXEC) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, input[0], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, output[1], STDOUT_FILENO);
    std::vector<char*> argv;
    for (auto& argument : arguments) argv.push_back(argument.data());
    argv.push_back(nullptr);
    const int spawned = posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(input[0]);
    ::close(output[1]);
    input_ = input[1];
    if (spawned != 0) {
      pid_ = -1;
      ::close(output[0]);
      return;
    }
    reader_ = std::thread([this, fd = output[0]] { collect(fd); });
  }

  ~BridgeProcess() {
    close_input();
    if (pid_ > 0 && !exit_code_) {
      ::kill(pid_, SIGKILL);
      static_cast<void>(wait_exit());
    }
    if (reader_.joinable()) reader_.join();
  }
  BridgeProcess(const BridgeProcess&) = delete;
  BridgeProcess& operator=(const BridgeProcess&) = delete;

  bool started() const { return pid_ > 0; }
  pid_t pid() const { return pid_; }

  // Writes `text` and a newline.
  bool send_line(std::string_view text) {
    std::string line(text);
    line += '\n';
    std::string_view rest = line;
    while (!rest.empty()) {
      const ssize_t wrote = ::write(input_, rest.data(), rest.size());
      if (wrote <= 0) return false;
      rest.remove_prefix(static_cast<std::size_t>(wrote));
    }
    return true;
  }

  void close_input() {
    if (input_ >= 0) ::close(input_);
    input_ = -1;
  }

  // The first output line, from the `from`th on, for which `wanted` holds; its index is put in `at`.
  std::optional<std::string> wait_for(const std::function<bool(const std::string&)>& wanted,
                                      std::size_t from = 0, std::size_t* at = nullptr,
                                      std::chrono::milliseconds limit = velmoranth_test::hang_limit) {
    std::unique_lock lock(mutex_);
    std::optional<std::string> found;
    arrived_.wait_for(lock, limit, [&] {
      for (std::size_t index = from; index < lines_.size(); ++index) {
        if (!wanted(lines_[index])) continue;
        found = lines_[index];
        if (at) *at = index;
        return true;
      }
      return ended_;
    });
    return found;
  }

  // The answer line of request `id_json`.
  std::optional<std::string> answer(std::string_view id_json) {
    const std::string prefix = "{\"id\":" + std::string(id_json) + ",";
    return wait_for([&](const std::string& line) { return line.starts_with(prefix); });
  }

  std::vector<std::string> lines() const {
    std::lock_guard lock(mutex_);
    return lines_;
  }

  // The exit code once the program has ended on its own within the limit; nothing otherwise.
  std::optional<int> wait_exit(std::chrono::milliseconds limit = velmoranth_test::hang_limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!exit_code_ && std::chrono::steady_clock::now() < deadline) {
      int status = 0;
      const pid_t ended = ::waitpid(pid_, &status, WNOHANG);
      if (ended == pid_) {
        exit_code_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return exit_code_;
  }

 private:
  void collect(int fd) {
    std::string pending;
    char buffer[65536];
    for (ssize_t got; (got = ::read(fd, buffer, sizeof buffer)) > 0;) {
      pending.append(buffer, static_cast<std::size_t>(got));
      std::lock_guard lock(mutex_);
      for (std::size_t newline; (newline = pending.find('\n')) != std::string::npos;) {
        lines_.push_back(pending.substr(0, newline));
        pending.erase(0, newline + 1);
      }
      arrived_.notify_all();
    }
    ::close(fd);
    std::lock_guard lock(mutex_);
    ended_ = true;
    arrived_.notify_all();
  }

  pid_t pid_ = -1;
  int input_ = -1;
  std::optional<int> exit_code_;
  std::thread reader_;
  mutable std::mutex mutex_;
  std::condition_variable arrived_;
  std::vector<std::string> lines_;
  bool ended_ = false;
};

}  // namespace velmoranth_test
