#pragma once

#include <string_view>

namespace velmoranth_core::clipboard {

// Whether a copied text looks like a one-time code or a password, so that it is kept out of history sync,
// side files and merges and can expire. Judged on the text without surrounding white space:
//   - empty, or longer than 120 characters: never;
//   - 4 to 8 ASCII digits once all white space is removed ("123 456"): always;
//   - a code keyword ("인증", "코드", "code", "otp", "verification", "passcode", any letter case) together
//     with a maximal run of 4 to 8 ASCII digits;
//   - a password-like token: 8 to 64 ASCII characters, no white space, not a link, mail address or path
//     ("://", "@", a backslash, a leading "/", "~" or "www."), with at least three of lower case, upper case,
//     digits and punctuation.
bool looks_sensitive(std::string_view text);

}  // namespace velmoranth_core::clipboard
