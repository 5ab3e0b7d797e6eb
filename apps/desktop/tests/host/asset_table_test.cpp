// The embedded asset table (the placeholder front end, packed at build time by embed_assets) and the
// generator's refusals.

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "assets/asset_table.hpp"
#include "config/content_policy.hpp"
#include "support/file_bytes.hpp"
#include "support/scratch_folder.hpp"
#include "util/base64.hpp"
#include "util/hex.hpp"

namespace fs = std::filesystem;
namespace assets = velmoranth_desktop_lib::assets;
using velmoranth_test::read_file_bytes;
using velmoranth_test::ScratchFolder;
using velmoranth_test::write_file_bytes;

namespace {

// An exit code of -1 means the command could not be started or did not end by itself, for example
// because a signal killed it.
struct ToolRun {
  int exit_code = -1;
  std::string output;
};

// Runs the text through the shell and joins standard error to the output, so a tool's refusal
// message can be searched along with the rest.
ToolRun run_command(const std::string& command) {
  ToolRun run;
  FILE* pipe = ::popen((command + " 2>&1").c_str(), "r");
  if (pipe == nullptr) return run;
  char buffer[512];
  // Reads until the end of the stream before closing, so the command can write all it has to say
  // and is not cut off by a closed pipe.
  for (std::size_t got; (got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) run.output.append(buffer, got);
  const int status = ::pclose(pipe);
  run.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return run;
}

// Single quotes keep the shell from splitting or expanding the path. The path itself must not
// contain one.
std::string quoted(const fs::path& path) { return "'" + path.string() + "'"; }

// The tool takes the table's name, the file to write and the folder to pack, in that order. Its
// exit code and messages come back to the test.
ToolRun embed(const fs::path& folder, const fs::path& output) {
  return run_command(std::string(VELMORANTH_EMBED_ASSETS) + " test_table " + quoted(output) + " " + quoted(folder));
}

// The policy hash source of a file, computed by coreutils rather than by the program's own digest.
std::string independent_hash_source(const fs::path& file) {
  // sha256sum prints 64 hex digits and then the file name, so only the first 64 characters are
  // decoded.
  const ToolRun sum = run_command("sha256sum " + quoted(file));
  EXPECT_EQ(sum.exit_code, 0) << sum.output;
  std::string digest;
  // Two digits make one byte, with at running from 0 to 62, which gives the 32 raw bytes of the
  // digest. The policy wants base64 of these bytes, not of the hex text.
  for (std::size_t at = 0; at + 1 < 64 && at + 1 < sum.output.size(); at += 2)
    digest += static_cast<char>(*velmoranth_core::util::hex_digit_value(sum.output[at]) * 16 +
                                *velmoranth_core::util::hex_digit_value(sum.output[at + 1]));
  return "'sha256-" + velmoranth_core::util::base64_encode(digest) + "'";
}

// The bytes of the global hash list in a generated table, its octal escapes decoded.
std::string generated_global_hashes(const fs::path& source) {
  // Relies on the form of the generated source: the list starts at global_hashes[], ends at the
  // next closing brace with semicolon, and writes its bytes as a backslash with three octal
  // digits.
  const std::string text = read_file_bytes(source);
  const std::size_t begin = text.find("global_hashes[]");
  const std::size_t end = text.find("};", begin);
  std::string bytes;
  // Each escape is four characters long, so the search resumes at + 4. For example \047 is 39, the
  // single quote that opens a hash source. After the last escape the search lands past the end or
  // finds nothing, and both stop the loop.
  for (std::size_t at = text.find("\\", begin); at < end; at = text.find("\\", at + 4))
    bytes += static_cast<char>(std::stoi(text.substr(at + 1, 3), nullptr, 8));
  return bytes;
}

// Ends with a space so that a hash source can be appended directly to the script-src list.
const std::string kPolicy = std::string(velmoranth_desktop_lib::config::page_content_policy) + "; script-src 'self' ";

}  // namespace

TEST(AssetTable, LooksUpExactKeysAndServesTheRootAsThePage) {
  const auto page = assets::asset_get(assets::placeholder_assets, "/index.html");
  ASSERT_TRUE(page);
  EXPECT_NE(page->find("<title>Velmoranth</title>"), std::string::npos);
  // The lookup neither folds case nor repairs slashes, and it does not know the root either.
  // Serving "/" as the page is added by table_pages, checked below.
  for (const char* missing : {"/INDEX.HTML", "index.html", "/index.html/", "/index.htm", "", "/"})
    EXPECT_FALSE(assets::asset_get(assets::placeholder_assets, missing)) << missing;

  const auto pages = assets::table_pages(assets::placeholder_assets);
  const auto root = pages("/");
  ASSERT_TRUE(root);
  EXPECT_EQ(root->bytes, *page);
  EXPECT_EQ(root->content_type, "text/html; charset=utf-8");
  EXPECT_FALSE(pages("/Assets/placeholder.js"));
}

TEST(AssetTable, EveryFileDecompressesToTheSourceAndThePageCarriesThePolicyFirstInItsHead) {
  const fs::path source = VELMORANTH_PLACEHOLDER_SOURCE;
  // These files must be served byte for byte as in the source tree. The page is not listed because
  // the generator adds the policy to it, so it is compared separately below.
  const struct {
    const char* key;
    fs::path file;
    const char* content_type;
  } files[] = {
      {"/assets/placeholder.js", source / "assets/placeholder.js", "text/javascript; charset=utf-8"},
      {"/assets/placeholder.css", source / "assets/placeholder.css", "text/css; charset=utf-8"},
      {"/assets/app-icon.png", VELMORANTH_APP_ICON, "image/png"},
  };
  const auto pages = assets::table_pages(assets::placeholder_assets);
  for (const auto& file : files) {
    const auto served = pages(file.key);
    ASSERT_TRUE(served) << file.key;
    EXPECT_EQ(served->bytes, read_file_bytes(file.file)) << file.key;
    EXPECT_EQ(served->content_type, file.content_type) << file.key;
  }
  // The three files above and index.html. A file packed by accident would raise the count.
  EXPECT_EQ(assets::placeholder_assets.entries.size(), 4u);

  const std::string hash = independent_hash_source(source / "assets/placeholder.js");
  const std::string meta = "<meta http-equiv=\"Content-Security-Policy\" content=\"" + kPolicy + hash + "\" />";
  std::string page = *assets::asset_get(assets::placeholder_assets, "/index.html");
  // Steps over the six characters of <head>, so the position is the first one inside the head. The
  // policy must stand there because a policy in a meta element does not govern what comes before
  // it.
  const std::size_t head = page.find("<head>") + 6;
  ASSERT_EQ(page.find("\n    " + meta), head);
  // Takes out the element with the line break and four spaces before it, hence 5 more characters.
  // What is left must be the source page, which proves that nothing else was changed.
  page.erase(head, meta.size() + 5);
  EXPECT_EQ(page, read_file_bytes(source / "index.html"));
}

TEST(AssetTable, TheGlobalHashIsTheModuleScriptsAndEveryPageGetsIt) {
  const std::string hash = independent_hash_source(fs::path(VELMORANTH_PLACEHOLDER_SOURCE) / "assets/placeholder.js");
  // The opening quote and sha256- are 8 characters, base64 of 32 bytes is 44, and the closing
  // quote is 1.
  ASSERT_EQ(hash.size(), 53u);
  ASSERT_EQ(assets::placeholder_assets.global_script_hashes.size(), 1u);
  EXPECT_EQ(assets::placeholder_assets.global_script_hashes[0], hash);
  EXPECT_EQ(assets::asset_page_hashes(assets::placeholder_assets, "/index.html"), std::vector<std::string_view>{hash});
  // The key is not in the table, yet the global hash is returned, so the result does not depend on
  // finding the page.
  EXPECT_EQ(assets::asset_page_hashes(assets::placeholder_assets, "/no-page.html"),
            std::vector<std::string_view>{hash});
}

TEST(EmbedAssets, TheHashFollowsEveryByteOfTheModuleScript) {
  ScratchFolder scratch;
  const fs::path folder = scratch.path() / "dist";
  fs::create_directories(folder / "assets");
  write_file_bytes(folder / "index.html",
                   "<!doctype html><html><head><script type=module src=\"./assets/a.js\"></script></head></html>");
  write_file_bytes(folder / "assets/a.js", "console.log(1);\n");
  ASSERT_EQ(embed(folder, scratch.path() / "one.cpp").exit_code, 0);
  // Changes one character and keeps the length, so a hash that ignored the content or looked only
  // at the size would stay the same.
  write_file_bytes(folder / "assets/a.js", "console.log(2);\n");
  ASSERT_EQ(embed(folder, scratch.path() / "two.cpp").exit_code, 0);

  // The script on disk now holds the second text, so only the second table can match it. The first
  // must differ from both.
  EXPECT_EQ(generated_global_hashes(scratch.path() / "two.cpp"), independent_hash_source(folder / "assets/a.js"));
  EXPECT_NE(generated_global_hashes(scratch.path() / "one.cpp"), generated_global_hashes(scratch.path() / "two.cpp"));
}

TEST(EmbedAssets, RefusesPagesItCannotProtectNamingTheFile) {
  // Each page breaks one condition: a single module script with a source that exists, no inline
  // code, a head to put the policy in, and no policy already there. Upper case tags and unquoted
  // attributes must be recognised too.
  const struct {
    const char* what;
    const char* html;
    const char* message;
  } cases[] = {
      {"inline script", "<head><script type=module src=/a.js></script><script>alert(1)</script></head>",
       "an inline script"},
      {"inline module", "<head><script type=\"module\">import '/a.js'</script></head>", "an inline script"},
      {"body beside a source", "<head><script type=module src=/a.js>alert(1)</script></head>", "an inline script"},
      {"no module", "<head><script src=/a.js></script></head>", "0 module scripts"},
      {"two modules", "<head><script type=module src=/a.js></script><SCRIPT TYPE=MODULE SRC=/a.js></SCRIPT></head>",
       "2 module scripts"},
      {"its own policy",
       "<head><meta http-equiv=Content-Security-Policy content=\"script-src *\"><script type=module "
       "src=/a.js></script></head>",
       "a policy of its own"},
      {"no head", "<script type=module src=/a.js></script>", "no <head>"},
      {"a missing module", "<head><script type=module src=/b.js></script></head>", "the module script is missing"},
  };
  for (const auto& test : cases) {
    // A new folder for each case, so an output file left by one case cannot be mistaken for that
    // of the next.
    ScratchFolder scratch;
    write_file_bytes(scratch.path() / "index.html", test.html);
    write_file_bytes(scratch.path() / "a.js", "export {};\n");
    const fs::path output = scratch.path() / "table.cpp";
    const ToolRun run = embed(scratch.path(), output);
    // Exactly 1 is the tool's own refusal. A crash gives -1 here, and a program the shell cannot
    // find gives 127.
    EXPECT_EQ(run.exit_code, 1) << test.what;
    EXPECT_NE(run.output.find(test.message), std::string::npos) << test.what << ": " << run.output;
    EXPECT_NE(run.output.find((scratch.path()).string()), std::string::npos) << test.what << ": " << run.output;
    // A refusal must leave no table behind, or a later build step could compile a page without its
    // policy.
    EXPECT_FALSE(fs::exists(output)) << test.what;
  }
}
