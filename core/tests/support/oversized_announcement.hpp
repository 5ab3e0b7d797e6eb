#pragma once

// The texts of an announcement (a hello, a pair request, a beacon) far past what this device keeps of
// another device's, and what it keeps of them.

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace velmoranth_test {

inline std::string repeated(const std::string& piece, std::size_t times) {
  std::string text;
  text.reserve(piece.size() * times);
  for (std::size_t i = 0; i < times; ++i) text += piece;
  return text;
}

struct OversizedAnnouncement {
  // Framed in white space, and 3 bytes a character.
  std::string name = "  " + repeated("가", 40'000) + "\t";
  std::string platform = std::string(200'000, 'p');
  // 2 bytes a character.
  std::string os = repeated("é", 100'000);
  // A word past the byte bound first, then more short words than are kept.
  std::vector<std::string> caps = {
      std::string(33, 'x'), "resume", "history", "c0", "c1", "c2", "c3", "c4", "c5", "c6", "c7"};
};

struct KeptAnnouncement {
  std::string name = repeated("가", 64);
  std::string platform = std::string(64, 'p');
  std::string os = repeated("é", 64);
  std::vector<std::string> caps = {"resume", "history", "c0", "c1", "c2", "c3", "c4", "c5"};
};

// Whether `got` is what is kept, shown by its size when it is not: a text that was not cut is far too long
// to print.
inline ::testing::AssertionResult is_kept(const std::optional<std::string>& got, const std::string& kept) {
  if (got == kept) return ::testing::AssertionSuccess();
  if (!got) return ::testing::AssertionFailure() << "absent";
  return ::testing::AssertionFailure() << "a text of " << got->size() << " bytes, not " << kept.size();
}

// Ids that are no UUID text: no device of the protocol makes one.
inline const std::vector<std::string> ids_not_uuid = {
    "phone",
    "",
    "5d1f0c3e8a2b4c6d9e0f112233445566",       // no hyphens
    "5d1f0c3e-8a2b-4c6d-9e0f-11223344556",    // one digit short
    "5d1f0c3e-8a2b-4c6d-9e0f-1122334455667",  // one digit over
    "5d1f0c3g-8a2b-4c6d-9e0f-112233445566",   // not hexadecimal
    "5d1f0c3e-8a2b4-c6d-9e0f-112233445566",   // a hyphen out of place
};

}  // namespace velmoranth_test
