/*
 * Checks the program's credential store against the Windows Credential Manager itself, going in
 * through one side and looking from the other. What the store puts is read back with CredReadW to
 * pin each field, and odd blobs written with CredWriteW must be refused by the store's get.
 * Entries outlive the process, so the tests that create some also remove them through the store.
 */
#include <gtest/gtest.h>
#include <windows.h>
// wincred.h needs the types of windows.h.
#include <wincred.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/credential_store.hpp"

namespace platform = velmoranth_core::platform;
using velmoranth_core::util::ErrorKind;

namespace {

constexpr std::string_view service = "dev.velmoranth";

// Writes a credential by hand, with a blob the program would never write itself.
void write_raw(const wchar_t* target, const void* blob, DWORD size) {
  // The target must be spelled as the store spells it, user, dot, service, or get looks elsewhere:
  // "ns/odd" is found under "ns/odd.dev.velmoranth".
  CREDENTIALW credential{};
  credential.Type = CRED_TYPE_GENERIC;
  credential.TargetName = const_cast<wchar_t*>(target);
  credential.Persist = CRED_PERSIST_LOCAL_MACHINE;
  // Counted in bytes, not characters: the two wchar_t of the surrogate case make 4.
  credential.CredentialBlobSize = size;
  credential.CredentialBlob = static_cast<LPBYTE>(const_cast<void*>(blob));
  ASSERT_TRUE(CredWriteW(&credential, 0));
}

}  // namespace

TEST(CredentialManager, WritesTheCredentialWithItsExactFields) {
  const std::string ns(36, 'd');
  const std::string user = ns + "/" + std::string(36, 'p');
  const std::string key = "q83vEjRWeJASNFZ4kBI0VniQEjRWeJASNFZ4kBI0Vng=";
  auto& store = platform::system_credential_store();
  ASSERT_TRUE(store.put(service, user, key).ok());

  // 36 + 1 + 36 characters of user name and 15 of ".dev.velmoranth" make the 88 checked next.
  const std::wstring target = std::wstring(36, L'd') + L"/" + std::wstring(36, L'p') + L".dev.velmoranth";
  ASSERT_EQ(target.size(), 88u);
  // CredReadW allocates this block and its strings lie inside it, so the field checks come before
  // CredFree.
  CREDENTIALW* credential = nullptr;
  ASSERT_TRUE(CredReadW(target.c_str(), CRED_TYPE_GENERIC, 0, &credential));
  EXPECT_EQ(credential->Type, static_cast<DWORD>(CRED_TYPE_GENERIC));
  EXPECT_EQ(credential->Flags, 0u);
  EXPECT_EQ(credential->Persist, static_cast<DWORD>(CRED_PERSIST_ENTERPRISE));
  EXPECT_STREQ(credential->TargetName, target.c_str());
  ASSERT_NE(credential->UserName, nullptr);
  EXPECT_EQ(std::wstring(credential->UserName), std::wstring(36, L'd') + L"/" + std::wstring(36, L'p'));
  EXPECT_EQ(credential->AttributeCount, 0u);
  EXPECT_TRUE(credential->TargetAlias == nullptr || credential->TargetAlias[0] == L'\0');
  // UTF-16 little-endian, no terminating zero.
  ASSERT_EQ(credential->CredentialBlobSize, key.size() * 2);
  // The 44 characters of the key make 88 bytes; as they are ASCII, the high byte of each unit is
  // zero.
  for (std::size_t i = 0; i < key.size(); ++i) {
    EXPECT_EQ(credential->CredentialBlob[2 * i], static_cast<BYTE>(key[i]));
    EXPECT_EQ(credential->CredentialBlob[2 * i + 1], 0);
  }
  CredFree(credential);
  ASSERT_TRUE(store.remove(service, user).ok());
}

TEST(CredentialManager, ReplacesReadsAndDeletes) {
  auto& store = platform::system_credential_store();
  ASSERT_TRUE(store.put(service, "ns/a", "first").ok());
  // A second put on the same name replaces the value, and the Hangul shows that text beyond ASCII
  // survives the trip through UTF-16.
  ASSERT_TRUE(store.put(service, "ns/a", "second, 한글").ok());
  EXPECT_EQ(store.get(service, "ns/a").value_or(""), "second, 한글");
  ASSERT_TRUE(store.remove(service, "ns/a").ok());
  EXPECT_EQ(store.get(service, "ns/a").error().kind(), ErrorKind::NotFound);
  EXPECT_EQ(store.remove(service, "ns/a").error().kind(), ErrorKind::NotFound);
}

TEST(CredentialManager, RefusesBlobsThatAreNotWholeValidUtf16) {
  auto& store = platform::system_credential_store();
  // Three bytes are one and a half UTF-16 units.
  const char odd[] = {'a', 0, 'b'};
  write_raw(L"ns/odd.dev.velmoranth", odd, sizeof odd);
  const auto odd_length = store.get(service, "ns/odd");
  ASSERT_FALSE(odd_length.ok());
  EXPECT_EQ(odd_length.error().kind(), ErrorKind::InvalidData);
  // The length is even here, so only the content is wrong: a high surrogate with no low one after
  // it.
  const wchar_t lone_surrogate[] = {L'a', static_cast<wchar_t>(0xD800)};
  write_raw(L"ns/surrogate.dev.velmoranth", lone_surrogate, sizeof lone_surrogate);
  const auto surrogate = store.get(service, "ns/surrogate");
  ASSERT_FALSE(surrogate.ok());
  EXPECT_EQ(surrogate.error().kind(), ErrorKind::InvalidData);
  static_cast<void>(store.remove(service, "ns/odd"));
  static_cast<void>(store.remove(service, "ns/surrogate"));
}

TEST(CredentialManager, ARefusedWriteCarriesTheSystemsReason) {
  // A name far beyond what the Credential Manager takes.
  const auto put = platform::system_credential_store().put(service, std::string(40000, 'u'), "secret");
  ASSERT_FALSE(put.ok());
  const auto& error = put.error();
  ASSERT_TRUE(error.os_code().has_value());
  EXPECT_FALSE(error.os_code()->message().empty());
  // The chain runs from the outside in: the call that failed, then the system's own message.
  EXPECT_EQ(error.chain(), (std::vector<std::string>{"CredWriteW", error.os_code()->message()}));
}
