/*
 * Converts DNS messages between wire bytes and the `Message` structure. Parsing goes through a
 * bounds-checked cursor that reads the header counts first and then the sections in wire order,
 * stopping at the first malformed part. Writing appends to a single buffer and remembers where
 * each name suffix began, so that later names can point back to it. In between, names are text
 * with a dot after each label, and dots or backslashes inside a label are escaped, which lets both
 * directions agree on where labels end.
 */
#include "discovery/dns_message.hpp"

#include <algorithm>
#include <map>
#include <optional>

namespace velmoranth_core::discovery::dns {

namespace {

constexpr std::size_t header_size = 12;
constexpr std::size_t max_name_wire = 255;
constexpr std::size_t max_label = 63;
// The two minimum sizes let `parse_message` refuse impossible counts before it reads any entry.
constexpr std::size_t min_question = 5;  // root name, type, class
constexpr std::size_t min_record = 11;   // root name, type, class, TTL, length
// Multicast DNS uses the top bit of the class field as a flag: unicast response wanted in a
// question, cache flush in a record. A class of 0x8001 is therefore class 1 with the flag set.
constexpr std::uint16_t class_mask = 0x7FFF;
constexpr std::uint16_t class_top_bit = 0x8000;

util::Error malformed(std::string what) { return util::Error(util::ErrorKind::InvalidData, std::move(what)); }
util::Error truncated() { return malformed("truncated DNS message"); }

char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// A cursor over the packet that never passes its end: each read checks before it advances.
// `remaining()` relies on this, as its unsigned subtraction would wrap otherwise.
class Reader {
 public:
  explicit Reader(std::span<const std::uint8_t> packet) : packet_(packet) {}

  std::size_t position() const { return position_; }
  std::size_t remaining() const { return packet_.size() - position_; }

  util::Result<std::uint16_t> u16() {
    if (remaining() < 2) return truncated();
    const auto value = static_cast<std::uint16_t>(packet_[position_] << 8 | packet_[position_ + 1]);
    position_ += 2;
    return value;
  }

  util::Result<std::uint32_t> u32() {
    VM_TRY(const std::uint16_t high, u16());
    VM_TRY(const std::uint16_t low, u16());
    return static_cast<std::uint32_t>(high) << 16 | low;
  }

  util::Result<std::span<const std::uint8_t>> bytes(std::size_t count) {
    if (remaining() < count) return truncated();
    auto piece = packet_.subspan(position_, count);
    position_ += count;
    return piece;
  }

  // A name, following compression pointers. Each pointer must lead before the start of the run of labels
  // it ends, so every jump goes further back and no chain of pointers can loop.
  util::Result<std::string> name() {
    std::string text;
    // Counts the encoded length, beginning with the closing zero byte. Labels reached through
    // pointers count too, so a small packet cannot expand into a huge name.
    std::size_t wire = 1;
    std::size_t cursor = position_;
    std::size_t run_start = cursor;
    std::optional<std::size_t> after;  // where reading goes on once the name is read
    for (;;) {
      if (cursor >= packet_.size()) return truncated();
      const std::uint8_t length = packet_[cursor];
      if ((length & 0xC0) == 0xC0) {
        if (cursor + 1 >= packet_.size()) return truncated();
        // A pointer is 14 bits wide: the bytes 0xC0 0x0C lead to offset 12, the first byte after
        // the header.
        const std::size_t target = static_cast<std::size_t>(length & 0x3F) << 8 | packet_[cursor + 1];
        if (target >= run_start) return malformed("DNS name pointer does not point back");
        // Only the first jump sets this. Later pointers lie in earlier parts of the packet, while
        // reading has to go on right behind the first one.
        if (!after) after = cursor + 2;
        cursor = run_start = target;
        continue;
      }
      // Refuses the prefixes 01 and 10, which leaves lengths of at most 63 for the code below.
      if ((length & 0xC0) != 0) return malformed("DNS label type not supported");
      if (length == 0) {
        position_ = after ? *after : cursor + 1;
        return text.empty() ? std::string(".") : text;
      }
      wire += 1 + length;
      if (wire > max_name_wire) return malformed("DNS name too long");
      if (cursor + 1 + length > packet_.size()) return truncated();
      const auto* label = reinterpret_cast<const char*>(packet_.data() + cursor + 1);
      // Without escaping, a single label "a.b" would read the same as the two labels "a" and "b".
      text += escape_label(std::string_view(label, length));
      text += '.';
      cursor += 1 + length;
    }
  }

