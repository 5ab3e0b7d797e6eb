/*
 * Pins the exact strings the updater hands on: error messages, the update info and progress JSON,
 * and size and target names. It also checks how the update source and the default settings are put
 * together. Each test calls the functions directly with literal input, so no server, key pair or
 * file is involved. Most expectations are whole strings, so a changed word, key order or number
 * format fails here.
 */
#include <gtest/gtest.h>

#include "updater/package_download.hpp"
#include "updater/update_error.hpp"
#include "updater/update_info_json.hpp"
#include "updater/update_install.hpp"
#include "updater/updater_settings.hpp"
#include "util/json.hpp"

namespace velmoranth_desktop_lib::updater {
namespace {

TEST(UpdateErrorMessage, GivesTheThreeTextsByKind) {
  struct Case {
    UpdateErrorKind kind;
    std::string expected;
  };
  // The first three kinds have fixed texts that drop the description; the last two append it after
  // a shared prefix.
  const Case cases[] = {
      {UpdateErrorKind::NoEndpoint, "이 빌드는 자동 업데이트를 쓰지 않습니다 (개발 빌드)"},
      {UpdateErrorKind::HttpClient, "업데이트 서버에 연결할 수 없습니다"},
      {UpdateErrorKind::HttpStatus, "업데이트 서버에 연결할 수 없습니다"},
      {UpdateErrorKind::ReleaseNotFound, "업데이트 확인 실패: the description"},
      {UpdateErrorKind::Other, "업데이트 확인 실패: the description"},
  };
  for (const auto& [kind, expected] : cases) {
    EXPECT_EQ(update_error_message({kind, "the description"}), expected) << static_cast<int>(kind);
  }
}

TEST(UpdateInfoJson, WritesEveryKeyInOrderAndNotesAsNullWhenAbsent) {
  EXPECT_EQ(update_info_json({"0.2.0", "0.1.0", std::nullopt}),
            R"({"version":"0.2.0","current":"0.1.0","notes":null})");
  // In the raw literal below, \n and \" are two characters each, so the newline and quotes must
  // come out escaped, while Korean text and "<b>" pass through unchanged.
  const std::string written = update_info_json({"1.0.0-rc.1", "0.1.0", "줄 1\n\"따옴표\" <b>"});
  EXPECT_EQ(written, R"({"version":"1.0.0-rc.1","current":"0.1.0","notes":"줄 1\n\"따옴표\" <b>"})");
  auto parsed = velmoranth_core::util::json::parse(written);
  ASSERT_TRUE(parsed.ok());
  EXPECT_EQ(parsed->find("notes")->text(), "줄 1\n\"따옴표\" <b>");
}

TEST(ProgressPayload, IsTheShortestRoundTripQuotientOrNull) {
  struct Case {
    std::uint64_t downloaded;
    std::uint64_t total;
    std::string expected;
  };
  // A zero total gives null even with 5 bytes downloaded, since JSON has no infinity. 1/100000
  // becomes "1e-05", which is shorter than "0.00001".
  const Case cases[] = {
      {400, 1000, "0.4"}, {800, 1000, "0.8"}, {1000, 1000, "1"},    {1, 3, "0.3333333333333333"},
      {0, 0, "null"},     {5, 0, "null"},     {1, 100000, "1e-05"},
  };
  for (const auto& [downloaded, total, expected] : cases) {
    const std::string payload = progress_payload(downloaded, total);
    EXPECT_EQ(payload, expected) << downloaded << "/" << total;
    EXPECT_TRUE(velmoranth_core::util::json::parse(payload).ok()) << payload;
  }
}

TEST(UpdateSource, EnvironmentReplacesTheBuiltInValuesWhereSet) {
  struct Case {
    const char* endpoints_variable;
    const char* pubkey_variable;
    std::vector<std::string> endpoints;
    std::string pubkey;
  };
  // A null pointer means unset and keeps the built-in value; an empty string counts as set and
  // clears it. The third case splits at commas into four pieces, trims them and drops the two
  // blank ones, leaving two endpoints.
  const Case cases[] = {
      {nullptr, nullptr, {"https://built.in/velmoranth/updates/latest.json"}, "BUILTKEY"},
      {"", nullptr, {}, "BUILTKEY"},
      {" https://a/x.json , ,https://b/y.json,",
       " ENVKEY\n",
       {"https://a/x.json", "https://b/y.json"},
       "ENVKEY"},
      {nullptr, "", {"https://built.in/velmoranth/updates/latest.json"}, ""},
  };
  for (const auto& [endpoints_variable, pubkey_variable, endpoints, pubkey] : cases) {
    const UpdateSource source = update_source_from("https://built.in/velmoranth/updates/latest.json",
                                                   "BUILTKEY", endpoints_variable, pubkey_variable);
    EXPECT_EQ(source.endpoints, endpoints);
    EXPECT_EQ(source.pubkey, pubkey);
  }
}

TEST(UpdaterSettings, DefaultsAreThisBuildsVersionTargetsAndLimits) {
  const UpdaterSettings settings = default_updater_settings();
  EXPECT_EQ(settings.current_version, "0.1.0");
  // The name with the package kind comes before the one without it.
  EXPECT_EQ(target_names(settings.target), (std::vector<std::string>{"linux-x86_64-deb", "linux-x86_64"}));
  EXPECT_EQ(target_names({"windows", "x86_64", "nsis"}),
            (std::vector<std::string>{"windows-x86_64-nsis", "windows-x86_64"}));
  EXPECT_EQ(settings.max_package_bytes, 512 * mebibyte);
  EXPECT_EQ(size_limit_text(settings.max_package_bytes), "512 MiB");
  // 1000 is not a whole number of MiB, so it is written in bytes.
  EXPECT_EQ(size_limit_text(1000), "1000 bytes");
  EXPECT_EQ(settings.http.connect_timeout, std::chrono::seconds(30));
  EXPECT_EQ(settings.http.low_speed_bytes, 1024U);
  EXPECT_EQ(settings.http.low_speed_time, std::chrono::seconds(60));
}

}  // namespace
}  // namespace velmoranth_desktop_lib::updater
