/*
 * Keeps secrets in the Windows Credential Manager as generic credentials. Writing, reading and
 * deleting derive the target name from service and user in the same way, so the same pair must be
 * given to reach the same entry. A secret comes in as UTF-8, is stored as UTF-16, and is checked
 * and converted back when read. The store object has no fields; the system holds all the state.
 */
#include <windows.h>
// wincred.h needs the types of windows.h.
#include <wincred.h>

#include <cstring>
#include <memory>

#include "platform/credential_store.hpp"
#include "platform/windows/last_error.hpp"
#include "platform/windows/wide_text.hpp"

namespace velmoranth_core::platform {

namespace {

using windows::last_error;

// The failure of a call that reads or deletes a credential, where "not found" is an answer, not a fault.
util::Error lookup_error(const char* what) {
  // Must run straight after the failed call, before anything else changes the thread's last error.
  if (GetLastError() == ERROR_NOT_FOUND) {
    return util::Error::io(util::ErrorKind::NotFound, "no such credential").context(what);
  }
  return last_error(what);
}

// Memory from CredReadW has to go back through CredFree, so unique_ptr needs this deleter.
struct CredentialFree {
  void operator()(CREDENTIALW* credential) const { CredFree(credential); }
};

// The blob holds UTF-16 code units; anything that is not whole, valid UTF-16 is not one of our secrets.
util::Result<std::string> secret_of(const CREDENTIALW& credential) {
  const DWORD size = credential.CredentialBlobSize;
  if (size % 2 != 0) return util::Error(util::ErrorKind::InvalidData, "credential secret is not UTF-16");
  // An empty secret is valid and returns here, because WideCharToMultiByte fails on a length of
  // zero.
  if (size == 0) return std::string();
  std::wstring wide(size / 2, L'\0');
  std::memcpy(wide.data(), credential.CredentialBlob, size);
  // This first call only measures. WC_ERR_INVALID_CHARS makes a lone surrogate fail with 0 instead
  // of turning into U+FFFD, and the explicit input length keeps a terminator out of the count.
  const int length = WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, wide.data(),
                                         static_cast<int>(wide.size()), nullptr, 0, nullptr, nullptr);
  if (length <= 0) return util::Error(util::ErrorKind::InvalidData, "credential secret is not UTF-16");
  std::string text(static_cast<std::size_t>(length), '\0');
  WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, wide.data(), static_cast<int>(wide.size()), text.data(),
                      length, nullptr, nullptr);
  return text;
}

class CredentialManagerStore final : public CredentialStore {
 public:
  util::Status put(std::string_view service, std::string_view user, std::string_view secret) override {
    // CREDENTIALW takes non-const pointers into these strings, so they are mutable locals that
    // outlive the CredWriteW call.
    std::wstring target = windows::wide_from_utf8(credential_target_name(service, user));
    std::wstring user_name = windows::wide_from_utf8(user);
    std::wstring blob = windows::wide_from_utf8(secret);
    std::wstring comment = L"Velmoranth session key";
    wchar_t empty_alias[] = L"";

    CREDENTIALW credential{};
    credential.Flags = 0;
    credential.Type = CRED_TYPE_GENERIC;
    credential.TargetName = target.data();
    credential.Comment = comment.data();
    // Enterprise persistence lets the key roam with the user's profile, as the configuration file does.
    credential.Persist = CRED_PERSIST_ENTERPRISE;
    // Counted in bytes without a terminator: "abc" gives 6, which secret_of halves back to 3
    // units.
    credential.CredentialBlobSize = static_cast<DWORD>(blob.size() * sizeof(wchar_t));
    credential.CredentialBlob = reinterpret_cast<LPBYTE>(blob.data());
    credential.AttributeCount = 0;
    credential.Attributes = nullptr;
    credential.TargetAlias = empty_alias;
    credential.UserName = user_name.data();
    if (!CredWriteW(&credential, 0)) return last_error("CredWriteW");
    return {};
  }

  util::Result<std::string> get(std::string_view service, std::string_view user) override {
    const std::wstring target = windows::wide_from_utf8(credential_target_name(service, user));
    CREDENTIALW* raw = nullptr;
    if (!CredReadW(target.c_str(), CRED_TYPE_GENERIC, 0, &raw)) return lookup_error("CredReadW");
    // Frees the credential on return, after secret_of has copied the text out of it.
    const std::unique_ptr<CREDENTIALW, CredentialFree> credential(raw);
    return secret_of(*credential);
  }

  util::Status remove(std::string_view service, std::string_view user) override {
    const std::wstring target = windows::wide_from_utf8(credential_target_name(service, user));
    if (!CredDeleteW(target.c_str(), CRED_TYPE_GENERIC, 0)) return lookup_error("CredDeleteW");
    return {};
  }
};

}  // namespace

CredentialStore& system_credential_store() {
  static CredentialManagerStore store;
  return store;
}

}  // namespace velmoranth_core::platform