 private:
  std::span<const std::uint8_t> packet_;
  std::size_t position_ = 0;
};

util::Result<RecordData> parse_data(Reader& reader, std::uint16_t type, std::size_t length) {
  const std::size_t end = reader.position() + length;
  if (reader.remaining() < length) return truncated();
  // Names are bounded by the packet, not by the record, so they could end before or beyond the
  // stated length. This check keeps the next record from being read at a wrong offset.
  const auto check_end = [&]() -> util::Status {
    if (reader.position() != end) return malformed("DNS record data does not fill its length");
    return {};
  };
  switch (type) {
    case A: {
      if (length != 4) return malformed("DNS A record of wrong length");
      VM_TRY(const std::uint32_t address, reader.u32());
      return RecordData(Ipv4Data{address});
    }
    case AAAA: {
      if (length != 16) return malformed("DNS AAAA record of wrong length");
      VM_TRY(const auto bytes, reader.bytes(16));
      Ipv6Data data;
      std::copy(bytes.begin(), bytes.end(), data.bytes.begin());
      return RecordData(data);
    }
    case PTR: {
      VM_TRY(std::string target, reader.name());
      VM_TRY_STATUS(check_end());
      return RecordData(PtrData{std::move(target)});
    }
    case SRV: {
      Srv srv;
      VM_TRY(srv.priority, reader.u16());
      VM_TRY(srv.weight, reader.u16());
      VM_TRY(srv.port, reader.u16());
      VM_TRY(srv.target, reader.name());
      VM_TRY_STATUS(check_end());
      return RecordData(std::move(srv));
    }
    case TXT: {
      TxtData txt;
      while (reader.position() < end) {
        VM_TRY(const auto size_byte, reader.bytes(1));
        // The position is already past the size byte here. A size of 5 with 3 bytes left in the
        // record is refused, even if the packet itself goes on.
        if (reader.position() + size_byte[0] > end) return malformed("DNS TXT string overruns its record");
        VM_TRY(const auto string, reader.bytes(size_byte[0]));
        txt.strings.emplace_back(reinterpret_cast<const char*>(string.data()), string.size());
      }
      return RecordData(std::move(txt));
    }
    default: {
      VM_TRY(const auto bytes, reader.bytes(length));
      return RecordData(OpaqueData{{bytes.begin(), bytes.end()}});
    }
  }
}

// The record, or nothing for a record of another class, which is skipped.
util::Result<std::optional<Record>> parse_record(Reader& reader) {
  Record record;
  VM_TRY(record.name, reader.name());
  VM_TRY(record.type, reader.u16());
  VM_TRY(const std::uint16_t record_class, reader.u16());
  VM_TRY(record.ttl, reader.u32());
  VM_TRY(const std::uint16_t length, reader.u16());
  if ((record_class & class_mask) != class_in) {
    // The data is stepped over unparsed, since its format is only known for this class; the reader
    // still ends up at the next record.
    VM_TRY_STATUS(reader.bytes(length));
    return std::optional<Record>();
  }
  record.cacheFlush = (record_class & class_top_bit) != 0;
  VM_TRY(record.data, parse_data(reader, record.type, length));
  return std::optional<Record>(std::move(record));
}

util::Status parse_records(Reader& reader, std::uint16_t count, std::vector<Record>& into) {
  for (std::uint16_t i = 0; i < count; ++i) {
    VM_TRY(auto record, parse_record(reader));
    // `count` is the number on the wire, so `into` may gain fewer records than that.
    if (record) into.push_back(std::move(*record));
  }
  return {};
}

// The labels of a presentation-form name, escapes undone.
std::vector<std::string> split_name(std::string_view name) {
  std::vector<std::string> labels;
  std::string label;
  for (std::size_t i = 0; i < name.size(); ++i) {
    if (name[i] == '\\' && i + 1 < name.size()) {
      label += name[++i];
    } else if (name[i] == '.') {
      if (!label.empty()) labels.push_back(std::move(label));
      label.clear();
    } else {
      label += name[i];
    }
  }
  if (!label.empty()) labels.push_back(std::move(label));
  return labels;
}

// Builds one message from its first byte on. The stored suffix offsets are positions in `out_`, so
// the header has to go through the same writer before any name.
class Writer {
 public:
  void u8(std::uint8_t value) { out_.push_back(value); }
  void u16(std::uint16_t value) {
    out_.push_back(static_cast<std::uint8_t>(value >> 8));
    out_.push_back(static_cast<std::uint8_t>(value));
  }
  void u32(std::uint32_t value) {
    u16(static_cast<std::uint16_t>(value >> 16));
    u16(static_cast<std::uint16_t>(value));
  }
  void raw(std::string_view bytes) { out_.insert(out_.end(), bytes.begin(), bytes.end()); }

