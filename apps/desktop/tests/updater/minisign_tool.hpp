#pragma once

// Key pairs and signatures made by the minisign program itself, so that the verifier is checked against the
// tool releases are signed with.

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "support/file_bytes.hpp"
#include "util/base64.hpp"

namespace velmoranth_test {

// Runs the program with its output thrown away; its exit code, or -1 when it could not run.
inline int run_quietly(std::vector<std::string> arguments) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  std::vector<char*> argv;
  for (auto& argument : arguments) argv.push_back(argument.data());
  argv.push_back(nullptr);
  pid_t pid = -1;
  const int spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) return -1;
  int status = 0;
  if (::waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

class MinisignKeyPair {
 public:
  // A new key pair without a password, kept in `folder` as "<name>.pub" and "<name>.key".
  MinisignKeyPair(const std::filesystem::path& folder, const std::string& name)
      : public_key_(folder / (name + ".pub")), secret_key_(folder / (name + ".key")) {
    created_ =
        run_quietly({"minisign", "-G", "-W", "-p", public_key_.string(), "-s", secret_key_.string()}) == 0;
  }

  bool created() const { return created_; }
  // As the build carries it: standard base64 of the public-key file.
  std::string pubkey_base64() const {
    return velmoranth_core::util::base64_encode(read_file_bytes(public_key_));
  }

  // The feed's signature text for `bytes`: base64 of the signature file; pre-hashed unless `legacy`. Empty
  // when minisign failed.
  std::string sign(std::string_view bytes, bool legacy = false,
                   const std::string& trusted_comment = "release") const {
    const std::filesystem::path folder = secret_key_.parent_path();
    const std::filesystem::path file = folder / "package-to-sign";
    const std::filesystem::path signature = folder / "package-to-sign.minisig";
    write_file_bytes(file, bytes);
    std::vector<std::string> command = {"minisign", "-S",           "-s", secret_key_.string(),
                                        "-m",       file.string(),  "-x", signature.string(),
                                        "-t",       trusted_comment};
    if (legacy) command.push_back("-l");
    if (run_quietly(command) != 0) return {};
    return velmoranth_core::util::base64_encode(read_file_bytes(signature));
  }

 private:
  std::filesystem::path public_key_;
  std::filesystem::path secret_key_;
  bool created_ = false;
};

// Line `index` (from 0) of a minisign file given in base64, without its line end.
inline std::string minisign_line(std::string_view base64_file, std::size_t index) {
  const auto bytes = velmoranth_core::util::base64_decode(base64_file);
  const std::string text = bytes.ok() ? std::string(bytes->begin(), bytes->end()) : std::string();
  std::size_t start = 0;
  for (std::size_t i = 0; i < index && start != std::string::npos; ++i) {
    start = text.find('\n', start);
    if (start != std::string::npos) ++start;
  }
  if (start == std::string::npos) return {};
  return text.substr(start, text.find('\n', start) - start);
}

// The same file with line `index` replaced, in base64 again.
inline std::string with_minisign_line(std::string_view base64_file, std::size_t index,
                                      const std::string& line) {
  const auto bytes = velmoranth_core::util::base64_decode(base64_file);
  std::string text = bytes.ok() ? std::string(bytes->begin(), bytes->end()) : std::string();
  std::size_t start = 0;
  for (std::size_t i = 0; i < index; ++i) start = text.find('\n', start) + 1;
  text.replace(start, text.find('\n', start) - start, line);
  return velmoranth_core::util::base64_encode(text);
}

}  // namespace velmoranth_test
