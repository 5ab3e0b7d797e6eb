/*
 * Builds three connection reports and returns each as JSON text with a line end. Every report
 * starts from the same healthy device; a fixture then changes only the fields its situation needs
 * and serializes the result. The peers and their hints are written by hand here, not computed from
 * each other, so a change to one has to be carried over to the other.
 */
#include "diagnostics_fixtures.hpp"

#include <optional>
#include <string>
#include <string_view>

#include "engine/ui/diagnostics.hpp"

namespace velmoranth_desktop_lib::frontend_fixtures {

namespace {

using velmoranth_core::engine::Diagnostics;
using velmoranth_core::engine::HintLevel;

// The device every report describes; each fixture changes what it shows.
Diagnostics this_device_diagnostics() {
  // Addresses, peers and hints are left unset, so a fixture that does not fill them reports none.
  Diagnostics report;
  report.version = "0.1.0";
  report.platform = "windows";
  report.os = "Windows 11";
  report.deviceName = "민지의 \"사무실\" PC";
  report.port = 42901;
  report.listening = true;
  report.mdns = true;
  report.beacon = true;
  return report;
}

std::string report_json(const Diagnostics& report) {
  return velmoranth_core::engine::serialize_diagnostics(report) + "\n";
}

// U+2011 between "Wi" and "Fi", as every text of the survey writes it.
constexpr std::string_view wifi = "Wi\u2011Fi";

// Joins the two halves around the shared spelling with its special hyphen. An empty first half
// puts the word at the start, as the offline report does.
std::string with_wifi(std::string_view before, std::string_view after) {
  return std::string(before) + std::string(wifi) + std::string(after);
}

}  // namespace

std::string diagnostics_peers_json() {
  Diagnostics report = this_device_diagnostics();
  report.beacon = false;
  report.addresses = {{.ip = "192.168.0.12", .prefix = 24}, {.ip = "10.20.0.5", .prefix = 16}};
  // Set by hand and not derived from the list: of the four peers below only two have seen set.
  report.seenNearby = 3;
  // Zero and absent are different here: an rttMs of 0 is a measured answer, while nullopt means
  // there was none and comes with a probeError. The long probe error is the 16 characters of "os
  // error 10061: " plus 484 times x, 500 in all without a space in the long run, which tests how a
  // page wraps it.
  report.peers = {
      {.id = "a3c5e7f9-1b2d-4e6f-8a0b-c1d2e3f4a5b6",
       .name = "민지의 MacBook",
       .platform = "macos",
       .address = "192.168.0.21",
       .seen = true,
       .lastSeenSecs = 2,
       .rttMs = 0,
       .probeError = std::nullopt,
       .lastError = "연결 시간 초과",
       .pending = 3,
       .caps = {"resume", "history"}},
      {.id = "b4d6f8a0-2c3e-4f70-9b1c-d2e3f4a5b6c7",
       .name = "갤럭시 S24",
       .platform = "android",
       .address = std::nullopt,
       .seen = false,
       .lastSeenSecs = std::nullopt,
       .rttMs = std::nullopt,
       .probeError = "주소 모름",
       .lastError = "연결 시간 초과",
       .pending = 0,
       .caps = {}},
      {.id = "c5e7a9b1-3d4f-4081-8c2d-e3f4a5b6c7d8",
       .name = "<img src=x onerror=alert(1)>",
       .platform = "ios",
       .address = "192.168.0.31",
       .seen = true,
       .lastSeenSecs = 0,
       .rttMs = std::nullopt,
       .probeError = "os error 10061: " + std::string(484, 'x'),
       .lastError = std::nullopt,
       .pending = 0,
       .caps = {"resume"}},
      {.id = "d6f8b0c2-4e5a-4192-9d3e-f4a5b6c7d8e9",
       .name = "서재 \"Linux\" 박스",
       .platform = "linux",
       .address = "10.77.0.9",
       .seen = false,
       .lastSeenSecs = 3600,
       .rttMs = std::nullopt,
       .probeError = "응답 시간 초과",
       .lastError = std::nullopt,
       .pending = 1,
       .caps = {"resume", "history"}},
  };
  report.hints = {
      {.level = HintLevel::Warn, .text = "민지의 MacBook: 연결은 되지만 보내지 못한 항목이 3개 있습니다. 곧 다시 보냅니다."},
      {.level = HintLevel::Warn,
       .text = with_wifi("갤럭시 S24: 주소를 아직 모릅니다. 두 기기가 같은 ", " 에 있고 앱이 켜져 있는지 확인하세요.")},
      {.level = HintLevel::Error,
       .text = with_wifi("<img src=x onerror=alert(1)>: 기기는 보이지만 연결이 안 됩니다. 공유기의 \u2018AP 격리\u2019(게스트 ",
                         ")나 방화벽이 막고 있을 수 있습니다.")},
      {.level = HintLevel::Warn, .text = with_wifi("서재 \"Linux\" 박스: 다른 네트워크에 있습니다 (10.77.0.9). 같은 ", " 에 연결하세요.")},
  };
  return report_json(report);
}

std::string diagnostics_offline_json() {
  Diagnostics report = this_device_diagnostics();
  // The port differs from the base report and appears again in the second hint; the two must stay
  // equal.
  report.port = 42917;
  report.listening = false;
  report.mdns = false;
  report.beacon = false;
  report.hints = {
      {.level = HintLevel::Error, .text = with_wifi("", " 나 유선 랜에 연결되어 있지 않습니다.")},
      {.level = HintLevel::Error, .text = "포트 42917 에서 연결을 받지 못하고 있습니다. 앱을 다시 켜 보세요."},
      {.level = HintLevel::Warn, .text = "자동 탐색이 꺼져 있습니다. IP 주소로 직접 연결해야 합니다."},
  };
  return report_json(report);
}

std::string diagnostics_clear_json() {
  // Listening and both kinds of discovery stay on as in the base report; with an address added,
  // nothing is left to warn about.
  Diagnostics report = this_device_diagnostics();
  report.addresses = {{.ip = "192.168.0.12", .prefix = 24}};
  report.hints = {{.level = HintLevel::Ok, .text = "문제가 없습니다. 아직 연결한 기기가 없습니다."}};
  return report_json(report);
}

}  // namespace velmoranth_desktop_lib::frontend_fixtures
