/*
 * Starts real child processes and checks that program_file_name gives the program behind a process
 * id, or nothing when the id is no live process or belongs to another user. Running ties a child
 * to a scope: the constructor spawns it, the destructor kills and reaps it. The last test takes
 * one of two paths, because only a root run can switch a child to another user.
 */
#include <grp.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "apps/linux/process_program.hpp"
#include "support/scratch_folder.hpp"

extern char** environ;

namespace {

namespace vm = velmoranth_core;
using vm::apps::linux_process::program_file_name;

// A program started from `path`; killed and reaped at the end.
class Running {
 public:
  // The default argument keeps /bin/sleep alive for 600 seconds, far longer than a test needs;
  // /bin/true ignores it.
  explicit Running(const std::filesystem::path& path, const char* argument = "600") {
    const std::string program = path.string();
    char* argv[] = {const_cast<char*>(program.c_str()), const_cast<char*>(argument), nullptr};
    if (::posix_spawn(&pid_, program.c_str(), nullptr, nullptr, argv, environ) != 0) pid_ = -1;
  }
  // A copy would kill and reap the same id a second time, when the system may already have given
  // it to another process.
  Running(const Running&) = delete;
  Running& operator=(const Running&) = delete;
  ~Running() {
    // After a failed spawn the id is -1, and kill with -1 would signal every process the caller
    // may signal.
    if (pid_ <= 0) return;
    ::kill(pid_, SIGKILL);
    reap();
  }
  pid_t pid() const { return pid_; }
  // A killed child stays a zombie that still holds its id until its parent waits for it.
  void reap() {
    int status = 0;
    ::waitpid(pid_, &status, 0);
  }

 private:
  pid_t pid_ = -1;
};

TEST(ProcessProgram, FileNameOfTheRunningProgramAlsoAfterItsFileIsGoneAndInvalidBytesReplaced) {
  velmoranth_test::ScratchFolder folder;
  const std::filesystem::path copy = folder.path() /
                                     "sle\xFF"
                                     "ep";
  std::filesystem::copy_file("/bin/sleep", copy);
  Running sleeper(copy);
  ASSERT_GT(sleeper.pid(), 0);
  EXPECT_EQ(program_file_name(sleeper.pid()),
            "sle\xEF\xBF\xBD"
            "ep");
  // Once the file is unlinked, Linux adds " (deleted)" to the target of the process's exe link in
  // /proc; the name must not show it.
  std::filesystem::remove(copy);
  EXPECT_EQ(program_file_name(sleeper.pid()),
            "sle\xEF\xBF\xBD"
            "ep");
}

TEST(ProcessProgram, NothingForAProcessThatIsGoneOrNoProcess) {
  // The id outlives the inner scope, whose end kills and reaps the child, so the id then names no
  // process.
  pid_t ended = -1;
  {
    Running quick("/bin/true");
    ASSERT_GT(quick.pid(), 0);
    ended = quick.pid();
  }
  EXPECT_EQ(program_file_name(ended), std::nullopt);
  EXPECT_EQ(program_file_name(0), std::nullopt);
  EXPECT_EQ(program_file_name(-1), std::nullopt);
}

TEST(ProcessProgram, NothingForAnotherUsersProcess) {
  if (::geteuid() != 0) {
    // The first process belongs to the system, never to a test's user.
    EXPECT_EQ(program_file_name(1), std::nullopt);
    return;
  }
  Running sleeper("/bin/sleep");
  ASSERT_GT(sleeper.pid(), 0);
  // Root can read the name, so an empty answer in the child below comes from the change of user.
  ASSERT_EQ(program_file_name(sleeper.pid()), "sleep");
  // This test program has no other thread, so the child may go on after fork.
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  // The child answers only through its exit code, and _exit keeps it from running the test
  // program's exit handlers.
  if (child == 0) {
    // The groups must change before the user: once the process is no longer root it may not change
    // them.
    const gid_t nobody = 65534;
    if (::setgroups(0, nullptr) != 0 || ::setresgid(nobody, nobody, nobody) != 0 ||
        ::setresuid(nobody, nobody, nobody) != 0) {
      ::_exit(2);
    }
    ::_exit(program_file_name(sleeper.pid()) ? 1 : 0);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "1: the other user's program was reported; 2: could not become nobody";
}

}  // namespace
