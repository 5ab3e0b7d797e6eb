#include "host/startup/hangul_face.hpp"

#include <fontconfig/fontconfig.h>

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>

namespace velmoranth_desktop_lib::host {

namespace {

constexpr FcChar32 first_syllable = 0xAC00;
constexpr FcChar32 last_syllable = 0xD7A3;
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
struct ObjectSetFree {
  void operator()(FcObjectSet* set) const { FcObjectSetDestroy(set); }
};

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
  const FcChar32 shared = FcCharSetIntersectCount(chars, syllables);
  if (shared == 0) return SyllableCoverage::none;
  return shared == syllable_count ? SyllableCoverage::all : SyllableCoverage::some;
}

bool same_face(FcPattern* one, FcPattern* other) {
  int one_index = 0;
  int other_index = 0;
  FcPatternGetInteger(one, FC_INDEX, 0, &one_index);
  FcPatternGetInteger(other, FC_INDEX, 0, &other_index);
  const std::string_view one_file = string_of(one, FC_FILE);
  return !one_file.empty() && one_file == string_of(other, FC_FILE) && one_index == other_index;
}

bool is_bold(FcPattern* font) {
  int weight = FC_WEIGHT_REGULAR;
  return FcPatternGetInteger(font, FC_WEIGHT, 0, &weight) == FcResultMatch && weight >= FC_WEIGHT_DEMIBOLD;
}

bool has_family(FcPattern* font, std::string_view family) {
  FcChar8* value = nullptr;
  for (int id = 0; FcPatternGetString(font, FC_FAMILY, id, &value) == FcResultMatch; ++id) {
    if (value != nullptr && family == reinterpret_cast<const char*>(value)) return true;
  }
  return false;
}

// The face the engine takes for a family at the regular weight, upright: its typeface lookup asks
// fontconfig this way and accepts the answer only from the family that the request names once fontconfig's
// rules have been applied to it.
std::unique_ptr<FcPattern, PatternFree> regular_face_of(const std::string& family) {
  std::unique_ptr<FcPattern, PatternFree> pattern(FcPatternCreate());
  if (!pattern) return nullptr;
  FcPatternAddString(pattern.get(), FC_FAMILY, reinterpret_cast<const FcChar8*>(family.c_str()));
  FcPatternAddInteger(pattern.get(), FC_WEIGHT, FC_WEIGHT_REGULAR);
  FcPatternAddInteger(pattern.get(), FC_WIDTH, FC_WIDTH_NORMAL);
  FcPatternAddInteger(pattern.get(), FC_SLANT, FC_SLANT_ROMAN);
  FcPatternAddBool(pattern.get(), FC_SCALABLE, FcTrue);
  FcConfigSubstitute(nullptr, pattern.get(), FcMatchPattern);
  FcDefaultSubstitute(pattern.get());
  const std::string requested(string_of(pattern.get(), FC_FAMILY));
  FcResult result = FcResultNoMatch;
  std::unique_ptr<FcPattern, PatternFree> match(FcFontMatch(nullptr, pattern.get(), &result));
  if (!match || !has_family(match.get(), requested)) return nullptr;
  return match;
}

// A full name of `font` that also names a family whose regular face it is, or empty.
std::string full_name_as_family(FcPattern* font) {
  FcChar8* value = nullptr;
  for (int id = 0; FcPatternGetString(font, FC_FULLNAME, id, &value) == FcResultMatch; ++id) {
    if (value == nullptr) continue;
    std::string name(reinterpret_cast<const char*>(value));
    const auto regular = regular_face_of(name);
    if (regular && same_face(regular.get(), font)) return name;
  }
  return {};
}

std::string xml_text(std::string_view text) {
  std::string escaped;
  for (const char c : text) {
    switch (c) {
      case '&': escaped += "&amp;"; break;
      case '<': escaped += "&lt;"; break;
      case '>': escaped += "&gt;"; break;
      case '"': escaped += "&quot;"; break;
      default: escaped += c;
    }
  }
  return escaped;
}

// Tells this process's fontconfig to read `bold_face_family` as the family of `font` at the face's own
// weight, slant and width, which is how the engine then finds the face by that name. Empty where the
// lookup finds another face after all.
std::string bold_face_family_for(FcPattern* font) {
  const std::string_view family = string_of(font, FC_FAMILY);
  int weight = 0;
  int slant = FC_SLANT_ROMAN;
  int width = FC_WIDTH_NORMAL;
  if (family.empty() || FcPatternGetInteger(font, FC_WEIGHT, 0, &weight) != FcResultMatch) return {};
  FcPatternGetInteger(font, FC_SLANT, 0, &slant);
  FcPatternGetInteger(font, FC_WIDTH, 0, &width);
  const std::string rule = fmt::format(
      R"(<?xml version="1.0"?><!DOCTYPE fontconfig SYSTEM "urn:fontconfig:fonts.dtd"><fontconfig>)"
      R"(<match target="pattern"><test name="family"><string>{}</string></test>)"
      R"(<edit name="family" mode="assign" binding="strong"><string>{}</string></edit>)"
      R"(<edit name="weight" mode="assign" binding="strong"><int>{}</int></edit>)"
      R"(<edit name="slant" mode="assign" binding="strong"><int>{}</int></edit>)"
      R"(<edit name="width" mode="assign" binding="strong"><int>{}</int></edit>)"
      R"(</match></fontconfig>)",
      xml_text(bold_face_family), xml_text(family), weight, slant, width);
  if (!FcConfigParseAndLoadFromMemory(FcConfigGetCurrent(), reinterpret_cast<const FcChar8*>(rule.c_str()),
                                      FcFalse)) {
    return {};
  }
  const std::string name(bold_face_family);
  const auto found = regular_face_of(name);
  return found && same_face(found.get(), font) ? name : std::string();
}

// The engine's fallback list for a character in Korean text at `weight`, up to the face that decides,
// which alone is named, by `name_of`.
std::vector<FallbackFace> fallback_order_for_korean(int weight, const FcCharSet* syllables,
                                                    const std::function<std::string(FcPattern*)>& name_of) {
  // The pattern and the sort are the engine's for the fallback of a character in text of one language.
  const std::unique_ptr<FcPattern, PatternFree> pattern(FcPatternCreate());
  if (!pattern) return {};
  FcPatternAddString(pattern.get(), FC_LANG, reinterpret_cast<const FcChar8*>("ko"));
  FcPatternAddBool(pattern.get(), FC_SCALABLE, FcTrue);
  FcPatternAddInteger(pattern.get(), FC_WEIGHT, weight);
  FcConfigSubstitute(nullptr, pattern.get(), FcMatchPattern);
  FcDefaultSubstitute(pattern.get());
  FcResult result = FcResultNoMatch;
  const std::unique_ptr<FcFontSet, FontSetFree> sorted(
      FcFontSort(nullptr, pattern.get(), FcTrue, nullptr, &result));
  if (!sorted) return {};
  std::vector<FallbackFace> faces;
  for (int i = 0; i < sorted->nfont; ++i) {
    FcPattern* font = sorted->fonts[i];
    FallbackFace face{.local_name = {},
                      .drawable = is_drawable(font),
                      .bold = is_bold(font),
                      .syllables = coverage_of(font, syllables)};
    const bool decides = face.drawable && face.syllables != SyllableCoverage::none;
    if (decides) face.local_name = name_of(font);
    faces.push_back(std::move(face));
    if (decides) break;
  }
  return faces;
}

// Whether some face of `family` has a syllable; also when fontconfig does not know the family, as the
// engine then draws it with some other family that may have them.
bool may_have_syllables(std::string_view family, const FcCharSet* syllables) {
  const std::unique_ptr<FcPattern, PatternFree> pattern(FcPatternCreate());
  const std::unique_ptr<FcObjectSet, ObjectSetFree> objects(FcObjectSetBuild(FC_CHARSET, nullptr));
  if (!pattern || !objects) return true;
  const std::string name(family);
  FcPatternAddString(pattern.get(), FC_FAMILY, reinterpret_cast<const FcChar8*>(name.c_str()));
  const std::unique_ptr<FcFontSet, FontSetFree> faces(FcFontList(nullptr, pattern.get(), objects.get()));
  if (!faces || faces->nfont == 0) return true;
  for (int i = 0; i < faces->nfont; ++i) {
    if (coverage_of(faces->fonts[i], syllables) != SyllableCoverage::none) return true;
  }
  return false;
}

}  // namespace

