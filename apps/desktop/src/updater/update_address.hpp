#pragma once

#include <string>
#include <string_view>

#include "updater/update_error.hpp"
#include "updater/updater_settings.hpp"

namespace velmoranth_desktop_lib::updater {

// The address with "{{current_version}}", "{{target}}" (the operating system), "{{arch}}" and
// "{{bundle_type}}" filled in, also where they are written percent-encoded ("%7B%7Barch%7D%7D", either case).
std::string fill_placeholders(std::string_view address, const BuildTarget& target,
                              std::string_view current_version);

// Whether the updater may request the address: HTTPS anywhere, and plain HTTP to a loopback IP address
// only where `plain_loopback_allowed` (an address configured so, or a package offered by a feed from such an
// address: the tests' servers). The error (kind Other) says why not; `what` names the address in it
// ("update address").
UpdateStatus check_request_address(std::string_view address, std::string_view what,
                                   bool plain_loopback_allowed);
bool is_plain_loopback_address(std::string_view address);

// The package's file name: the last segment of the address's path, percent-decoding undone, made a safe file
// name; "velmoranth-update" when nothing usable is left.
std::string package_file_name(std::string_view address);

}  // namespace velmoranth_desktop_lib::updater
