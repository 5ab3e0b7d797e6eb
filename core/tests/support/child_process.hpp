#pragma once

// Runs part of a test in a forked child, for what must not touch the test program itself: entering
// namespaces of its own (a network, a host name), changing what the whole process sees.

#include <sched.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <functional>
#include <string>

namespace velmoranth_test {

// Exit codes a child's body returns besides 0 for success.
inline constexpr int child_skip = 77;          // nothing to test against here
inline constexpr int child_setup_failed = 78;  // the test's own setup did not work

// New namespaces of the given kinds (CLONE_NEWNET, CLONE_NEWUTS, ...) for the calling (child) process: made
// directly when it may, else inside a new user namespace in which it is root. False when neither is allowed
// (no root, no user namespaces).
inline bool enter_private_namespaces(int kinds) {
  if (unshare(kinds) == 0) return true;
  const uid_t uid = getuid();
  const gid_t gid = getgid();
  if (unshare(CLONE_NEWUSER | kinds) != 0) return false;
  std::ofstream("/proc/self/setgroups") << "deny";
  std::ofstream("/proc/self/uid_map") << "0 " << uid << " 1";
  std::ofstream("/proc/self/gid_map") << "0 " << gid << " 1";
  return true;
}

struct ChildOutcome {
  int exit_code = -1;  // -1 when the child did not exit normally
  std::string output;
};

// Runs `body` in a forked child; what it puts in `output` comes back with the code it returns.
inline ChildOutcome run_in_child(const std::function<int(std::string& output)>& body) {
  ChildOutcome outcome;
  int pipe_ends[2];
  if (pipe(pipe_ends) != 0) return outcome;
  const pid_t child = fork();
  if (child < 0) return outcome;
  if (child == 0) {
    close(pipe_ends[0]);
    std::string output;
    const int code = body(output);
    const bool written =
        write(pipe_ends[1], output.data(), output.size()) == static_cast<ssize_t>(output.size());
    _exit(written ? code : 1);
  }
  close(pipe_ends[1]);
  char buffer[512];
  for (ssize_t got; (got = read(pipe_ends[0], buffer, sizeof buffer)) > 0;)
    outcome.output.append(buffer, got);
  close(pipe_ends[0]);
  int status = 0;
  if (waitpid(child, &status, 0) == child && WIFEXITED(status)) outcome.exit_code = WEXITSTATUS(status);
  return outcome;
}

}  // namespace velmoranth_test
