#pragma once

// The face the web engine falls back to for Hangul, which the host names to its pages (`hangulFace`,
// docs/bridge.md) so that they can name it in their font stacks (fonts.ts): found by name, it is set up at
// less cost than through the fallback, and it draws every syllable as the fallback did.

#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace velmoranth_desktop_lib::host {

// How much of the Hangul syllables block (U+AC00–U+D7A3) a face has.
enum class SyllableCoverage { none, some, all };

// One face of the web engine's fallback list for Korean text, in its order.
struct FallbackFace {
  // The name by which `local()` finds this face both ways the engine may read it (engine_flags.hpp): as
  // a face's full name, and as a family whose regular face this is. Empty when the face has none.
  std::string local_name;
  // A scalable face in a format the engine draws; the engine passes over any other.
  bool drawable = false;
  SyllableCoverage syllables = SyllableCoverage::none;
};

// The face named to the pages, and where in a stack it may stand.
struct HangulFace {
  std::string local_name;
  // No face of the engine's sans-serif family has a syllable, so the face may stand before `sans-serif`:
  // a Hangul run then stops at it where it went on to that family first.
  bool before_sans_serif = false;
};

// The name of the face that the engine's fallback takes for every Hangul syllable, when that is one face
// that `local()` can name: the first drawable face of the list that has any syllable, if it has them all.
// Otherwise none, and the syllables stay with the fallback.
std::optional<std::string> hangul_face_among(std::span<const FallbackFace> fallback_order);

// The same over fontconfig's list, sorted for Korean as the engine sorts it for a page in Korean;
// `sans_serif_family` is the family the engine draws `sans-serif` with.
std::optional<HangulFace> system_hangul_face(std::string_view sans_serif_family);

}  // namespace velmoranth_desktop_lib::host
