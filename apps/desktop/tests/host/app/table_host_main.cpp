// The program serving the placeholder asset table as embedded, policy included, with one more module script
// on its page: the file VELMORANTH_TABLE_PROBE, served as /probe.js. A request for /report/<text> writes
// <text> as a line to descriptor 3, which the test reads.

#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "assets/asset_table.hpp"
#include "run.hpp"

int main(int argc, char** argv) {
  namespace assets = velmoranth_desktop_lib::assets;
  const char* probe_file = std::getenv("VELMORANTH_TABLE_PROBE");
  std::ifstream probe_in(probe_file != nullptr ? probe_file : "", std::ios::binary);
  std::stringstream probe;
  probe << probe_in.rdbuf();
  auto table = assets::table_pages(assets::placeholder_assets);
  velmoranth_desktop_lib::run(
      argc, argv,
      {[table, probe = probe.str()](std::string_view path) -> std::optional<velmoranth_desktop_lib::AppPage> {
        if (path.starts_with("/report/")) {
          const std::string line = std::string(path.substr(8)) + "\n";
          (void)::write(3, line.data(), line.size());
          return velmoranth_desktop_lib::AppPage{"text/plain", ""};
        }
        if (path == "/probe.js") return velmoranth_desktop_lib::AppPage{"text/javascript", probe};
        auto page = table(path);
        if (page && (path == "/index.html" || path == "/")) {
          const std::size_t head_end = page->bytes.find("</head>");
          page->bytes.insert(head_end, "<script type=\"module\" src=\"/probe.js\"></script>");
        }
        return page;
      }});
}
