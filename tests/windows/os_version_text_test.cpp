/*
 * Checks that the version text has the form that ver prints; only "Microsoft Windows" is matched,
 * as the number differs between systems.
 */
#include <gtest/gtest.h>

#include "platform/os_version_text.hpp"

using velmoranth_core::platform::os_version_text;
using velmoranth_core::platform::OsVersionText;

TEST(OsVersionText, CapturesWhatVerPrints) {
  const auto version = os_version_text();
  ASSERT_TRUE(version.has_value());
  EXPECT_EQ(version->form, OsVersionText::Form::CommandInterpreterVer);
  EXPECT_NE(version->text.find("Microsoft Windows"), std::string::npos) << version->text;
}
