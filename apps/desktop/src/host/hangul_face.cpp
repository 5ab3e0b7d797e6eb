/*
 * Finds the one font that serves all Hangul syllables in fontconfig's Korean order, if there is
 * one. system_hangul_face has fontconfig sort the fonts and reduces each to a FallbackFace;
 * hangul_face_among then decides on that plain list without touching fontconfig. The fontconfig
 * objects created here are held by unique_ptr, so an early return frees them too.
 */
#include "host/hangul_face.hpp"

#include <fontconfig/fontconfig.h>

#include <memory>
#include <string_view>
#include <vector>

namespace velmoranth_desktop_lib::host {

namespace {

constexpr FcChar32 first_syllable = 0xAC00;
constexpr FcChar32 last_syllable = 0xD7A3;
// Both ends count: 0xD7A3 - 0xAC00 + 1 = 11172.
constexpr FcChar32 syllable_count = last_syllable - first_syllable + 1;

struct PatternFree {
  void operator()(FcPattern* pattern) const { FcPatternDestroy(pattern); }
};
struct FontSetFree {
  void operator()(FcFontSet* set) const { FcFontSetDestroy(set); }
};
struct CharSetFree {
  void operator()(FcCharSet* set) const { FcCharSetDestroy(set); }
};

// The view points into the pattern's own storage, so it is good only while the pattern lives;
// system_hangul_face copies the name into a string for that reason.
std::string_view string_of(FcPattern* font, const char* object) {
  FcChar8* value = nullptr;
  if (FcPatternGetString(font, object, 0, &value) != FcResultMatch || value == nullptr) return {};
  return reinterpret_cast<const char*>(value);
}

bool is_drawable(FcPattern* font) {
  FcBool scalable = FcFalse;
  if (FcPatternGetBool(font, FC_SCALABLE, 0, &scalable) != FcResultMatch || !scalable) return false;
  const std::string_view format = string_of(font, FC_FONTFORMAT);
  return format == "TrueType" || format == "CFF";
}

SyllableCoverage coverage_of(FcPattern* font, const FcCharSet* syllables) {
  FcCharSet* chars = nullptr;
  if (FcPatternGetCharSet(font, FC_CHARSET, 0, &chars) != FcResultMatch || chars == nullptr) {
    return SyllableCoverage::none;
  }
  // Counts the code points present in both sets: 11172 means all, 2350 would mean some. `chars`
  // still belongs to the pattern and must not be freed here.
  const FcChar32 shared = FcCharSetIntersectCount(chars, syllables);
  if (shared == 0) return SyllableCoverage::none;
  return shared == syllable_count ? SyllableCoverage::all : SyllableCoverage::some;
}

}  // namespace

std::optional<std::string> hangul_face_among(std::span<const FallbackFace> fallback_order) {
  for (const FallbackFace& face : fallback_order) {
    if (!face.drawable || face.syllables == SyllableCoverage::none) continue;
    // The first drawable face with a syllable settles the answer. A partial face followed by a
    // complete one still gives none, since the syllables would then come from two faces.
    if (face.syllables == SyllableCoverage::some || face.postscript_name.empty()) return std::nullopt;
    return face.postscript_name;
  }
  return std::nullopt;
}

std::optional<std::string> system_hangul_face() {
  // The pattern and the sort are the engine's for the fallback of a character in text of one language.
  const std::unique_ptr<FcPattern, PatternFree> pattern(FcPatternCreate());
  if (!pattern) return std::nullopt;
  FcPatternAddString(pattern.get(), FC_LANG, reinterpret_cast<const FcChar8*>("ko"));
  // Only a preference in fontconfig's sorting, so is_drawable still checks each font of the
  // result.
  FcPatternAddBool(pattern.get(), FC_SCALABLE, FcTrue);
  // The configuration's substitutions and then the defaults have to be in the pattern before it is
  // sorted.
  FcConfigSubstitute(nullptr, pattern.get(), FcMatchPattern);
  FcDefaultSubstitute(pattern.get());
  FcResult result = FcResultNoMatch;
  const std::unique_ptr<FcFontSet, FontSetFree> sorted(
      FcFontSort(nullptr, pattern.get(), FcTrue, nullptr, &result));
  const std::unique_ptr<FcCharSet, CharSetFree> syllables(FcCharSetCreate());
  if (!sorted || !syllables) return std::nullopt;
  for (FcChar32 syllable = first_syllable; syllable <= last_syllable; ++syllable) {
    FcCharSetAddChar(syllables.get(), syllable);
  }

  std::vector<FallbackFace> faces;
  faces.reserve(static_cast<std::size_t>(sorted->nfont));
  for (int i = 0; i < sorted->nfont; ++i) {
    FcPattern* font = sorted->fonts[i];
    faces.push_back({.postscript_name = std::string(string_of(font, FC_POSTSCRIPT_NAME)),
                     .drawable = is_drawable(font),
                     .syllables = coverage_of(font, syllables.get())});
  }
  return hangul_face_among(faces);
}

}  // namespace velmoranth_desktop_lib::host
