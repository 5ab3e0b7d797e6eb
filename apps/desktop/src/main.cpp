#include "run.hpp"

int main(int argc, char** argv) {
  // The embedded front end is not part of the program yet: every page request is answered "not found".
  velmoranth_desktop_lib::run(
      argc, argv,
      {[](std::string_view) -> std::optional<velmoranth_desktop_lib::AppPage> { return std::nullopt; }});
}