  void name(std::string_view text) {
    std::vector<std::string> labels = split_name(text);
    std::size_t wire = 1;
    std::size_t kept = 0;
    // Labels are cut to 63 bytes, and the first one that would take the name past 255 ends it.
    // This is settled before writing, so that the suffixes remembered below match the bytes really
    // written.
    for (auto& label : labels) {
      if (label.size() > max_label) label.resize(max_label);
      if (wire + 1 + label.size() > max_name_wire) break;
      wire += 1 + label.size();
      ++kept;
    }
    labels.resize(kept);
    for (std::size_t i = 0; i < labels.size(); ++i) {
      const std::string suffix = suffix_key(labels, i);
      // If "a.local." was written at offset 12, "local." is known at 14; a later "b.local." then
      // becomes the label "b" and the pointer 0xC00E. A pointer ends the name, so no zero byte
      // follows.
      if (const auto known = suffixes_.find(suffix); known != suffixes_.end()) {
        u16(static_cast<std::uint16_t>(0xC000 | known->second));
        return;
      }
      // Offsets from 0x4000 on do not fit a pointer's 14 bits, so suffixes there are not
      // remembered, though names there may still point to earlier ones.
      if (out_.size() < 0x4000) suffixes_.emplace(suffix, static_cast<std::uint16_t>(out_.size()));
      u8(static_cast<std::uint8_t>(labels[i].size()));
      raw(labels[i]);
    }
    u8(0);
  }

  void question(const Question& question) {
    name(question.name);
    u16(question.type);
    u16(static_cast<std::uint16_t>(class_in | (question.unicastResponse ? class_top_bit : 0)));
  }

  void record(const Record& record) {
    name(record.name);
    u16(record.type);
    u16(static_cast<std::uint16_t>(class_in | (record.cacheFlush ? class_top_bit : 0)));
    u32(record.ttl);
    // The length is unknown until the data is written, because a name inside may shrink to a
    // pointer. Two zero bytes hold the place and are overwritten below; the subtraction of 2
    // leaves the field itself out.
    const std::size_t length_at = out_.size();
    u16(0);
    std::visit([&](const auto& data) { write_data(data); }, record.data);
    const std::size_t length = out_.size() - length_at - 2;
    out_[length_at] = static_cast<std::uint8_t>(length >> 8);
    out_[length_at + 1] = static_cast<std::uint8_t>(length);
  }

  std::vector<std::uint8_t> take() { return std::move(out_); }

 private:
  static std::string suffix_key(const std::vector<std::string>& labels, std::size_t from) {
    std::string key;
    for (std::size_t i = from; i < labels.size(); ++i) {
      // Escaped like the text form, so labels that contain dots cannot produce the key of a
      // different name.
      key += escape_label(labels[i]);
      key += '.';
    }
    // Exact bytes: a pointer to a suffix that differs in letter case would change the name a reader gets.
    return key;
  }

