#pragma once

// The faces the web engine falls back to for Hangul, which the host names to its pages (`hangulFace`,
// docs/bridge.md) so that they can name them in their font stacks (fonts.ts): found by name, a face is set
// up at less cost than through the fallback, and it draws every syllable as the fallback would. At the bold
// weights the named bold face draws them as the font's designers drew them, where the host's engine would
// thicken the regular face.

#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace velmoranth_desktop_lib::host {

// How much of the Hangul syllables block (U+AC00–U+D7A3) a face has.
enum class SyllableCoverage { none, some, all };

// One face of the web engine's fallback list for Korean text, in its order.
struct FallbackFace {
  // The name by which `local()` finds this face as the engine reads it, a family (engine_flags.hpp): a
  // full name of the face that is also a family whose regular face it is, or for a bold face that has none
  // a family of the host's own that fontconfig is told to find it by (`bold_face_family`). Empty when
  // neither finds the face.
  std::string local_name;
  // A scalable face in a format the engine draws; the engine passes over any other.
  bool drawable = false;
  // The face's own weight is bold (CSS 600 or more), so that it draws bold text unthickened.
  bool bold = false;
  SyllableCoverage syllables = SyllableCoverage::none;
};

// The faces named to the pages, and where in a stack they may stand.
struct HangulFace {
  std::string local_name;
  // The face for the bold weights; empty when the fallback's face for them is not one bold face, and the
  // regular one then serves every weight, thickened as the engine's fallback does it.
  std::string bold_local_name;
  // No face of the engine's sans-serif family has a syllable, so the face may stand before `sans-serif`:
  // a Hangul run then stops at it instead of going on to that family first.
  bool before_sans_serif = false;
};

// The name of the face that the engine's fallback takes for every Hangul syllable, when that is one face
// that `local()` can name: the first drawable face of the list that has any syllable, if it has them all.
// Otherwise none, and the syllables stay with the fallback. With `bold`, that face must also be bold:
// naming a lighter face for the bold weights would only keep the engine from thickening it.
std::optional<std::string> hangul_face_among(std::span<const FallbackFace> fallback_order, bool bold = false);

// The family of the host's own by which fontconfig finds the bold face, for the engine's lookups in this
// process; no system has it.
inline constexpr std::string_view bold_face_family = "Velmoranth Hangul Bold";

// The same over fontconfig's lists, sorted for Korean as the engine sorts them for a page in Korean, at
// the regular and at the bold weight; `sans_serif_family` is the family the engine draws `sans-serif` with.
// Where the bold face needs it, tells this process's fontconfig to find it by `bold_face_family`.
std::optional<HangulFace> system_hangul_face(std::string_view sans_serif_family);

}  // namespace velmoranth_desktop_lib::host
