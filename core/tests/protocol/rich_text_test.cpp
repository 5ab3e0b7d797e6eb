/*
 * Checks the rich-text side file from both ends: what save_rich_text puts on disk, and what
 * load_rich_text and decode_rich_text accept or refuse. Tests that touch the disk work in a
 * ScratchFolder of their own and build the expected path as the entry id plus ".rich.json", so a
 * change to that naming breaks them. The decoder tests pass JSON text straight in and compare
 * whole error texts, so wording and column numbers are part of what is fixed here.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "protocol/rich_text.hpp"
#include "support/file_bytes.hpp"
#include "support/scratch_folder.hpp"

using namespace velmoranth_core;
using namespace velmoranth_core::protocol;
using velmoranth_test::read_file_bytes;
using velmoranth_test::write_file_bytes;

namespace {

constexpr std::string_view entry_id = "3b241101-e2bb-4255-8caf-4136c566a962";

}  // namespace

TEST(RichText, SideFileHoldsAnEmptyTextAndOnlyTheFormsPresent) {
  const std::pair<RichText, std::string_view> cases[] = {
      {{.text = "plain", .html = "<p>\"x\"</p>", .rtf = {}}, R"({"text":"","html":"<p>\"x\"</p>"})"},
      {{.text = "plain", .html = {}, .rtf = "{\\rtf1}"}, R"({"text":"","rtf":"{\\rtf1}"})"},
      {{.text = "", .html = "<i>é</i>\n", .rtf = "{\\rtf1}"},
       R"({"text":"","html":"<i>é</i>\n","rtf":"{\\rtf1}"})"},
  };
  for (const auto& [copy, json] : cases) {
    const velmoranth_test::ScratchFolder media;
    const auto saved = save_rich_text(media.path(), entry_id, copy);
    // An assertion that stops the test, because the lines below dereference the returned path.
    ASSERT_TRUE(saved.has_value());
    const auto file = media.path() / (std::string(entry_id) + ".rich.json");
    EXPECT_EQ(*saved, file.string());
    // Compared byte for byte, so member order, the lack of a trailing newline and the escaping all
    // count: a line break is stored as \n, while é stays as plain UTF-8.
    EXPECT_EQ(read_file_bytes(file), json);

    const auto loaded = load_rich_text(*saved);
    ASSERT_TRUE(loaded.ok()) << loaded.error().full();
    // The plain text does not survive the trip: "plain" goes in and "" comes back, since the side
    // file carries only the html and rtf forms.
    EXPECT_TRUE(*loaded == (RichText{.text = "", .html = copy.html, .rtf = copy.rtf}));
  }
}

TEST(RichText, SavingReplacesAnEarlierFileAndKeepsItOwnerOnly) {
  const velmoranth_test::ScratchFolder media;
  const auto file = media.path() / (std::string(entry_id) + ".rich.json");
  // Far longer than the JSON that replaces it, so a save that wrote over the start without cutting
  // the rest would leave a tail of x behind and fail the comparison.
  write_file_bytes(file, std::string(4096, 'x'));
  ASSERT_EQ(::chmod(file.c_str(), 0644), 0);

  ASSERT_TRUE(save_rich_text(media.path(), entry_id, {.text = "", .html = "<b>", .rtf = {}}).has_value());
  EXPECT_EQ(read_file_bytes(file), R"({"text":"","html":"<b>"})");
  struct stat info {};
  ASSERT_EQ(::stat(file.c_str(), &info), 0);
  // The mask drops the file type bits that st_mode also carries. The file was 0644 before the
  // save, so the old mode must not carry over.
  EXPECT_EQ(info.st_mode & 0777, 0600u);

  // The same mode check where no file existed before, which covers creation apart from
  // replacement.
  const auto fresh = media.path() / "d1d7a7a4-75c3-4d4f-9c8e-1f6b3c7d2e10.rich.json";
  ASSERT_TRUE(save_rich_text(media.path(), "d1d7a7a4-75c3-4d4f-9c8e-1f6b3c7d2e10",
                             {.text = "", .html = {}, .rtf = "r"})
                  .has_value());
  ASSERT_EQ(::stat(fresh.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
}

TEST(RichText, SavingGivesNothingWhenTheFileCannotBeMadeThere) {
  const velmoranth_test::ScratchFolder media;
  const RichText copy{.text = "", .html = "<b>", .rtf = {}};
  EXPECT_FALSE(save_rich_text(media.path() / "missing-folder", entry_id, copy).has_value());
  // An id that is not a UUID text would name a file outside the folder, or not one at all.
  for (const std::string_view id : {"../3b241101-e2bb-4255-8caf-4136c566a962", "x", ""}) {
    EXPECT_FALSE(save_rich_text(media.path(), id, copy).has_value()) << id;
  }
  // Also shows that the missing folder was not created by the first attempt and that the refused
  // ids left no partial file here.
  EXPECT_TRUE(std::filesystem::is_empty(media.path()));
}

TEST(RichText, ReadsEveryAcceptedFileForm) {
  // Shows that a non-empty text is kept on reading although saving writes it empty, that null
  // counts as an absent form, that members may come in another order, that unknown members may
  // repeat, and that whitespace around the object is allowed.
  const std::pair<std::string_view, RichText> cases[] = {
      {R"({"text":"kept","html":"<b>"})", {.text = "kept", .html = "<b>", .rtf = {}}},
      {R"({"text":"","html":null,"rtf":"r"})", {.text = "", .html = {}, .rtf = "r"}},
      {R"({"rtf":"r","text":"","extra":[{"deep":[null]}],"extra":1})", {.text = "", .html = {}, .rtf = "r"}},
      {"\n {\"text\":\"\"}\r\n", {.text = "", .html = {}, .rtf = {}}},
  };
  for (const auto& [json, expected] : cases) {
    const auto decoded = decode_rich_text(json);
    ASSERT_TRUE(decoded.ok()) << json << ": " << decoded.error().full();
    EXPECT_TRUE(*decoded == expected) << json;
  }
}

TEST(RichText, RefusesMalformedFilesWithPositionedTexts) {
  // Columns count from 1 and point at the last character read. In the second case the repeated key
  // "html" spans columns 23 to 28, so the error names 28, before its value is looked at. A missing
  // field is noticed only at the closing brace, column 14 in the first case.
  const std::pair<std::string_view, std::string_view> cases[] = {
      {R"({"html":"<b>"})", "missing field `text` at line 1 column 14"},
      {R"({"text":"","html":"a","html":"b"})", "duplicate field `html` at line 1 column 28"},
      {R"({"text":""}x)", "trailing characters at line 1 column 12"},
      {R"({"text":null})", "invalid type: null, expected a string at line 1 column 12"},
      {R"({"text":"","rtf":5})", "invalid type: integer `5`, expected a string or null at line 1 column 18"},
      {R"(["",null,null])", "invalid type: array, expected struct RichText at line 1 column 14"},
  };
  for (const auto& [json, text] : cases) {
    const auto decoded = decode_rich_text(json);
    ASSERT_FALSE(decoded.ok()) << json;
    EXPECT_EQ(decoded.error().full(), text) << json;
  }
}

TEST(RichText, LoadingReportsAMissingFileAsAnInputOutputError) {
  const velmoranth_test::ScratchFolder media;
  const auto missing = load_rich_text(media.path() / "gone.rich.json");
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().kind(), util::ErrorKind::NotFound);
  EXPECT_TRUE(missing.error().is_io());

  const auto file = media.path() / "bad.rich.json";
  // Content that can be read but not decoded gives the decoder's own text unchanged, with no path
  // added to it.
  write_file_bytes(file, R"({"text":"","html":"a","html":"b"})");
  const auto malformed = load_rich_text(file);
  ASSERT_FALSE(malformed.ok());
  EXPECT_EQ(malformed.error().full(), "duplicate field `html` at line 1 column 28");
}
