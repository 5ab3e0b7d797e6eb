/*
 * Decodes a minisign public key and signature, each wrapped in base64, and checks package bytes
 * against them with OpenSSL. The path is the outer base64, the split into lines, the inner base64
 * of lines with a fixed size, the fields cut out by offset, and then the checks of key id, package
 * signature and global signature. The first failure ends the path with its error, and
 * verify_package_signature returns the trusted comment only after both signatures have matched.
 */
#include "updater/minisign.hpp"

#include <fmt/format.h>
#include <openssl/evp.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "crypto/openssl_handles.hpp"
#include "util/base64.hpp"

namespace velmoranth_desktop_lib::updater {

namespace {

using velmoranth_core::crypto::detail::OpenSslFree;
using velmoranth_core::crypto::detail::Pkey;
using MdCtx = std::unique_ptr<EVP_MD_CTX, OpenSslFree<EVP_MD_CTX_free>>;

constexpr std::string_view untrusted_prefix = "untrusted comment: ";
constexpr std::string_view trusted_prefix = "trusted comment: ";

// The lines of a minisign file, each without its line end; a final line end adds no line.
std::vector<std::string_view> file_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  // "a\nb\n" gives "a" and "b", because nothing is left after the last line end. Without a final
  // line end, substr takes the rest and the break ends the loop. Empty lines in between are kept
  // and count towards the number of lines that the decoders demand.
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    if (line.ends_with('\r')) line.remove_suffix(1);
    lines.push_back(line);
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return lines;
}

std::optional<std::string> decode_text(std::string_view base64) {
  auto bytes = velmoranth_core::util::base64_decode(base64);
  if (!bytes) return std::nullopt;
  return std::string(bytes->begin(), bytes->end());
}

// A base64 line that must decode to exactly `size` bytes.
std::optional<std::vector<std::uint8_t>> decode_line(std::string_view line, std::size_t size) {
  auto bytes = velmoranth_core::util::base64_decode(line);
  if (!bytes || bytes->size() != size) return std::nullopt;
  return std::move(*bytes);
}

// `bytes` must hold at least N bytes, as copy_n does not check; the exact sizes demanded from
// decode_line ensure it for the callers below.
template <std::size_t N>
std::array<std::uint8_t, N> take(std::span<const std::uint8_t> bytes) {
  std::array<std::uint8_t, N> out{};
  std::copy_n(bytes.begin(), N, out.begin());
  return out;
}

// As minisign prints it: the id read as a little-endian number, in upper-case hexadecimal.
std::string key_id_text(const std::array<std::uint8_t, 8>& id) {
  std::string text;
  // Walks from the last byte to the first: the id bytes 01 02 03 04 05 06 07 08 print as
  // 0807060504030201.
  for (auto byte = id.rbegin(); byte != id.rend(); ++byte) text += fmt::format("{:02X}", *byte);
  return text;
}

// A failed set-up also gives false, so true means that OpenSSL accepted the signature.
bool ed25519_verify(const std::array<std::uint8_t, 32>& key, std::span<const std::uint8_t> signature,
                    std::string_view message) {
  const Pkey pkey(EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, key.data(), key.size()));
  const MdCtx context(EVP_MD_CTX_new());
  if (!pkey || !context) return false;
  // No digest is named because Ed25519 does its own hashing; for the same reason the message is
  // passed whole in one call and not in pieces.
  if (EVP_DigestVerifyInit(context.get(), nullptr, nullptr, nullptr, pkey.get()) != 1) return false;
  return EVP_DigestVerify(context.get(), signature.data(), signature.size(),
                          reinterpret_cast<const unsigned char*>(message.data()), message.size()) == 1;
}

std::optional<std::string> blake2b_512(std::string_view bytes) {
  // Room for the largest digest OpenSSL has; the resize below cuts it to the length reported, 64
  // bytes for BLAKE2b-512.
  std::string digest(EVP_MAX_MD_SIZE, '\0');
  unsigned int length = 0;
  if (EVP_Digest(bytes.data(), bytes.size(), reinterpret_cast<unsigned char*>(digest.data()), &length,
                 EVP_blake2b512(), nullptr) != 1) {
    return std::nullopt;
  }
  digest.resize(length);
  return digest;
}

}  // namespace

