// The program with a test page in place of the embedded front end: the "app" scheme serves the files of
// the folder VELMORANTH_TEST_PAGES, and a request for /report/<text> writes <text> as a line to descriptor
// 3, which the test reads. Everything else is the real program.

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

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

}  // namespace

int main(int argc, char** argv) {
  const char* pages = std::getenv("VELMORANTH_TEST_PAGES");
  const std::filesystem::path folder = pages != nullptr ? pages : "";
  velmoranth_desktop_lib::run(
      argc, argv, {[folder](std::string_view path) -> std::optional<velmoranth_desktop_lib::AppPage> {
        if (path.starts_with("/report/")) {
          const std::string line = std::string(path.substr(8)) + "\n";
          (void)::write(3, line.data(), line.size());
          return velmoranth_desktop_lib::AppPage{"text/plain", ""};
        }
        if (path.find("..") != std::string_view::npos || path.size() < 2) return std::nullopt;
        std::ifstream file(folder / std::filesystem::path(path.substr(1)), std::ios::binary);
        if (!file) return std::nullopt;
        std::stringstream bytes;
        bytes << file.rdbuf();
        return velmoranth_desktop_lib::AppPage{content_type(path), bytes.str()};
      }});
}
