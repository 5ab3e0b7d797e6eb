#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "bytes.hpp"

namespace crypto_test {

// A P-384 key.
inline constexpr std::string_view p384_spki_text =
    "MHYwEAYHKoZIzj0CAQYFK4EEACIDYgAEL5SS9OqokJArCKIjwJkThbDI5nUoR+LCUfcLcZtnftEikWKMVl+PV6TiKZSytHC0"
    "YXUJQekV22sInioyjdXFpJ8Qg6R7oeA9+bxyOK/7Bf1edT3JVlPUsbNQ/gZzDUQt";

// A 1024-bit RSA key.
inline constexpr std::string_view rsa_spki_text =
    "MIGfMA0GCSqGSIb3DQEBAQUAA4GNADCBiQKBgQDJo2fPHmxi+5oP7tFUChdbNfATb29kOebC+wmzICYBgF/Qd8LtRHpNHS3G"
    "31NnJl1R56YWXsW6ZdqwQiVYOXViXfed07z5s3ViNNZIxY5k4g8uiRmHSW2R9UjeEleQf74mc5xsZYOrT0LcLMNR+1ALtZCX"
    "BCpcDC7zW+qhyrOVJQIDAQAB";

// A P-256 key whose parameters spell the curve out (prime, coefficients, generator, order) in place of
// naming it.
inline constexpr std::string_view explicit_p256_spki_text =
    "MIIBSzCCAQMGByqGSM49AgEwgfcCAQEwLAYHKoZIzj0BAQIhAP////8AAAABAAAAAAAAAAAAAAAA////////////////MFsE"
    "IP////8AAAABAAAAAAAAAAAAAAAA///////////////8BCBaxjXYqjqT57PrvVV2mIa8ZR0GsMxTsPY7zjw+J9JgSwMVAMSd"
    "NgiG5wSTamZ44ROdJreBn36QBEEEaxfR8uEsQkf4vOblY6RA8ncDfYEt6zOg9KE5RdiYwpZP40Li/hp/m47n60p8D54WK84z"
    "V2sxXs7LtkBoN79R9QIhAP////8AAAAA//////////+85vqtpxeehPO5ysL8YyVRAgEBA0IABIWL3/VE+gV5S7RZ2sXb6+ZV"
    "3FyggCz0Soi+s6xTi6mzKEjl5XkBOFHjRmFzhMKm/7Lnf52o89tVpq6sOnbkbdI=";

// The SubjectPublicKeyInfo of the P-256 generator G (the public key of the scalar 1).
inline constexpr std::string_view generator_spki_text =
    "MFkwEwYHKoZIzj0CAQYIKoZIzj0DAQcDQgAEaxfR8uEsQkf4vOblY6RA8ncDfYEt6zOg9KE5RdiYwpZP40Li/hp/m47n60p8"
    "D54WK84zV2sxXs7LtkBoN79R9Q==";

// The same algorithm identifier around a 33-byte compressed point, built by hand from the uncompressed
// SubjectPublicKeyInfo (0x02 for an even y, 0x03 for an odd one).
inline std::vector<std::uint8_t> compressed_spki(std::span<const std::uint8_t> uncompressed_spki) {
  const std::span<const std::uint8_t> x = uncompressed_spki.subspan(27, 32);
  const std::uint8_t y_last = uncompressed_spki[90];
  std::vector<std::uint8_t> der = from_hex("3039301306072a8648ce3d020106082a8648ce3d030107032200");
  der.push_back(static_cast<std::uint8_t>(0x02 | (y_last & 1)));
  der.insert(der.end(), x.begin(), x.end());
  return der;
}

}  // namespace crypto_test
