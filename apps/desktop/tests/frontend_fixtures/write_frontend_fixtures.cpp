// Writes the front end's test fixtures into the folder given as the only argument (run by
// scripts/update-frontend-fixtures).

#include <filesystem>
#include <fstream>
#include <iostream>

#include "frontend_fixtures.hpp"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: write_frontend_fixtures <fixtures folder>\n";
    return 2;
  }
  const std::filesystem::path folder = argv[1];
  for (const auto& file : velmoranth_desktop_lib::frontend_fixtures::fixture_files()) {
    const auto path = folder / file.name;
    std::filesystem::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(file.bytes.data()), static_cast<std::streamsize>(file.bytes.size()));
    if (!out) {
      std::cerr << "cannot write " << path << "\n";
      return 1;
    }
  }
  return 0;
}
