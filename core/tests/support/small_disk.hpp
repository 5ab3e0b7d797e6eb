#pragma once

// A small file system of a test's own, for what happens when a disk is full: a tmpfs mounted in a mount
// namespace that only a forked child (run_in_child) enters, so nothing outside it sees the mount.

#include <sys/mount.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

#include "support/child_process.hpp"

namespace velmoranth_test {

// Why a test that needs a small disk skips when these fail.
inline constexpr const char* small_disk_unavailable =
    "no mount namespace with a tmpfs of its own here (needs root or user namespaces)";

// The calling child's own mount namespace, whose mounts reach no other namespace.
inline bool enter_private_mounts() {
  if (!enter_private_namespaces(CLONE_NEWNS)) return false;
  return ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
}

// A tmpfs of `bytes` over the folder `at`, which must exist.
inline bool mount_small_disk(const std::filesystem::path& at, std::uint64_t bytes) {
  const std::string options = "size=" + std::to_string(bytes) + ",mode=0700";
  return ::mount("tmpfs", at.c_str(), "tmpfs", 0, options.c_str()) == 0;
}

// Writes `file` until its file system has no room left.
inline void fill_disk(const std::filesystem::path& file) {
  std::ofstream out(file, std::ios::binary);
  const std::string block(4096, 'f');
  while (out.write(block.data(), static_cast<std::streamsize>(block.size())) && out.flush()) {
  }
}

}  // namespace velmoranth_test
