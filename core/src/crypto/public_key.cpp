#include "crypto/public_key.hpp"

#include <algorithm>
#include <optional>
#include <string>

#include "crypto/fatal.hpp"
#include "crypto/openssl_handles.hpp"

namespace velmoranth_core::crypto {

namespace {

constexpr std::uint8_t tag_sequence = 0x30;
constexpr std::uint8_t tag_bit_string = 0x03;
constexpr std::uint8_t tag_object_identifier = 0x06;

// Contents of the two object identifiers, without tag and length.
constexpr std::array<std::uint8_t, 7> oid_ec_public_key = {0x2A, 0x86, 0x48, 0xCE, 0x3D, 0x02, 0x01};
constexpr std::array<std::uint8_t, 8> oid_prime256v1 = {0x2A, 0x86, 0x48, 0xCE, 0x3D, 0x03, 0x01, 0x07};

// Everything of the SubjectPublicKeyInfo before the point: the two sequences, both identifiers and the bit
// string header with its "no unused bits" byte.
constexpr std::array<std::uint8_t, 26> spki_prefix = {
    0x30, 0x59, 0x30, 0x13, 0x06, 0x07, 0x2A, 0x86, 0x48, 0xCE, 0x3D, 0x02, 0x01,
    0x06, 0x08, 0x2A, 0x86, 0x48, 0xCE, 0x3D, 0x03, 0x01, 0x07, 0x03, 0x42, 0x00,
};

struct DerElement {
  std::uint8_t tag;
  std::span<const std::uint8_t> content;
};

// Reads one element off the front of `input`. Only the definite, minimal length forms of DER are taken; a
// key never needs more than two length bytes.
std::optional<DerElement> read_element(std::span<const std::uint8_t>& input) {
  if (input.size() < 2) return std::nullopt;
  const std::uint8_t tag = input[0];
  const std::uint8_t first = input[1];
  std::size_t header = 2;
  std::size_t length = 0;
  if (first < 0x80) {
    length = first;
  } else if (first == 0x81) {
    if (input.size() < 3 || input[2] < 0x80) return std::nullopt;
    length = input[2];
    header = 3;
  } else if (first == 0x82) {
    if (input.size() < 4 || input[2] == 0) return std::nullopt;
    length = (std::size_t{input[2]} << 8) | input[3];
    header = 4;
  } else {
    return std::nullopt;
  }
  if (input.size() - header < length) return std::nullopt;
  DerElement element{tag, input.subspan(header, length)};
  input = input.subspan(header + length);
  return element;
}

template <std::size_t N>
bool equals(std::span<const std::uint8_t> bytes, const std::array<std::uint8_t, N>& expected) {
  return std::equal(bytes.begin(), bytes.end(), expected.begin(), expected.end());
}

util::Error refused(std::string reason) {
  return util::Error(util::ErrorKind::InvalidData, "public key: " + std::move(reason));
}

util::Error not_spki() { return refused("not a DER SubjectPublicKeyInfo"); }

// Checks the SEC1 encoding and the curve equation, and gives the point back in uncompressed form.
util::Result<UncompressedPoint> decode_point(std::span<const std::uint8_t> encoded) {
  const bool uncompressed = encoded.size() == 65 && encoded[0] == 0x04;
  const bool compressed = encoded.size() == 33 && (encoded[0] == 0x02 || encoded[0] == 0x03);
  if (!uncompressed && !compressed) return refused("unsupported point encoding");

  const auto group = detail::p256_group();
  const detail::Point point(EC_POINT_new(group.get()));
  const detail::BignumCtx bn_context(BN_CTX_new());
  if (!point || !bn_context) detail::fatal("out of memory");
  // oct2point refuses coordinates not below the field prime, an x without a square root and, for the
  // uncompressed form, a point off the curve; the explicit checks below hold even if that ever changes.
  if (EC_POINT_oct2point(group.get(), point.get(), encoded.data(), encoded.size(), bn_context.get()) != 1 ||
      EC_POINT_is_at_infinity(group.get(), point.get()) ||
      EC_POINT_is_on_curve(group.get(), point.get(), bn_context.get()) != 1) {
    return refused("point is not on the curve");
  }
  UncompressedPoint out{};
  if (EC_POINT_point2oct(group.get(), point.get(), POINT_CONVERSION_UNCOMPRESSED, out.data(), out.size(),
                         bn_context.get()) != out.size()) {
    return refused("point is not on the curve");
  }
  return out;
}

}  // namespace

util::Result<UncompressedPoint> parse_public_key(std::span<const std::uint8_t> der) {
  std::span<const std::uint8_t> input = der;
  const auto spki = read_element(input);
  if (!spki || spki->tag != tag_sequence) return not_spki();
  if (!input.empty()) return refused("trailing bytes after the key");

  std::span<const std::uint8_t> fields = spki->content;
  const auto algorithm = read_element(fields);
  const auto bits = read_element(fields);
  if (!algorithm || algorithm->tag != tag_sequence || !bits || bits->tag != tag_bit_string ||
      !fields.empty()) {
    return not_spki();
  }

  std::span<const std::uint8_t> algorithm_fields = algorithm->content;
  const auto algorithm_id = read_element(algorithm_fields);
  if (!algorithm_id || algorithm_id->tag != tag_object_identifier) return not_spki();
  if (!equals(algorithm_id->content, oid_ec_public_key)) return refused("not an elliptic-curve key");
  const auto curve = read_element(algorithm_fields);
  if (!curve || !algorithm_fields.empty()) return not_spki();
  if (curve->tag == tag_sequence) return refused("explicit curve parameters are not accepted");
  if (curve->tag != tag_object_identifier || !equals(curve->content, oid_prime256v1)) {
    return refused("curve is not P-256");
  }

  // The first content byte of a bit string counts the unused bits of its last byte; a point uses them all.
  if (bits->content.empty() || bits->content[0] != 0x00) return not_spki();
  return decode_point(bits->content.subspan(1));
}

PublicKeyDer encode_public_key(const UncompressedPoint& point) {
  PublicKeyDer der{};
  std::copy(spki_prefix.begin(), spki_prefix.end(), der.begin());
  std::copy(point.begin(), point.end(), der.begin() + spki_prefix.size());
  return der;
}

}  // namespace velmoranth_core::crypto
