#include "diagnostics_fixtures.hpp"

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "util/json.hpp"

namespace velmoranth_desktop_lib::frontend_fixtures {

namespace {

// The report as the diagnostics command sends it: every key in this order, absent values as null. Its
// serializer lives with the engine's connection survey; these records carry the same field names, so the
// fixtures can move onto it unchanged.
struct InterfaceAddress {
  std::string ip;
  std::uint8_t prefix = 0;
};

struct DiagnosticPeer {
  std::string id;
  std::string name;
  std::string platform;
  std::optional<std::string> address;
  bool seen = false;
  std::optional<std::uint64_t> lastSeenSecs;
  std::optional<std::uint64_t> rttMs;
  std::optional<std::string> probeError;
  std::optional<std::string> lastError;
  std::uint64_t pending = 0;
  std::vector<std::string> caps;
};

struct DiagnosticHint {
  std::string level;
  std::string text;
};

struct Diagnostics {
  std::string version = "0.1.0";
  std::string platform = "windows";
  std::optional<std::string> os = "Windows 11";
  std::string deviceName = "민지의 \"사무실\" PC";
  std::uint16_t port = 42901;
  bool listening = true;
  std::vector<InterfaceAddress> addresses;
  bool mdns = true;
  bool beacon = true;
  std::uint64_t seenNearby = 0;
  std::vector<DiagnosticPeer> peers;
  std::vector<DiagnosticHint> hints;
};

using velmoranth_core::util::json::Writer;

void optional_number(Writer& out, const std::optional<std::uint64_t>& value) {
  if (value) {
    out.number(*value);
  } else {
    out.null();
  }
}

std::string report_json(const Diagnostics& report) {
  Writer out;
  out.begin_object();
  out.key("version").string(report.version);
  out.key("platform").string(report.platform);
  out.key("os").optional_string(report.os);
  out.key("deviceName").string(report.deviceName);
  out.key("port").number(report.port);
  out.key("listening").boolean(report.listening);
  out.key("addresses").begin_array();
  for (const auto& address : report.addresses) {
    out.begin_object();
    out.key("ip").string(address.ip);
    out.key("prefix").number(std::uint64_t{address.prefix});
    out.end_object();
  }
  out.end_array();
  out.key("mdns").boolean(report.mdns);
  out.key("beacon").boolean(report.beacon);
  out.key("seenNearby").number(report.seenNearby);
  out.key("peers").begin_array();
  for (const auto& peer : report.peers) {
    out.begin_object();
    out.key("id").string(peer.id);
    out.key("name").string(peer.name);
    out.key("platform").string(peer.platform);
    out.key("address").optional_string(peer.address);
    out.key("seen").boolean(peer.seen);
    out.key("lastSeenSecs");
    optional_number(out, peer.lastSeenSecs);
    out.key("rttMs");
    optional_number(out, peer.rttMs);
    out.key("probeError").optional_string(peer.probeError);
    out.key("lastError").optional_string(peer.lastError);
    out.key("pending").number(peer.pending);
    out.key("caps").string_list(peer.caps);
    out.end_object();
  }
  out.end_array();
  out.key("hints").begin_array();
  for (const auto& hint : report.hints) {
    out.begin_object();
    out.key("level").string(hint.level);
    out.key("text").string(hint.text);
    out.end_object();
  }
  out.end_array();
  out.end_object();
  return out.take() + "\n";
}

// U+2011 between "Wi" and "Fi", as every text of the survey writes it.
constexpr std::string_view wifi = "Wi\u2011Fi";

std::string with_wifi(std::string_view before, std::string_view after) {
  return std::string(before) + std::string(wifi) + std::string(after);
}

}  // namespace

std::string diagnostics_peers_json() {
  Diagnostics report;
  report.beacon = false;
  report.addresses = {{.ip = "192.168.0.12", .prefix = 24}, {.ip = "10.20.0.5", .prefix = 16}};
  report.seenNearby = 3;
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
      {.level = "warn", .text = "민지의 MacBook: 연결은 되지만 보내지 못한 항목이 3개 있습니다. 곧 다시 보냅니다."},
      {.level = "warn",
       .text = with_wifi("갤럭시 S24: 주소를 아직 모릅니다. 두 기기가 같은 ", " 에 있고 앱이 켜져 있는지 확인하세요.")},
      {.level = "error",
       .text = with_wifi("<img src=x onerror=alert(1)>: 기기는 보이지만 연결이 안 됩니다. 공유기의 \u2018AP 격리\u2019(게스트 ",
                         ")나 방화벽이 막고 있을 수 있습니다.")},
      {.level = "warn", .text = with_wifi("서재 \"Linux\" 박스: 다른 네트워크에 있습니다 (10.77.0.9). 같은 ", " 에 연결하세요.")},
  };
  return report_json(report);
}

std::string diagnostics_offline_json() {
  Diagnostics report;
  report.port = 42917;
  report.listening = false;
  report.mdns = false;
  report.beacon = false;
  report.hints = {
      {.level = "error", .text = with_wifi("", " 나 유선 랜에 연결되어 있지 않습니다.")},
      {.level = "error", .text = "포트 42917 에서 연결을 받지 못하고 있습니다. 앱을 다시 켜 보세요."},
      {.level = "warn", .text = "자동 탐색이 꺼져 있습니다. IP 주소로 직접 연결해야 합니다."},
  };
  return report_json(report);
}

std::string diagnostics_clear_json() {
  Diagnostics report;
  report.addresses = {{.ip = "192.168.0.12", .prefix = 24}};
  report.hints = {{.level = "ok", .text = "문제가 없습니다. 아직 연결한 기기가 없습니다."}};
  return report_json(report);
}

}  // namespace velmoranth_desktop_lib::frontend_fixtures
