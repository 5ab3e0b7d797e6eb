#pragma once

// ZIP archives as two independent readers see them: Info-ZIP's `unzip -t` and python's zipfile (Debian's
// /usr/bin/python3, which also checks every entry's CRC).

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "util/json.hpp"
#include "util/result.hpp"

namespace velmoranth_test {

struct ZipEntryRead {
  std::string name;
  std::uint32_t flags = 0;
  std::uint32_t createVersion = 0;
  std::uint32_t createSystem = 0;
  std::uint32_t externalAttr = 0;
  std::uint32_t method = 0;
  std::vector<std::uint32_t> date;  // year, month, day, hour, minute, second
  std::uint64_t size = 0;
  std::uint64_t compressedSize = 0;
  std::uint64_t dataOffset = 0;  // where the entry's compressed bytes start in the file
};

// A shell word holding `text` as it is.
inline std::string shell_quoted(const std::string& text) {
  std::string quoted = "'";
  for (char c : text) {
    if (c == '\'') {
      quoted += "'\\''";
    } else {
      quoted += c;
    }
  }
  return quoted + "'";
}

// What the command printed on its standard output, and its exit status.
struct CommandRun {
  std::string output;
  int status = -1;
};

inline CommandRun run_command(const std::string& command) {
  CommandRun run;
  FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) return run;
  char buffer[4096];
  std::size_t got = 0;
  while ((got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) run.output.append(buffer, got);
  run.status = ::pclose(pipe);
  return run;
}

// Whether `unzip -t` reads every entry without an error.
inline bool unzip_tests_clean(const std::filesystem::path& archive) {
  return run_command("unzip -tqq " + shell_quoted(archive.string()) + " >/dev/null 2>&1").status == 0;
}

inline constexpr const char* zipfile_listing_script = R"(
import json, struct, sys, zipfile
with zipfile.ZipFile(sys.argv[1]) as archive:
    bad = archive.testzip()
    if bad is not None:
        print(json.dumps({"error": "bad entry " + bad}))
        sys.exit(0)
    entries = []
    with open(sys.argv[1], "rb") as raw:
        for info in archive.infolist():
            raw.seek(info.header_offset)
            header = raw.read(30)
            name_length, extra_length = struct.unpack("<HH", header[26:30])
            entries.append({"name": info.filename, "flags": info.flag_bits,
                            "createVersion": info.create_version, "createSystem": info.create_system,
                            "externalAttr": info.external_attr, "method": info.compress_type,
                            "date": list(info.date_time), "size": info.file_size,
                            "compressedSize": info.compress_size,
                            "dataOffset": info.header_offset + 30 + name_length + extra_length})
    print(json.dumps({"entries": entries}))
)";

inline std::uint64_t json_number(const velmoranth_core::util::json::Value& object, std::string_view key) {
  const auto value = object.find(key);
  return value ? std::stoull(value->text()) : 0;
}

// Every entry as python's zipfile lists it, in central-directory order, once it found every CRC right; the
// reader's complaint otherwise.
inline velmoranth_core::util::Result<std::vector<ZipEntryRead>> read_zip_with_python(
    const std::filesystem::path& archive) {
  namespace json = velmoranth_core::util::json;
  using velmoranth_core::util::Error;
  using velmoranth_core::util::ErrorKind;
  const CommandRun run = run_command("/usr/bin/python3 -c " + shell_quoted(zipfile_listing_script) + " " +
                                     shell_quoted(archive.string()) + " 2>&1");
  auto parsed = json::parse(run.output);
  if (run.status != 0 || !parsed) return Error(ErrorKind::InvalidData, "python zipfile: " + run.output);
  if (const auto error = parsed->find("error")) return Error(ErrorKind::InvalidData, error->text());
  std::vector<ZipEntryRead> entries;
  for (const auto& item : parsed->find("entries")->items()) {
    ZipEntryRead entry;
    entry.name = item.find("name")->text();
    entry.flags = static_cast<std::uint32_t>(json_number(item, "flags"));
    entry.createVersion = static_cast<std::uint32_t>(json_number(item, "createVersion"));
    entry.createSystem = static_cast<std::uint32_t>(json_number(item, "createSystem"));
    entry.externalAttr = static_cast<std::uint32_t>(json_number(item, "externalAttr"));
    entry.method = static_cast<std::uint32_t>(json_number(item, "method"));
    for (const auto& part : item.find("date")->items()) entry.date.push_back(std::stoul(part.text()));
    entry.size = json_number(item, "size");
    entry.compressedSize = json_number(item, "compressedSize");
    entry.dataOffset = json_number(item, "dataOffset");
    entries.push_back(std::move(entry));
  }
  return entries;
}

// The names alone, in archive order.
inline std::vector<std::string> entry_names(const std::vector<ZipEntryRead>& entries) {
  std::vector<std::string> names;
  for (const auto& entry : entries) names.push_back(entry.name);
  return names;
}

}  // namespace velmoranth_test
