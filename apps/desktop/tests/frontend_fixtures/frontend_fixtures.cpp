/*
 * Produces a fixed set of files for the front end's tests: snapshots, update offers, notices and
 * diagnostics as JSON, and one thumbnail as PNG. Small builders make the devices, history, pairing
 * requests and transfers, full_snapshot() joins them, and the snapshot for an event is derived
 * from the full one. fixture_files() serializes everything and pairs each result with its file
 * name. Times are given relative to fixture_now_ms or as Seoul wall-clock times and never read
 * from the clock, so the data stays the same from run to run. Ids tie the records together across
 * the builders.
 */
#include "frontend_fixtures.hpp"

#include <string_view>
#include <utility>

#include "diagnostics_fixtures.hpp"
#include "engine/ui/snapshot.hpp"
#include "engine/ui/snapshot_json.hpp"
#include "events/notice_json.hpp"
#include "media/png_encode.hpp"
#include "media/rgba_image.hpp"
#include "updater/update_info_json.hpp"

namespace velmoranth_desktop_lib::frontend_fixtures {

namespace {

namespace engine = velmoranth_core::engine;
namespace store = velmoranth_core::store;
using store::ClipKind;
using store::HistoryEntry;

constexpr std::string_view media_dir = "/home/minji/.local/share/dev.velmoranth.desktop/media/";
// Links three things: the id of the image entry, the paths in that entry and the name of the PNG
// in fixture_files(). They match only because all are built from this constant.
constexpr std::string_view thumb_entry_id = "5b0e4a52-8c1f-4f0e-9d57-3c2a1e7b9f60";

// Unix ms of a wall-clock time in Seoul (UTC+9 all year).
std::int64_t seoul_ms(int year, unsigned month, unsigned day, int hour, int minute) {
  // Days from 1970-01-01 to the civil date (H. Hinnant's algorithm).
  const int y = year - (month <= 2 ? 1 : 0);
  // Shifts negative years down by 399 first, because integer division rounds toward zero and the
  // era has to round down.
  const int era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  // Counts days from 1 March, so that a leap day falls at the end of the year: 1 March gives 0,
  // and 1 January gives (153 * 10 + 2) / 5 = 306. For months from March on, the -3 wraps in
  // unsigned arithmetic and still gives the right month.
  const unsigned doy = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  // For 13 March 2026 the era is 5, the year in it 26 and the day of the year 12, so doe is 9490 +
  // 6 - 0 + 12 = 9508 and days is 730485 + 9508 - 719468 = 20525.
  const std::int64_t days = static_cast<std::int64_t>(era) * 146097 + doe - 719468;
  // Taking 9 hours off turns Seoul time into UTC, and the result may fall on the day before: 00:05
  // on 1 January becomes 15:05 on 31 December. For 18:20 on 13 March 2026 the result is
  // 1773393600000.
  return ((days * 24 + hour - 9) * 60 + minute) * 60'000;
}

// Copies the text byte by byte without a terminator, so that JSON and PNG contents share one type.
std::vector<std::uint8_t> bytes_of(const std::string& text) { return {text.begin(), text.end()}; }

// The quotes in the name and the backslashes in the folder make the serializer escape both.
engine::SnapshotMe this_device() {
  return {.id = "0f8c2d1e-6b3a-4c59-8e7d-2a1b9c4d5e6f",
          .name = "민지의 \"사무실\" PC",
          .platform = "windows",
          .port = 42901,
          .addresses = {"192.168.0.12", "10.20.0.5"},
          .downloadDir = "C:\\Users\\민지\\Downloads\\Velmoranth"};
}

// Fields not set here, such as autoSend and syncImages, keep their defaults. The device name
// repeats the one in this_device(), as both describe the same machine.
store::Settings tuned_settings() {
  store::Settings settings;
  settings.deviceName = "민지의 \"사무실\" PC";
  settings.autoReceive = false;
  settings.syncFiles = false;
  settings.maxAutoFileMb = 250;
  settings.historyLimit = 500;
  settings.excludedApps = {{.id = "keepass.exe", .name = "KeePass"}, {.id = "1password.exe", .name = "1Password"}};
  settings.quickShortcut = "ctrl+alt+v";
  settings.quickAutoPaste = false;
  settings.onboarded = true;
  settings.theme = "dark";
  return settings;
}

// Two paired and two unpaired devices, each pair with one online and one offline. The first two
// ids return as sources in the history, the third is the target of the outgoing pairing; all four
// also appear in the diagnostics report, so an id has to be changed in every place.
std::vector<engine::DeviceView> devices() {
  return {
      {.id = "a3c5e7f9-1b2d-4e6f-8a0b-c1d2e3f4a5b6",
       .name = "민지의 MacBook",
       .platform = "macos",
       .os = "macOS 14.4",
       .address = "192.168.0.21",
       .port = 42901,
       .paired = true,
       .online = true,
       .lastError = std::nullopt,
       .autoSend = false,
       .pending = 3},
      {.id = "b4d6f8a0-2c3e-4f70-9b1c-d2e3f4a5b6c7",
       .name = "갤럭시 S24",
       .platform = "android",
       .os = std::nullopt,
       .address = std::nullopt,
       .port = 42901,
       .paired = true,
       .online = false,
       .lastError = "연결 시간 초과",
       .autoSend = true,
       .pending = 0},
      {.id = "c5e7a9b1-3d4f-4081-8c2d-e3f4a5b6c7d8",
       .name = "<img src=x onerror=alert(1)>",
       .platform = "ios",
       .os = "iOS 17.2",
       .address = "192.168.0.31",
       .port = 42901,
       .paired = false,
       .online = true,
       .lastError = std::nullopt,
       .autoSend = true,
       .pending = 0},
      {.id = "d6f8b0c2-4e5a-4192-9d3e-f4a5b6c7d8e9",
       .name = "서재 \"Linux\" 박스",
       .platform = "linux",
       .os = std::nullopt,
       .address = "fe80::1",
       .port = 50000,
       .paired = false,
       .online = false,
       .lastError = std::nullopt,
       .autoSend = true,
       .pending = 0},
  };
}

// Starts an entry that was copied on this device: the source name and platform are its own and
// sourceId is left at its default. The hash is the same for every entry, so it cannot be used to
// tell them apart.
HistoryEntry entry(std::string id, ClipKind kind, std::int64_t ts, std::uint64_t size) {
  HistoryEntry e;
  e.id = std::move(id);
  e.kind = kind;
  e.ts = ts;
  e.size = size;
  e.hash = "9f86d081884c7d659a2feaa0c55ad015a3bf4f1b2b0b822cd15d6c15b0f00a08";
  e.sourceName = "민지의 \"사무실\" PC";
  e.sourcePlatform = "windows";
  return e;
}

// Replaces the source set by entry(), so it must run after it. The id is that of the first device
// in devices().
void from_mac(HistoryEntry& e) {
  e.sourceId = "a3c5e7f9-1b2d-4e6f-8a0b-c1d2e3f4a5b6";
  e.sourceName = "민지의 MacBook";
  e.sourcePlatform = "macos";
}

// Covers text, images and files with their optional members sometimes set and sometimes not. The
// list is not in order of time: the second entry is 40 seconds old and the first two minutes, and
// the pinned entries stand among the others.
std::vector<HistoryEntry> history() {
  std::vector<HistoryEntry> list;

  HistoryEntry rich = entry("11111111-1111-4111-8111-111111111111", ClipKind::Text, fixture_now_ms - 2 * 60'000, 61);
  // The run of blank lines and the quotes test both the escaping and how a preview shortens text.
  rich.text = "회의록 \"초안\"\n\n\n\n둘째 줄 — 다음 주 화요일";
  rich.rich = std::string(media_dir) + "11111111-1111-4111-8111-111111111111.rich.json";
  from_mac(rich);
  list.push_back(rich);

  HistoryEntry secret = entry("22222222-2222-4222-8222-222222222222", ClipKind::Text, fixture_now_ms - 40'000, 14);
  secret.text = "hunter2-비밀번호";
  // Both sensitive and pinned, a combination that no other entry has.
  secret.sensitive = true;
  secret.pinned = true;
  list.push_back(secret);

  HistoryEntry image = entry(std::string(thumb_entry_id), ClipKind::Image, fixture_now_ms - 3 * 3'600'000, 482'133);
  image.mime = "image/png";
  image.path = std::string(media_dir) + std::string(thumb_entry_id) + ".png";
  image.thumb = std::string(media_dir) + std::string(thumb_entry_id) + ".thumb.png";
  // The same 8 to 5 shape as the thumbnail: 1920 x 1200 divided by 8 is the 240 x 150 that
  // thumbnail_png() draws.
  image.width = 1920;
  image.height = 1200;
  image.owned = true;
  from_mac(image);
  list.push_back(image);

  // Has neither thumb nor width and height, so a reader must cope with an image whose preview and
  // size are unknown.
  HistoryEntry bare_image =
      entry("33333333-3333-4333-8333-333333333333", ClipKind::Image, seoul_ms(2026, 3, 13, 18, 20), 9'830);
  bare_image.mime = "image/jpeg";
  bare_image.path = std::string(media_dir) + "33333333-3333-4333-8333-333333333333.jpg";
  bare_image.owned = true;
  list.push_back(bare_image);

  // One minute before midnight in Seoul, where a conversion with a wrong zone or rounding would
  // move the entry to another day.
  HistoryEntry file = entry("44444444-4444-4444-8444-444444444444", ClipKind::File, seoul_ms(2026, 3, 13, 23, 59),
                            5'368'709);
  file.name = "보고서 <script>alert(1)</script>.pdf";
  file.mime = "application/pdf";
  // The path lies in the download folder of this_device(), and owned is not set, unlike for the
  // files under media_dir.
  file.path = "C:\\Users\\민지\\Downloads\\Velmoranth\\보고서 <script>alert(1)</script>.pdf";
  file.sourceId = "b4d6f8a0-2c3e-4f70-9b1c-d2e3f4a5b6c7";
  file.sourceName = "갤럭시 S24";
  file.sourcePlatform = "android";
  list.push_back(file);

  // Five minutes into the new year in Seoul but still 31 December in UTC, so a reader that groups
  // by UTC day puts it in the wrong year.
  HistoryEntry pinned_file =
      entry("55555555-5555-4555-8555-555555555555", ClipKind::File, seoul_ms(2026, 1, 1, 0, 5), 1'048'576);
  pinned_file.name = "새해 계획.zip";
  pinned_file.mime = "application/zip";
  pinned_file.path = std::string(media_dir) + "55555555-5555-4555-8555-555555555555.zip";
  pinned_file.owned = true;
  pinned_file.pinned = true;
  list.push_back(pinned_file);

  HistoryEntry markup = entry("66666666-6666-4666-8666-666666666666", ClipKind::Text, seoul_ms(2025, 12, 31, 21, 30), 41);
  // Markup that was copied as plain text; it must come out as characters and not as elements or a
  // link.
  markup.text = "<b>굵게</b> & <i>기울임</i> <a href=\"javascript:alert(1)\">링크</a>";
  from_mac(markup);
  list.push_back(markup);

  // 734003200 bytes are 700 MiB, well over the 250 in tuned_settings(). The flag overAutoLimit is
  // set by hand, so it has to be kept in step with that limit.
  HistoryEntry held_file = entry("77777777-7777-4777-8777-777777777777", ClipKind::File,
                                 seoul_ms(2025, 12, 31, 9, 10), 734'003'200);
  held_file.name = "촬영 원본.mov";
  held_file.mime = "video/quicktime";
  held_file.path = "C:\\Users\\민지\\Videos\\촬영 원본.mov";
  held_file.overAutoLimit = true;
  list.push_back(held_file);

  return list;
}

// The second request tests the edges: its code starts with zeros and would lose them as a number,
// its platform is one that no other record uses, and its os is absent.
std::vector<engine::PairRequestView> incoming() {
  return {{.requestId = "7a1b2c3d-4e5f-4a6b-8c7d-9e0f1a2b3c4d",
           .device = {.id = "e7a9c1d3-5f6b-41a3-8e4f-a5b6c7d8e9f0",
                      .name = "지훈의 iPad",
                      .platform = "ios",
                      .port = 42901,
                      .os = "iPadOS 17.4"},
           .address = "192.168.0.44",
           .code = "482913"},
          {.requestId = "8b2c3d4e-5f6a-4b7c-9d8e-0f1a2b3c4d5e",
           .device = {.id = "f8b0d2e4-6a7c-42b4-9f5a-b6c7d8e9f0a1",
                      .name = "\"회의실\" 노트북",
                      .platform = "beos",
                      .port = 42901,
                      .os = std::nullopt},
           .address = "fe80::2",
           .code = "007311"}};
}

// The first transfer is exactly half done, 524288 of 1048576. The second has a total of 0, so a
// percentage computed from it without a check would divide by zero.
std::vector<engine::TransferInfo> transfers() {
  return {{.id = "t-0001",
           .name = "발표 자료 (최종).pptx",
           .deviceName = "민지의 MacBook",
           .direction = engine::TransferDirection::Send,
           .done = 524'288,
           .total = 1'048'576},
          {.id = "t-0002",
           .name = "<b>사진</b>.heic",
           .deviceName = "갤럭시 S24",
           .direction = engine::TransferDirection::Receive,
           .done = 0,
           .total = 0}};
}

// A full snapshot: every record kind, each optional member present somewhere and absent somewhere.
engine::Snapshot full_snapshot() {
  engine::Snapshot snapshot;
  snapshot.me = this_device();
  snapshot.settings = tuned_settings();
  snapshot.paused = true;
  // 30 * 60000 is 1800000 ms, so the pause ends half an hour after the fixture's present.
  snapshot.pausedUntil = fixture_now_ms + 30 * 60'000;
  snapshot.devices = devices();
  snapshot.history = history();
  snapshot.historyRev = 42;
  snapshot.incoming = incoming();
  // Points at the third device in devices(), which is not paired yet. A waiting attempt carries a
  // code and no message; the failed one in event_snapshot() is the reverse.
  snapshot.outgoing = engine::OutgoingPairView{.deviceId = "c5e7a9b1-3d4f-4081-8c2d-e3f4a5b6c7d8",
                                               .deviceName = "<img src=x onerror=alert(1)>",
                                               .code = "615204",
                                               .status = engine::PairStatus::Waiting,
                                               .message = std::nullopt};
  snapshot.transfers = transfers();
  return snapshot;
}

// The very first start: nothing paired, nothing copied, no network, settings at their defaults.
engine::Snapshot first_start_snapshot() {
  engine::Snapshot snapshot;
  snapshot.me = {.id = "0f8c2d1e-6b3a-4c59-8e7d-2a1b9c4d5e6f",
                 .name = "DESKTOP-7Q2K",
                 .platform = "windows",
                 .port = 42901,
                 .addresses = {},
                 .downloadDir = "C:\\Users\\민지\\Downloads\\Velmoranth"};
  snapshot.settings.deviceName = "DESKTOP-7Q2K";
  // Makes the history present but empty. Without this call the optional would stay unset and the
  // member would be left out, as it is in event_snapshot().
  snapshot.history.emplace();
  return snapshot;
}

// A push after a change that left the history alone: no "history" member; the pairing attempt has failed.
engine::Snapshot event_snapshot() {
  // Starts from the full snapshot, so devices, settings and historyRev keep their values; only
  // what is set below differs.
  engine::Snapshot snapshot = full_snapshot();
  snapshot.paused = false;
  snapshot.pausedUntil = std::nullopt;
  // Unset rather than cleared: an empty list would say that the history is now empty, while an
  // absent one says that it did not change.
  snapshot.history = std::nullopt;
  snapshot.incoming.clear();
  snapshot.outgoing = engine::OutgoingPairView{.deviceId = "c5e7a9b1-3d4f-4081-8c2d-e3f4a5b6c7d8",
                                               .deviceName = "<img src=x onerror=alert(1)>",
                                               .code = std::nullopt,
                                               .status = engine::PairStatus::Failed,
                                               .message = "상대 기기에서 거절했습니다"};
  snapshot.transfers.clear();
  return snapshot;
}

// An offered update with notes as a feed writes them, and one whose feed has none.
std::string update_info_fixture() {
  namespace updater = velmoranth_desktop_lib::updater;
  const updater::UpdateInfo with_notes{.version = "0.2.0",
                                       .current = "0.1.0",
                                       .notes = "- 빠른 붙여넣기 창 \"개선\"\n- <b>굵은</b> 이름도 글자로 보임"};
  const updater::UpdateInfo without_notes{.version = "0.2.1-beta.1", .current = "0.1.0", .notes = std::nullopt};
  // The two objects are joined by hand into one array, giving a file with notes as text in the
  // first element and null in the second.
  return "[" + updater::update_info_json(with_notes) + "," + updater::update_info_json(without_notes) + "]\n";
}

// One notice of every kind, the texts as peers may choose them.
std::string notices_fixture() {
  using engine::Notice;
  const std::vector<Notice> notices = {
      Notice{Notice::Received{.kind = ClipKind::Text, .from = "민지의 MacBook", .label = "회의록 \"초안\""}},
      Notice{Notice::Received{.kind = ClipKind::Image, .from = "<img src=x onerror=alert(1)>", .label = "이미지"}},
      Notice{Notice::Received{.kind = ClipKind::File, .from = "갤럭시 S24", .label = "보고서.pdf"}},
      Notice{Notice::PairRequest{.device_name = "지훈의 iPad", .code = "482913"}},
      Notice{Notice::Error{.message = ""}},
      Notice{Notice::Paired{.device_name = "서재 \"Linux\" 박스"}},
  };
  std::string out = "[";
  for (const auto& notice : notices) {
    // The text starts as "[" alone, so a length above 1 means that a notice has already been
    // written and a comma is needed.
    if (out.size() > 1) out += ",";
    out += velmoranth_desktop_lib::notice_json(notice);
  }
  return out + "]\n";
}

// The thumbnail of the image entry: a 240 x 150 gradient, as the thumbnailer would store it.
std::vector<std::uint8_t> thumbnail_png() {
  velmoranth_core::media::RgbaImage image{.width = 240, .height = 150, .pixels = {}};
  // Four bytes for each pixel: 240 * 150 * 4 = 144000.
  image.pixels.reserve(std::size_t{240} * 150 * 4);
  for (std::uint32_t y = 0; y < image.height; ++y) {
    for (std::uint32_t x = 0; x < image.width; ++x) {
      // Red grows from 36 at the left to 215 at the right edge (239 * 180 / 240 = 179), and green
      // from 90 at the top to 209 at the bottom. Both stay below 256, so the casts lose nothing.
      // Blue and alpha are constant at 255.
      image.pixels.push_back(static_cast<std::uint8_t>(36 + x * 180 / image.width));
      image.pixels.push_back(static_cast<std::uint8_t>(90 + y * 120 / image.height));
      image.pixels.push_back(255);
      image.pixels.push_back(255);
    }
  }
  return velmoranth_core::media::encode_png(image).value();
}

}  // namespace

std::vector<FixtureFile> fixture_files() {
  // The first file tells the reader which instant and zone to use, as ages like "two minutes" only
  // come out right against fixture_now_ms. The PNG's name matches the end of the thumb path in the
  // image entry, so a test can serve it for that path. Each JSON text ends in one line end, added
  // here for the snapshots and by the builders for the rest.
  return {
      {"instant.json", bytes_of("{\"now\":" + std::to_string(fixture_now_ms) + ",\"zone\":\"Asia/Seoul\"}\n")},
      {"snapshot-full.json", bytes_of(engine::serialize_snapshot(full_snapshot()) + "\n")},
      {"snapshot-first-start.json", bytes_of(engine::serialize_snapshot(first_start_snapshot()) + "\n")},
      {"snapshot-event.json", bytes_of(engine::serialize_snapshot(event_snapshot()) + "\n")},
      {"update-info.json", bytes_of(update_info_fixture())},
      {"notices.json", bytes_of(notices_fixture())},
      {"diagnostics-peers.json", bytes_of(diagnostics_peers_json())},
      {"diagnostics-offline.json", bytes_of(diagnostics_offline_json())},
      {"diagnostics-clear.json", bytes_of(diagnostics_clear_json())},
      {"media/" + std::string(thumb_entry_id) + ".thumb.png", thumbnail_png()},
  };
}

}  // namespace velmoranth_desktop_lib::frontend_fixtures
