/*
 * Builds the hello message from the device's identity.
 */
#include "protocol/hello.hpp"

#include <string>

namespace velmoranth_core::protocol {

// The initializers must stay in the order in which Plain::Hello declares its members, or this does
// not compile.
Plain::Hello hello_message(const DeviceIdentity& identity) {
  return Plain::Hello{
      .v = record_version,
      .id = identity.id,
      .name = identity.name,
      .platform = identity.platform,
      .port = identity.port,
      .os = identity.os,
      .caps = {std::string(capability_resume), std::string(capability_history)},
  };
}

}  // namespace velmoranth_core::protocol