UpdateResult<MinisignPublicKey> decode_minisign_public_key(std::string_view base64_file) {
  if (base64_file.empty()) return other_update_error("no update public key is configured");
  const auto text = decode_text(base64_file);
  if (!text) return other_update_error("update public key is not valid base64");
  const auto lines = file_lines(*text);
  // The 42 bytes are 2 of algorithm, 8 of key id and 32 of key, so the id starts at offset 2 and
  // the key at offset 10. The line count is tested first, which keeps the indexing in range.
  const auto key_line = lines.size() == 2 && lines[0].starts_with(untrusted_prefix)
                            ? decode_line(lines[1], 2 + 8 + 32)
                            : std::nullopt;
  if (!key_line) return other_update_error("update public key is not a minisign public key");
  if ((*key_line)[0] != 'E' || (*key_line)[1] != 'd') {
    return other_update_error("update public key has an unknown algorithm");
  }
  const std::span<const std::uint8_t> bytes(*key_line);
  return MinisignPublicKey{take<8>(bytes.subspan(2)), take<32>(bytes.subspan(10))};
}

UpdateResult<MinisignSignature> decode_minisign_signature(std::string_view base64_file) {
  const auto text = decode_text(base64_file);
  if (!text) return other_update_error("update signature is not valid base64");
  const auto lines = file_lines(*text);
  // With a wrong shape neither line is decoded, so a missing line is not indexed and both cases
  // end in the same error.
  const bool shaped =
      lines.size() == 4 && lines[0].starts_with(untrusted_prefix) && lines[2].starts_with(trusted_prefix);
  const auto signature_line = shaped ? decode_line(lines[1], 2 + 8 + 64) : std::nullopt;
  const auto global_line = shaped ? decode_line(lines[3], 64) : std::nullopt;
  if (!signature_line || !global_line)
    return other_update_error("update signature is not a minisign signature");

  // The two accepted names differ only in the case of the second letter, so the comparison has to
  // be exact.
  const std::string_view algorithm(reinterpret_cast<const char*>(signature_line->data()), 2);
  if (algorithm != "Ed" && algorithm != "ED")
    return other_update_error("update signature has an unknown algorithm");
  const std::span<const std::uint8_t> bytes(*signature_line);
  MinisignSignature signature;
  signature.prehashed = algorithm == "ED";
  signature.key_id = take<8>(bytes.subspan(2));
  signature.signature = take<64>(bytes.subspan(10));
  // The prefix is cut off because the global signature covers only the text after it.
  signature.trusted_comment = std::string(lines[2].substr(trusted_prefix.size()));
  signature.global_signature = take<64>(*global_line);
  return signature;
}

UpdateStatus verify_minisign(std::string_view bytes, const MinisignSignature& signature,
                             const MinisignPublicKey& key) {
  // Neither signature covers the key id. Comparing it names the two keys in the error; the proof
  // comes from the checks below.
  if (signature.key_id != key.key_id) {
    return other_update_error(fmt::format("update signature was made with key {}, not with the update key {}",
                                          key_id_text(signature.key_id), key_id_text(key.key_id)));
  }
  std::optional<std::string> digest;
  if (signature.prehashed) {
    digest = blake2b_512(bytes);
    if (!digest) return other_update_error("BLAKE2b-512 is not available");
  }
  // The view passed for a prehashed signature points into `digest`, which therefore has to outlive
  // the call.
  if (!ed25519_verify(key.key, signature.signature, digest ? *digest : bytes)) {
    return other_update_error("update signature does not match the package");
  }
  // The signed message is the 64 raw signature bytes followed directly by the comment, so a
  // comment taken from another signature does not match.
  std::string signed_comment(signature.signature.begin(), signature.signature.end());
  signed_comment += signature.trusted_comment;
  if (!ed25519_verify(key.key, signature.global_signature, signed_comment)) {
    return other_update_error(
        "the trusted comment of the update signature does not match its global signature");
  }
  return std::monostate{};
}

UpdateResult<std::string> verify_package_signature(std::string_view bytes, std::string_view signature_base64,
                                                   std::string_view pubkey_base64) {
  const auto key = decode_minisign_public_key(pubkey_base64);
  if (!key.ok()) return key.error();
  auto signature = decode_minisign_signature(signature_base64);
  if (!signature.ok()) return signature.error();
  if (auto verified = verify_minisign(bytes, signature.value(), key.value()); !verified.ok()) {
    return verified.error();
  }
  return std::move(signature.value().trusted_comment);
}

}  // namespace velmoranth_desktop_lib::updater
