#pragma once

#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <system_error>

namespace velmoranth_test {

// A fresh empty folder for one test, removed with everything in it when the test ends. It lives under
// VELMORANTH_TEST_TMP when ctest sets it, else under the system's temporary folder (also under Wine).
class ScratchFolder {
 public:
  ScratchFolder() {
    const char* root = std::getenv("VELMORANTH_TEST_TMP");
    const std::filesystem::path base =
        root != nullptr ? std::filesystem::path(root) : std::filesystem::temp_directory_path();
    std::random_device random;
    std::filesystem::create_directories(base);
    do {
      path_ = base / ("scratch-" + std::to_string(random()) + std::to_string(random()));
    } while (!std::filesystem::create_directory(path_));
  }
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;
  ~ScratchFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }

  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

}  // namespace velmoranth_test
