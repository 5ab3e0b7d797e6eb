// The host's switches join the web engine's own, whatever those already are.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/startup/engine_flags.hpp"

namespace {

// Expected texts are compared whole, so order and spacing count: the host's feature goes into the
// last feature list, or into a new switch at the end. Two spaces between switches come back as
// one.
TEST(EngineFlags, AddLocalFontsByFamilyToWhateverIsSet) {
  struct Case {
    const char* what;
    std::string flags;
    std::string with_host_flags;
  };
  // The last two rows guard the name match: a listed feature is not added again, yet
  // FontSrcLocalMatchingX does not count as it, so a plain substring search would fail.
  const std::vector<Case> cases = {
      {"none set", "", "--disable-blink-features=FontSrcLocalMatching"},
      {"other switches", "--no-sandbox  --disable-gpu",
       "--no-sandbox --disable-gpu --disable-blink-features=FontSrcLocalMatching"},
      {"a list of features to disable", "--disable-blink-features=Foo --disable-gpu",
       "--disable-blink-features=Foo,FontSrcLocalMatching --disable-gpu"},
      {"the list twice: the engine takes the last", "--disable-blink-features=A --disable-blink-features=B",
       "--disable-blink-features=A --disable-blink-features=B,FontSrcLocalMatching"},
      {"an empty list", "--disable-blink-features=", "--disable-blink-features=FontSrcLocalMatching"},
      {"already listed", "--disable-blink-features=FontSrcLocalMatching,Foo",
       "--disable-blink-features=FontSrcLocalMatching,Foo"},
      {"a name that only starts alike", "--disable-blink-features=FontSrcLocalMatchingX",
       "--disable-blink-features=FontSrcLocalMatchingX,FontSrcLocalMatching"},
  };
  for (const Case& each : cases) {
    // A failing row does not stop the others, and its text says which one failed.
    EXPECT_EQ(velmoranth_desktop_lib::host::with_host_engine_flags(each.flags), each.with_host_flags)
        << each.what;
  }
}

}  // namespace
