// The faces the host names to its pages for Hangul: the rule that picks each from the engine's fallback
// list. The real program's end-to-end test compares how the pages then draw Hangul with how the engine does.

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "host/startup/hangul_face.hpp"

namespace host = velmoranth_desktop_lib::host;
using host::FallbackFace;
using host::SyllableCoverage;

namespace {

TEST(HangulFace, IsTheFallbacksFaceForEverySyllableOrNone) {
  const FallbackFace latin{"DejaVuSans", true, false, SyllableCoverage::none};
  const FallbackFace korean{"NotoSansCJKkr-Regular", true, false, SyllableCoverage::all};
  const FallbackFace korean_bold{"NotoSansCJKkr-Bold", true, true, SyllableCoverage::all};
  const FallbackFace partial{"SomeSyllables", true, false, SyllableCoverage::some};
  const FallbackFace bitmap{"OldBitmap", false, false, SyllableCoverage::all};
  struct Case {
    const char* what;
    std::vector<FallbackFace> order;
    bool bold;
    std::optional<std::string> face;
  };
  const std::vector<Case> cases = {
      {"the first face with syllables has them all", {latin, korean, partial}, false, "NotoSansCJKkr-Regular"},
      {"a face the engine does not draw is passed over", {bitmap, latin, korean}, false, "NotoSansCJKkr-Regular"},
      {"an earlier face with some syllables takes those", {latin, partial, korean}, false, std::nullopt},
      {"no face has any", {latin, bitmap}, false, std::nullopt},
      {"local() has no name that finds the face", {{"", true, false, SyllableCoverage::all}, korean}, false,
       std::nullopt},
      {"the bold weight's face is bold", {latin, korean_bold, korean}, true, "NotoSansCJKkr-Bold"},
      {"a bold one is the face for every weight too", {korean_bold}, false, "NotoSansCJKkr-Bold"},
      {"at the bold weight a face that is not bold names none", {latin, korean, korean_bold}, true, std::nullopt},
  };
  for (const Case& each : cases) {
    EXPECT_EQ(host::hangul_face_among(each.order, each.bold), each.face) << each.what;
  }
}

}  // namespace
