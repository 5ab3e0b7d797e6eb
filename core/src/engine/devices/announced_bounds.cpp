/*
 * Trims what another device announces about itself before it is kept. The overloads for a hello,
 * pairing fields and a sighting share one step for identity texts, and a hello has its capability
 * list bounded as well.
 */
#include "engine/devices/announced_bounds.hpp"

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "engine/devices/device_name.hpp"
#include "protocol/uuid_text.hpp"
#include "util/unicode.hpp"

namespace velmoranth_core::engine {

namespace {

// A fresh string: one cut in place would keep the whole of what came as its capacity.
void cut_label(std::string& label) {
  label = std::string(util::cut_scalars(label, max_announced_label_chars));
}

// The id is checked before anything is written, which is what leaves a refused announcement
// unchanged.
bool bound_identity(const std::string& id, std::string& name, std::string& platform,
                    std::optional<std::string>& os) {
  if (!protocol::is_uuid_text(id)) return false;
  name = kept_device_name(name);
  cut_label(platform);
  if (os) cut_label(*os);
  return true;
}

// Overlong words go first, so they take none of the eight places: of ten words with three
// overlong, the other seven all stay. The last step asks for the spare capacity back.
void bound_caps(std::vector<std::string>& caps) {
  std::erase_if(caps, [](const std::string& word) { return word.size() > max_capability_bytes; });
  if (caps.size() > max_announced_caps) caps.resize(max_announced_caps);
  caps.shrink_to_fit();
}

}  // namespace

bool bound_announced(protocol::Plain::Hello& hello) {
  if (!bound_identity(hello.id, hello.name, hello.platform, hello.os)) return false;
  bound_caps(hello.caps);
  return true;
}

bool bound_announced(protocol::Plain::PairingFields& fields) {
  return bound_identity(fields.id, fields.name, fields.platform, fields.os);
}

bool bound_announced(Sighting& sighting) {
  return bound_identity(sighting.id, sighting.name, sighting.platform, sighting.os);
}

protocol::Plain invalid_device_id() {
  return protocol::Plain{protocol::Plain::Error{.code = "bad_request", .message = "invalid device id"}};
}

}  // namespace velmoranth_core::engine
