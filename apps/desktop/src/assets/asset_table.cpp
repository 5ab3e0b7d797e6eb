/*
 * Serves front-end files out of constant tables in memory. A request path is mapped to a key,
 * found by binary search, decompressed into a fresh string and paired with a content type taken
 * from the key. The script hashes of a page are gathered separately as views into the table, so
 * they stay valid only as long as its data.
 */
#include "assets/asset_table.hpp"

#include <brotli/decode.h>

#include <algorithm>
#include <array>
#include <memory>

namespace velmoranth_desktop_lib::assets {

namespace {

// The decompressed size is not stored: the buffer starts at the compressed size and doubles as needed.
std::optional<std::string> decompress(std::string_view stream) {
  std::unique_ptr<BrotliDecoderState, decltype(&BrotliDecoderDestroyInstance)> state(
      BrotliDecoderCreateInstance(nullptr, nullptr, nullptr), &BrotliDecoderDestroyInstance);
  if (!state) return std::nullopt;
  // The floor of 64 keeps the size above zero, without which doubling would never grow it. A
  // 100-byte stream of a 350-byte file goes through buffers of 100, 200 and 400 bytes and is cut
  // to 350 at the end.
  std::string out(std::max<std::size_t>(stream.size(), 64), '\0');
  std::size_t produced = 0;
  std::size_t in_left = stream.size();
  const auto* in = reinterpret_cast<const std::uint8_t*>(stream.data());
  for (;;) {
    std::size_t out_left = out.size() - produced;
    // Computed anew on each pass, because the resize below may move the buffer. The input pointer
    // and count are advanced by the decoder and carry over.
    auto* next = reinterpret_cast<std::uint8_t*>(out.data() + produced);
    const BrotliDecoderResult result =
        BrotliDecoderDecompressStream(state.get(), &in_left, &in, &out_left, &next, nullptr);
    produced = out.size() - out_left;
    if (result == BROTLI_DECODER_RESULT_SUCCESS && in_left == 0) break;
    // A corrupt stream, one that ends early and one followed by extra bytes all leave here without
    // a result; partial output is dropped.
    if (result != BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT) return std::nullopt;
    out.resize(out.size() * 2);
  }
  out.resize(produced);
  return out;
}

}  // namespace

std::optional<std::string> asset_get(const AssetTable& table, std::string_view key) {
  const auto found = std::lower_bound(table.entries.begin(), table.entries.end(), key,
                                      [](const AssetEntry& entry, std::string_view k) { return entry.key < k; });
  // The search yields the first key not less than the wanted one, which may be a different key,
  // hence the equality test. Entries out of order could be missed.
  if (found == table.entries.end() || found->key != key) return std::nullopt;
  return decompress(found->bytes);
}

std::vector<std::string_view> asset_page_hashes(const AssetTable& table, std::string_view key) {
  std::vector<std::string_view> hashes(table.global_script_hashes.begin(), table.global_script_hashes.end());
  for (const PageHashes& page : table.page_hashes)
    if (page.key == key) hashes.insert(hashes.end(), page.hashes.begin(), page.hashes.end());
  return hashes;
}

std::string_view page_content_type(std::string_view key) {
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 4> types{{
      {".html", "text/html; charset=utf-8"},
      {".css", "text/css; charset=utf-8"},
      {".js", "text/javascript; charset=utf-8"},
      {".png", "image/png"},
  }};
  const std::size_t slash = key.rfind('/');
  const std::size_t dot = key.rfind('.');
  // A dot counts only after the last slash, so "/v1.js/readme" has no extension. The suffix
  // comparison is case-sensitive.
  if (dot != std::string_view::npos && (slash == std::string_view::npos || dot > slash)) {
    for (const auto& [suffix, type] : types)
      if (key.substr(dot) == suffix) return type;
  }
  return "application/octet-stream";
}

AppPages table_pages(const AssetTable& table) {
  // The table is captured by reference and must outlive the returned function.
  return [&table](std::string_view path) -> std::optional<AppPage> {
    const std::string_view key = path == "/" ? std::string_view("/index.html") : path;
    auto bytes = asset_get(table, key);
    if (!bytes) return std::nullopt;
    return AppPage{std::string(page_content_type(key)), std::move(*bytes)};
  };
}

}  // namespace velmoranth_desktop_lib::assets
