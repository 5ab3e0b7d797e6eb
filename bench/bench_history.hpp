#pragma once

// A full history as a Windows profile holds it, shared by the benchmarks that load, save or show one: text
// copies from a word to a long paragraph (longer than the snapshot's 2000-byte cut), Korean and English with
// the escapes real copies need, images and files with their paths. Deterministic for a given generator.

#include <random>
#include <string>
#include <vector>

#include "store/history.hpp"

namespace velmoranth_bench {

namespace store = velmoranth_core::store;

inline constexpr int history_entry_count = 1000;

inline std::string hex_digest(std::mt19937& random) {
  static constexpr char digits[] = "0123456789abcdef";
  std::string text(64, '0');
  for (auto& c : text) c = digits[random() % 16];
  return text;
}

inline std::string uuid_text(std::mt19937& random) {
  std::string text = hex_digest(random).substr(0, 32);
  text.insert(20, "-").insert(16, "-").insert(12, "-").insert(8, "-");
  return text;
}

inline std::vector<store::HistoryEntry> realistic_history(std::mt19937& random) {
  const std::string sentence =
      "회의록 초안입니다. \"Quarterly\" numbers\tand a link https://example.com/a?b=c\r\n";
  std::vector<store::HistoryEntry> history;
  for (int i = 0; i < history_entry_count; ++i) {
    store::HistoryEntry entry;
    entry.id = uuid_text(random);
    entry.hash = hex_digest(random);
    entry.ts = 1700000000000 - i * 60000;
    const int kind = static_cast<int>(random() % 20);
    if (i % 7 == 0) {
      entry.sourceId = uuid_text(random);
      entry.sourceName = "Galaxy S23";
      entry.sourcePlatform = "android";
    }
    const std::string media = "C:\\Users\\사용자\\AppData\\Roaming\\dev.velmoranth\\media\\" + entry.id;
    if (kind < 12) {
      entry.kind = store::ClipKind::Text;
      std::string text;
      const int repeats = 1 + static_cast<int>(random() % (kind < 9 ? 3 : 30));
      for (int r = 0; r < repeats; ++r) text += sentence;
      entry.text = text;
      entry.size = text.size();
      if (kind == 11) entry.rich = media + ".rich.json";
      entry.pinned = i % 50 == 0;
    } else if (kind < 17) {
      entry.kind = store::ClipKind::Image;
      entry.mime = "image/png";
      entry.path = media + ".png";
      entry.thumb = media + ".thumb.png";
      entry.width = 1920;
      entry.height = 1080;
      entry.size = 1000000 + random() % 3000000;
      entry.owned = true;
    } else {
      entry.kind = store::ClipKind::File;
      entry.name = "보고서 " + std::to_string(i) + ".pdf";
      entry.mime = "application/pdf";
      entry.path = "C:\\Users\\사용자\\Downloads\\Velmoranth\\" + *entry.name;
      entry.size = random() % 50000000;
    }
    history.push_back(std::move(entry));
  }
  return history;
}

}  // namespace velmoranth_bench