std::optional<std::string> hangul_face_among(std::span<const FallbackFace> fallback_order, bool bold) {
  for (const FallbackFace& face : fallback_order) {
    if (!face.drawable || face.syllables == SyllableCoverage::none) continue;
    if (face.syllables == SyllableCoverage::some || face.local_name.empty() || (bold && !face.bold)) {
      return std::nullopt;
    }
    return face.local_name;
  }
  return std::nullopt;
}

std::optional<HangulFace> system_hangul_face(std::string_view sans_serif_family) {
  const std::unique_ptr<FcCharSet, CharSetFree> syllables(FcCharSetCreate());
  if (!syllables) return std::nullopt;
  for (FcChar32 syllable = first_syllable; syllable <= last_syllable; ++syllable) {
    FcCharSetAddChar(syllables.get(), syllable);
  }
  std::optional<std::string> name =
      hangul_face_among(fallback_order_for_korean(FC_WEIGHT_REGULAR, syllables.get(), full_name_as_family));
  if (!name) return std::nullopt;
  // A bold face is rarely a family's regular one, so it mostly needs a family of its own.
  const auto bold_name_of = [](FcPattern* font) {
    if (!is_bold(font)) return std::string();
    std::string name = full_name_as_family(font);
    return name.empty() ? bold_face_family_for(font) : name;
  };
  std::optional<std::string> bold_name =
      hangul_face_among(fallback_order_for_korean(FC_WEIGHT_BOLD, syllables.get(), bold_name_of), true);
  return HangulFace{.local_name = std::move(*name),
                    .bold_local_name = bold_name.value_or(std::string()),
                    .before_sans_serif = !may_have_syllables(sans_serif_family, syllables.get())};
}

}  // namespace velmoranth_desktop_lib::host