  void write_data(const OpaqueData& data) { out_.insert(out_.end(), data.bytes.begin(), data.bytes.end()); }
  void write_data(const Ipv4Data& data) { u32(data.address); }
  void write_data(const Ipv6Data& data) { out_.insert(out_.end(), data.bytes.begin(), data.bytes.end()); }
  void write_data(const PtrData& data) { name(data.target); }
  void write_data(const Srv& data) {
    u16(data.priority);
    u16(data.weight);
    u16(data.port);
    name(data.target);
  }
  void write_data(const TxtData& data) {
    for (const auto& string : data.strings) {
      // One byte holds the length, so longer strings are cut to 255 bytes.
      const std::string_view kept = std::string_view(string).substr(0, 255);
      u8(static_cast<std::uint8_t>(kept.size()));
      raw(kept);
    }
  }

  std::vector<std::uint8_t> out_;
  std::map<std::string, std::uint16_t> suffixes_;
};

}  // namespace

// The inverse of `split_name` for one label; bytes other than dot and backslash pass through
// unchanged.
std::string escape_label(std::string_view label) {
  std::string text;
  text.reserve(label.size());
  for (const char c : label) {
    if (c == '.' || c == '\\') text += '\\';
    text += c;
  }
  return text;
}

// Only A to Z change, so UTF-8 sequences stay intact and the length stays the same.
std::string fold_case(std::string_view name) {
  std::string folded(name);
  std::transform(folded.begin(), folded.end(), folded.begin(), ascii_lower);
  return folded;
}

bool same_name(std::string_view left, std::string_view right) {
  // With both end iterators given, names of different length compare unequal instead of being read
  // past the shorter one.
  return std::equal(left.begin(), left.end(), right.begin(), right.end(),
                    [](char a, char b) { return ascii_lower(a) == ascii_lower(b); });
}

util::Result<Message> parse_message(std::span<const std::uint8_t> packet) {
  if (packet.size() > max_packet_size) return malformed("DNS message too large");
  Reader reader(packet);
  Message message;
  VM_TRY(message.id, reader.u16());
  VM_TRY(message.flags, reader.u16());
  VM_TRY(const std::uint16_t questions, reader.u16());
  VM_TRY(const std::uint16_t answers, reader.u16());
  VM_TRY(const std::uint16_t authorities, reader.u16());
  VM_TRY(const std::uint16_t additionals, reader.u16());
  // Widened first, as the sum of three 16-bit counts may not fit in 16 bits.
  const std::size_t records = std::size_t{answers} + authorities + additionals;
  // The six reads above took 12 bytes, so the subtraction cannot wrap. A 40-byte packet leaves 28
  // bytes; a claim of 3 records needs at least 33 and is refused here.
  if (questions * min_question + records * min_record > packet.size() - header_size) {
    return malformed("DNS counts exceed the message");
  }
  for (std::uint16_t i = 0; i < questions; ++i) {
    Question question;
    VM_TRY(question.name, reader.name());
    VM_TRY(question.type, reader.u16());
    VM_TRY(const std::uint16_t question_class, reader.u16());
    // Skipping is possible only now that the class has been read: a question ends there, so the
    // reader already stands at the next entry.
    if ((question_class & class_mask) != class_in) continue;
    question.unicastResponse = (question_class & class_top_bit) != 0;
    message.questions.push_back(std::move(question));
  }
  VM_TRY_STATUS(parse_records(reader, answers, message.answers));
  VM_TRY_STATUS(parse_records(reader, authorities, message.authorities));
  VM_TRY_STATUS(parse_records(reader, additionals, message.additionals));
  return message;
}

// The sections have to follow in the order of their counts, since nothing else in the message
// marks where one ends. Sharing one writer lets records point to names in the questions.
std::vector<std::uint8_t> write_message(const Message& message) {
  Writer writer;
  writer.u16(message.id);
  writer.u16(message.flags);
  writer.u16(static_cast<std::uint16_t>(message.questions.size()));
  writer.u16(static_cast<std::uint16_t>(message.answers.size()));
  writer.u16(static_cast<std::uint16_t>(message.authorities.size()));
  writer.u16(static_cast<std::uint16_t>(message.additionals.size()));
  for (const auto& question : message.questions) writer.question(question);
  for (const auto& record : message.answers) writer.record(record);
  for (const auto& record : message.authorities) writer.record(record);
  for (const auto& record : message.additionals) writer.record(record);
  return writer.take();
}

}  // namespace velmoranth_core::discovery::dns
