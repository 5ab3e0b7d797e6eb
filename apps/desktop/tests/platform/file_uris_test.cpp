/*
 * Checks the two clipboard list formats for copied files, and the percent-encoding of paths that
 * both share. Expected strings are spelled out byte by byte in each direction first, then lists
 * are written and read back, so an error made alike by writer and reader still shows in the
 * literal cases.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "platform/file_uris.hpp"

using namespace velmoranth_desktop_lib::platform;
using std::filesystem::path;

namespace {

TEST(FileUris, PathsArePercentEncoded) {
  EXPECT_EQ(file_uri("/home/u/My file #1 %.txt"), "file:///home/u/My%20file%20%231%20%25.txt");
  // The three bytes of the Korean letter are escaped one by one, with capital hex digits, while -
  // _ ~ stay as they are.
  EXPECT_EQ(file_uri("/tmp/\xED\x95\x9C-a_b~c"), "file:///tmp/%ED%95%9C-a_b~c");
  // The URI list ends each entry with CRLF, the last one too; the GNOME form puts a line feed only
  // between lines.
  EXPECT_EQ(uri_list({"/a b", "/c"}), "file:///a%20b\r\nfile:///c\r\n");
  EXPECT_EQ(gnome_copied_files({"/a b", "/c"}), "copy\nfile:///a%20b\nfile:///c");
}

TEST(FileUris, OnlyLocalFileUrisNamePaths) {
  struct Case {
    const char* uri;
    std::optional<path> expected;
  };
  const std::vector<Case> cases = {
      {"file:///tmp/a%20b", path("/tmp/a b")},
      {"file://localhost/tmp/a", path("/tmp/a")},
      {"FILE://LocalHost/tmp/a", path("/tmp/a")},
      {"file:/tmp/a", path("/tmp/a")},
      {"file:///tmp/%ed%95%9c", path("/tmp/\xED\x95\x9C")},
      {"file:///tmp/%FF", path("/tmp/\xFF")},  // paths are bytes, not necessarily UTF-8
      {"file:///tmp/a?query#part", path("/tmp/a")},
      {"file://otherhost/tmp/a", std::nullopt},
      {"http://localhost/tmp/a", std::nullopt},
      {"file://localhost", std::nullopt},
      {"file:tmp/a", std::nullopt},
      {"file:///tmp/a%2", std::nullopt},
      {"file:///tmp/a%zz", std::nullopt},
      {"file:///tmp/a%00b", std::nullopt},
  };
  // The URI is streamed into the failure message because the cases share one line.
  for (const auto& c : cases) EXPECT_EQ(path_from_file_uri(c.uri), c.expected) << c.uri;
}

TEST(FileUris, ListsSkipCommentsAndForeignUris) {
  EXPECT_EQ(paths_from_uri_list("# copied\r\nfile:///a%20b\r\nhttp://x/y\r\n\r\nfile:///c"),
            (std::vector<path>{"/a b", "/c"}));
  // Bare line feeds separate entries as well as CRLF does.
  EXPECT_EQ(paths_from_uri_list("file:///a\nfile:///b\n"), (std::vector<path>{"/a", "/b"}));
  EXPECT_EQ(paths_from_gnome_copied_files("copy\nfile:///a\nfile:///b"), (std::vector<path>{"/a", "/b"}));
  EXPECT_EQ(paths_from_gnome_copied_files("cut\nfile:///a"), (std::vector<path>{"/a"}));
  EXPECT_EQ(paths_from_gnome_copied_files("copy"), std::vector<path>{});
  // Written by us and read back, every byte of a path survives.
  const std::vector<path> odd = {"/t/a b%20#?&\xC3\xA9\xFF", "/t/\n"};
  // The literal %20 must have its percent sign escaped, or it would come back as a space, and the
  // raw line feed must be escaped, or it would split one path into two entries.
  EXPECT_EQ(paths_from_uri_list(uri_list(odd)), odd);
  EXPECT_EQ(paths_from_gnome_copied_files(gnome_copied_files(odd)), odd);
}

}  // namespace
