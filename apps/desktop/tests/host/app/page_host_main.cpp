// The program with a test page in place of the embedded front end: the "app" scheme serves the files of
// the folder VELMORANTH_TEST_PAGES, and a request for /report/<text> writes <text> as a line to descriptor
// 3, which the test reads. With VELMORANTH_TEST_START_GATE set, the start stops once the instance is
// claimed, says "claimed" on descriptor 3 and goes on when the test has made that file: a start as slow as
// the test wants. With VELMORANTH_TEST_DIALOG_GRABS set, it grabs its file dialogs on request
// (dialog_grabs.cpp). Everything else is the real program.

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>

#include "run.hpp"

namespace {

std::string content_type(const std::filesystem::path& path) {
  const std::string extension = path.extension().string();
  if (extension == ".html") return "text/html";
  if (extension == ".js") return "text/javascript";
  if (extension == ".css") return "text/css";
  if (extension == ".png") return "image/png";
  return "application/octet-stream";
}

void report(std::string_view text) {
  const std::string line = std::string(text) + "\n";
  (void)::write(3, line.data(), line.size());
}

void wait_for_gate() {
  const char* gate = std::getenv("VELMORANTH_TEST_START_GATE");
  if (gate == nullptr) return;
  report("claimed");
  while (!std::filesystem::exists(gate)) std::this_thread::sleep_for(std::chrono::milliseconds(20));
}

}  // namespace

int main(int argc, char** argv) {
  const char* pages = std::getenv("VELMORANTH_TEST_PAGES");
  const std::filesystem::path folder = pages != nullptr ? pages : "";
  velmoranth_desktop_lib::RunOptions options;
  options.pages = [folder](std::string_view path) -> std::optional<velmoranth_desktop_lib::AppPage> {
    if (path.starts_with("/report/")) {
      report(path.substr(8));
      return velmoranth_desktop_lib::AppPage{"text/plain", ""};
    }
    if (path.find("..") != std::string_view::npos || path.size() < 2) return std::nullopt;
    std::ifstream file(folder / std::filesystem::path(path.substr(1)), std::ios::binary);
    if (!file) return std::nullopt;
    std::stringstream bytes;
    bytes << file.rdbuf();
    return velmoranth_desktop_lib::AppPage{content_type(path), bytes.str()};
  };
  options.after_claim = wait_for_gate;
  velmoranth_desktop_lib::run(argc, argv, std::move(options));
}
