/*
 * Picks a hash overload by the clip's form, and each overload hands a tag and the payload to the
 * SHA-256 helper. Peers compare the results, so a change to a tag, a byte order or the order of
 * the parts would make equal clips look different to them.
 */
#include "clipboard/content_hash.hpp"

#include <array>
#include <cstdint>

#include "util/sha256.hpp"

#ifdef _WIN32
#include "util/utf8.hpp"
#else
#include "util/unicode.hpp"
#endif

namespace velmoranth_core::clipboard {

namespace {

// Shifting gives the same bytes on every processor: 640, which is 0x280, becomes 00 00 02 80.
std::array<std::uint8_t, 4> big_endian(std::uint32_t value) {
  return {static_cast<std::uint8_t>(value >> 24), static_cast<std::uint8_t>(value >> 16),
          static_cast<std::uint8_t>(value >> 8), static_cast<std::uint8_t>(value)};
}

// Windows paths are UTF-16 and may hold unpaired surrogates; other systems' paths are bytes that need not be
// UTF-8. Either way what cannot be represented becomes U+FFFD.
std::string path_utf8(const std::filesystem::path& path) {
#ifdef _WIN32
  const std::wstring& native = path.native();
  // wchar_t has 16 bits on Windows, so the units are carried over one to one.
  return util::utf8_from_utf16(std::u16string(native.begin(), native.end()));
#else
  return util::utf8_lossy(path.native());
#endif
}

std::string hash_of(const TextClip& clip) { return util::sha256_hex_parts({"t", clip.text}); }

std::string hash_of(const RichClip& clip) { return util::sha256_hex_parts({"t", clip.text}); }

std::string hash_of(const ImageClip& clip) {
  if (const auto* raw = std::get_if<media::RgbaImage>(&clip.image)) {
    // The sides are hashed too, because a 2 × 8 and a 4 × 4 image can hold the same 64 pixel
    // bytes.
    return util::sha256_hex_parts({"r", big_endian(raw->width), big_endian(raw->height), raw->pixels});
  }
  return util::sha256_hex_parts({"e", std::get<media::EncodedImage>(clip.image).bytes});
}

std::string hash_of(const FilesClip& clip) {
  std::string payload = "f";
  for (const auto& path : clip.paths) {
    payload += path_utf8(path);
    // The zero byte keeps the paths apart: without it "ab", "c" and "a", "bc" would both be hashed
    // as "fabc".
    payload.push_back('\0');
  }
  return util::sha256_hex_parts({payload});
}

}  // namespace

std::string clip_content_hash(const CapturedClip& clip) {
  return std::visit([](const auto& form) { return hash_of(form); }, clip);
}

}  // namespace velmoranth_core::clipboard
