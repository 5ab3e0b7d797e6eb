/*
 * Turns a survey record into the Korean sentences shown to the user, each with a severity.
 * diagnostic_hints checks the device as a whole first and then hands each paired device to
 * peer_hint, which uses outside_local_subnets to tell a device on another network from one that is
 * blocked or silent. Nothing here does I/O or keeps state, so the other fields of the record must
 * be filled in before the hints are asked for.
 */
#include <fmt/format.h>

#include <cstdint>

#include "engine/ui/diagnostics.hpp"
#include "engine/peer_target.hpp"

namespace velmoranth_core::engine {

namespace {

// Every "Wi‑Fi" below is written with U+2011 NON-BREAKING HYPHEN, and ‘AP 격리’ with U+2018 and U+2019.
constexpr std::string_view no_address_text = "Wi\u2011Fi 나 유선 랜에 연결되어 있지 않습니다.";
constexpr std::string_view not_listening_text =
    "포트 {} 에서 연결을 받지 못하고 있습니다. 앱을 다시 켜 보세요.";
constexpr std::string_view discovery_off_text = "자동 탐색이 꺼져 있습니다. IP 주소로 직접 연결해야 합니다.";
// The placeholders are filled by position, the name first and the count second, so a reworded
// sentence must keep that order.
constexpr std::string_view pending_text =
    "{}: 연결은 되지만 보내지 못한 항목이 {}개 있습니다. 곧 다시 보냅니다.";
constexpr std::string_view address_unknown_text =
    "{}: 주소를 아직 모릅니다. 두 기기가 같은 Wi\u2011Fi 에 있고 앱이 켜져 있는지 확인하세요.";
constexpr std::string_view other_network_text =
    "{}: 다른 네트워크에 있습니다 ({}). 같은 Wi\u2011Fi 에 연결하세요.";
constexpr std::string_view blocked_text =
    "{}: 기기는 보이지만 연결이 안 됩니다. "
    "공유기의 \u2018AP 격리\u2019(게스트 Wi\u2011Fi)나 방화벽이 막고 있을 수 있습니다.";
constexpr std::string_view not_seen_text =
    "{}: 보이지 않습니다. 앱이 켜져 있는지, 같은 Wi\u2011Fi 인지 확인하세요.";
constexpr std::string_view all_connected_text = "모든 기기와 연결되어 있습니다.";
constexpr std::string_view nothing_paired_text = "문제가 없습니다. 아직 연결한 기기가 없습니다.";

// The 32-bit value of a dotted IPv4 text of at most 15 characters.
std::optional<std::uint32_t> dotted_ipv4(std::string_view text) {
  if (text.size() > 15) return std::nullopt;
  const auto address = parse_ip_text(text);
  // A short IPv6 text such as fe80::1 passes the length test and is turned away here.
  if (!address || !address->is_v4()) return std::nullopt;
  return address->to_v4().to_uint();
}

bool contains(const InterfaceAddress& entry, std::uint32_t address) {
  const auto network = dotted_ipv4(entry.ip);
  // A prefix of 0 would give an empty mask that matches every address, and then no device could
  // ever count as being outside.
  if (!network || entry.prefix < 1 || entry.prefix > 32) return false;
  // For a prefix of 24 the shift leaves 0x000000FF and the inversion gives 0xFFFFFF00. 32 is
  // handled apart because shifting a 32-bit value by its full width is undefined.
  const std::uint32_t mask = entry.prefix == 32 ? ~std::uint32_t{0} : ~(~std::uint32_t{0} >> entry.prefix);
  return (address & mask) == (*network & mask);
}

// Rules 4a to 4e for one device: the first that matches, or none for a reachable device with nothing waiting.
std::optional<DiagnosticHint> peer_hint(const DiagnosticPeer& peer,
                                        std::span<const InterfaceAddress> addresses) {
  if (peer.rttMs) {
    if (peer.pending == 0) return std::nullopt;
    return DiagnosticHint{HintLevel::Warn, fmt::format(pending_text, peer.name, peer.pending)};
  }
  // This has to come before the subnet test, which dereferences the address.
  if (!peer.address) return DiagnosticHint{HintLevel::Warn, fmt::format(address_unknown_text, peer.name)};
  // Tested before the sighting, so a device seen lately but outside the local subnets is reported
  // as being on another network, not as blocked.
  if (outside_local_subnets(*peer.address, addresses)) {
    return DiagnosticHint{HintLevel::Warn, fmt::format(other_network_text, peer.name, *peer.address)};
  }
  if (peer.seen) return DiagnosticHint{HintLevel::Error, fmt::format(blocked_text, peer.name)};
  return DiagnosticHint{HintLevel::Warn, fmt::format(not_seen_text, peer.name)};
}

}  // namespace

bool outside_local_subnets(std::string_view address, std::span<const InterfaceAddress> addresses) {
  const auto ip = dotted_ipv4(address);
  if (!ip || (*ip >> 24) == 127 || addresses.empty()) return false;
  for (const auto& entry : addresses) {
    if (contains(entry, *ip)) return false;
  }
  return true;
}

std::vector<DiagnosticHint> diagnostic_hints(const Diagnostics& diagnostics) {
  std::vector<DiagnosticHint> hints;
  if (diagnostics.addresses.empty()) hints.push_back({HintLevel::Error, std::string(no_address_text)});
  if (!diagnostics.listening) {
    hints.push_back({HintLevel::Error, fmt::format(not_listening_text, diagnostics.port)});
  }
  if (!diagnostics.mdns && !diagnostics.beacon)
    hints.push_back({HintLevel::Warn, std::string(discovery_off_text)});
  for (const auto& peer : diagnostics.peers) {
    if (auto hint = peer_hint(peer, diagnostics.addresses)) hints.push_back(std::move(*hint));
  }
  // Runs last, since the all-clear depends on no rule above having added anything; it also keeps
  // the result from being empty.
  if (hints.empty()) {
    hints.push_back(
        {HintLevel::Ok, std::string(diagnostics.peers.empty() ? nothing_paired_text : all_connected_text)});
  }
  return hints;
}

}  // namespace velmoranth_core::engine
