// The face the host names to its pages for Hangul: the rule that picks it from the engine's fallback list,
// and, in a real page of the host's engine, that the face found by that name draws Hangul exactly as the
// engine's own fallback.

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include <QWebEnginePage>
#include <QWebEngineSettings>

#include "host/bridge/page_fixture.hpp"
#include "host/hangul_face.hpp"

using namespace velmoranth_test;
namespace host = velmoranth_desktop_lib::host;
using host::FallbackFace;
using host::SyllableCoverage;

namespace {

TEST(HangulFace, IsTheFallbacksFaceForEverySyllableOrNone) {
  const FallbackFace latin{"DejaVu Sans", true, SyllableCoverage::none};
  const FallbackFace korean{"Noto Sans CJK KR", true, SyllableCoverage::all};
  const FallbackFace partial{"SomeSyllables", true, SyllableCoverage::some};
  const FallbackFace bitmap{"OldBitmap", false, SyllableCoverage::all};
  struct Case {
    const char* what;
    std::vector<FallbackFace> order;
    std::optional<std::string> face;
  };
  const std::vector<Case> cases = {
      {"the first face with syllables has them all", {latin, korean, partial}, "Noto Sans CJK KR"},
      {"a face the engine does not draw is passed over", {bitmap, latin, korean}, "Noto Sans CJK KR"},
      {"an earlier face with some syllables takes those", {latin, partial, korean}, std::nullopt},
      {"no face has any", {latin, bitmap}, std::nullopt},
      {"local() has no name that finds the face", {{"", true, SyllableCoverage::all}, korean}, std::nullopt},
  };
  for (const Case& each : cases) EXPECT_EQ(host::hangul_face_among(each.order), each.face) << each.what;
}

// Hangul drawn on a canvas, at a size where faces differ in every stroke: by the engine's fallback (the
// page's stack has no family with Hangul) and by the face the host names, found as the pages find it,
// before `sans-serif` where the host says it may stand there, in a weight the face has and one it lacks
// (synthesized). A face of another design must differ, or the comparison would prove nothing.
TEST(HangulFace, TheNamedFaceDrawsHangulExactlyAsTheEnginesFallback) {
  PageProfile pages;
  pages.serve("/index.html", std::string(bridge_page_html) + R"(<script>
      (async () => {
        const face = window.__velmoranth.hangulFace;
        const named = new FontFace("Named Hangul", `local("${face.name}")`, { unicodeRange: "U+AC00-D7A3" });
        const other = new FontFace("Other Hangul", `local("Noto Serif CJK KR")`, { unicodeRange: "U+AC00-D7A3" });
        document.fonts.add(named);
        document.fonts.add(other);
        await Promise.all([named.load(), other.load()]);
        const draw = (family, weight) => {
          const canvas = document.createElement("canvas");
          canvas.width = 480;
          canvas.height = 72;
          const context = canvas.getContext("2d");
          context.font = `${weight} 40px ${family}`;
          context.fillText("한글 가나다 힣 Velmoranth", 4, 52);
          return canvas.toDataURL();
        };
        const stack = face.beforeSansSerif ? '"Named Hangul", sans-serif' : 'sans-serif, "Named Hangul"';
        window.result = [
          face.name,
          face.beforeSansSerif,
          ...[450, 600].map((weight) => draw("sans-serif", weight) === draw(stack, weight)),
          draw("sans-serif", 450) === draw('"Other Hangul", sans-serif', 450),
        ].join(" ");
      })().catch((error) => (window.result = String(error)));
    </script>)");
  auto main = pages.window("main", [](CommandCall) {});
  const std::optional<host::HangulFace> face = host::system_hangul_face(
      main->page()->settings()->fontFamily(QWebEngineSettings::SansSerifFont).toStdString());
  ASSERT_TRUE(face.has_value()) << "the installer's Korean fonts are missing";
  // Here the engine draws `sans-serif` with DejaVu Sans, which has no Hangul.
  EXPECT_EQ(wait_js_text(main->page(), "window.result"), face->local_name + " true true true false");
}

}  // namespace
