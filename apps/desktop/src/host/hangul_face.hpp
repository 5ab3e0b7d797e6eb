#pragma once

// The face the web engine falls back to for Hangul, which the host names to its pages (`hangulFace`,
// docs/bridge.md) so that they can name it in their font stacks (fonts.ts): found by name, it is set up at
// less cost than through the fallback, and it draws every syllable as the fallback did.

#include <optional>
#include <span>
#include <string>

namespace velmoranth_desktop_lib::host {

// How much of the Hangul syllables block (U+AC00–U+D7A3) a face has.
enum class SyllableCoverage { none, some, all };

// One face of the web engine's fallback list for Korean text, in its order.
struct FallbackFace {
  std::string postscript_name;
  // A scalable face in a format the engine draws; the engine passes over any other.
  bool drawable = false;
  SyllableCoverage syllables = SyllableCoverage::none;
};

// The face that the engine's fallback takes for every Hangul syllable, when that is one face: the first
// drawable face of the list that has any syllable, if it has them all. Otherwise none, and the syllables
// stay with the fallback.
std::optional<std::string> hangul_face_among(std::span<const FallbackFace> fallback_order);

// The same over fontconfig's list, sorted for Korean as the engine sorts it for a page in Korean.
std::optional<std::string> system_hangul_face();

}  // namespace velmoranth_desktop_lib::host
