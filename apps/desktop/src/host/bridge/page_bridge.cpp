#include "host/bridge/page_bridge.hpp"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include <QStringDecoder>
#include <QWebEnginePage>
#include <QWebEngineScript>

#include "host/bridge/app_origin.hpp"
#include "host/process/main_thread.hpp"
#include "util/json.hpp"
#include "util/log.hpp"

namespace velmoranth_desktop_lib::host {

namespace {

constexpr const char* bridge_log_target = "velmoranth_desktop_lib::bridge";

std::string json_string(std::string_view text) {
  std::string out;
  velmoranth_core::util::json::append_escaped(out, text);
  return out;
}

// The channel hands a page's number over as an integer when it has no fraction, else as a double.
bool is_number(const QVariant& value) {
  switch (value.typeId()) {
    case QMetaType::Double:
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::UInt:
    case QMetaType::ULongLong: return true;
    default: return false;
  }
}

// Whether the code unit could end or change a single-quoted JavaScript string literal: the quote, the
// backslash and the line terminators LF, CR, U+2028 and U+2029.
constexpr bool ends_literal(char16_t unit) {
  return unit == u'\'' || unit == u'\\' || unit == u'\n' || unit == u'\r' || (unit | 1) == 0x2029;
}

// A snapshot has a unit to escape in every few dozen, too many to go from one to the next with a search, so
// the passes below test a vector of units at a time.
using Units = std::int16_t __attribute__((vector_size(16)));
constexpr qsizetype lanes = sizeof(Units) / sizeof(char16_t);

Units load_units(const char16_t* text) {
  Units units;
  std::memcpy(&units, text, sizeof units);
  return units;
}

// -1 in the lanes that hold `unit`, 0 in the others.
Units lanes_of(Units units, char16_t unit) { return units == static_cast<std::int16_t>(unit); }

// -1 in the lanes whose unit escaping doubles: the quote, the backslash, LF and CR.
Units doubled_lanes(Units units) {
  return lanes_of(units, u'\'') | lanes_of(units, u'\\') | lanes_of(units, u'\n') | lanes_of(units, u'\r');
}

// -1 in the lanes of U+2028 and U+2029, which become six units.
Units separator_lanes(Units units) { return lanes_of(units | std::int16_t{1}, u'\u2029'); }

// How many units escaping adds to the `size` units at `text`.
qsizetype escape_growth(const char16_t* text, qsizetype size) {
  // A lane gains at most 5 a step, so it holds the sum of 4096 steps.
  constexpr int steps_per_sum = 4096;
  qsizetype growth = 0;
  qsizetype i = 0;
  while (i + lanes <= size) {
    Units sum{};
    for (int step = 0; step < steps_per_sum && i + lanes <= size; ++step, i += lanes) {
      const Units units = load_units(text + i);
      sum -= doubled_lanes(units) + 5 * separator_lanes(units);
    }
    for (qsizetype lane = 0; lane < lanes; ++lane) growth += static_cast<std::uint16_t>(sum[lane]);
  }
  for (; i < size; ++i) {
    if (ends_literal(text[i])) growth += (text[i] | 1) == 0x2029 ? 5 : 1;
  }
  return growth;
}

// Escapes, in place, the `size` units that start at `text` and have `growth` (escape_growth) free units
// after them. Goes from the end, so every unit moves once, a vector at a time where none needs an escape,
// and stops where the escapes run out: the units before the first escape stay where they are. Works on
// UTF-16, after the UTF-8 decoding has replaced every malformed sequence: no byte can swallow an escape.
void escape_in_place(char16_t* text, qsizetype size, qsizetype growth) {
  char16_t* from = text + size;
  char16_t* to = from + growth;
  while (to != from) {
    if (from - text >= lanes) {
      const Units units = load_units(from - lanes);
      const Units escapes = doubled_lanes(units) | separator_lanes(units);
      std::uint64_t halves[2];
      std::memcpy(halves, &escapes, sizeof halves);
      if ((halves[0] | halves[1]) == 0) {
        from -= lanes;
        to -= lanes;
        std::memcpy(to, &units, sizeof units);
        continue;
      }
    }
    const char16_t unit = *--from;
    if (!ends_literal(unit)) {
      *--to = unit;
      continue;
    }
    switch (unit) {
      case u'\n': *--to = u'n'; break;
      case u'\r': *--to = u'r'; break;
      case 0x2028:
      case 0x2029:
        to -= 5;
        std::copy_n(unit == 0x2028 ? u"u2028" : u"u2029", 5, to);
        break;
      default: *--to = unit; break;
    }
    *--to = u'\\';
  }
}

// Appends `utf8` decoded as QString::fromUtf8 does (every malformed sequence replaced, a leading byte order
// mark kept) and escaped, as a single-quoted JavaScript string literal, in the room `out` already has when
// that is enough.
void append_js_string(QString& out, std::string_view utf8) {
  QStringDecoder decoder(QStringDecoder::Utf8,
                         QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
  const QByteArrayView bytes(utf8.data(), static_cast<qsizetype>(utf8.size()));
  out.append(u'\'');
  const qsizetype start = out.size();
  out.resize(start + decoder.requiredSpace(bytes.size()));
  const QChar* end = decoder.appendToBuffer(out.data() + start, bytes);
  const qsizetype size = end - (out.constData() + start);
  const qsizetype growth = escape_growth(reinterpret_cast<const char16_t*>(out.constData()) + start, size);
  out.resize(start + size + growth);
  escape_in_place(reinterpret_cast<char16_t*>(out.data()) + start, size, growth);
  out.append(u'\'');
}

}  // namespace

const QString& EventScript::build(std::string_view name, std::string_view payload_json) {
  // Emptied, not cleared: the room stays for the next event. Decoding takes at most a unit per byte, and
  // escapes add a few.
  script_.resize(0);
  script_.reserve(static_cast<qsizetype>(name.size() + payload_json.size() + payload_json.size() / 16) + 64);
  script_.append(u"void window.__velmoranthEvents?.deliver(");
  append_js_string(script_, name);
  script_.append(u',');
  append_js_string(script_, payload_json);
  script_.append(u");");
  return script_;
}

PageBridge::PageBridge(std::string label, QWebEnginePage* page, CallHandler on_call)
    : QObject(page), label_(std::move(label)), page_(page), on_call_(std::move(on_call)) {}

bool PageBridge::on_app_origin() const { return page_ != nullptr && is_app_origin(page_->url()); }

void PageBridge::send_event(const QString& delivery_script) {
  if (on_app_origin()) page_->runJavaScript(delivery_script, QWebEngineScript::MainWorld);
}

void PageBridge::send_drag(const QString& kind, const QString& paths_json) {
  if (on_app_origin()) Q_EMIT drag(kind, paths_json);
}

void PageBridge::send_focus(bool focused) {
  if (on_app_origin()) Q_EMIT focus(focused);
}

void PageBridge::set_composited(bool composited) {
  if (composited == composited_) return;
  composited_ = composited;
  Q_EMIT compositedChanged(composited);
}

void PageBridge::invoke(const QVariant& id, const QJsonValue& command, const QJsonValue& args_json) {
  if (!on_app_origin()) {
    VM_LOG_WARN(
        bridge_log_target, "a call from {} on window {} was dropped: not the application's page",
        page_ != nullptr ? page_->url().toDisplayString().toStdString() : std::string("a closed page"),
        label_);
    return;
  }
  if (!is_number(id)) {
    reject(id, "invalid call: the id is not a number");
    return;
  }
  if (!command.isString()) {
    reject(id, "invalid call: the command name is not a text");
    return;
  }
  std::string name = command.toString().toStdString();
  if (!args_json.isString()) {
    reject(id, "invalid call of " + name + ": the arguments are not a JSON text");
    return;
  }
  std::string args = args_json.toString().toStdString();
  if (args.size() > max_call_arguments_bytes) {
    reject(id, "invalid call of " + name + ": the arguments pass 32 MiB");
    return;
  }
  QPointer<PageBridge> self(this);
  commands::Reply reply(name, [self, id](commands::ReplyAnswer answer) {
    run_on_main_thread([self, id, answer = std::move(answer)] {
      if (self != nullptr) self->answer(id, answer);
    });
  });
  on_call_(commands::CommandCall{label_, std::move(name), std::move(args), std::move(reply)});
}

void PageBridge::answer(const QVariant& id, const commands::ReplyAnswer& answer) {
  if (!on_app_origin()) return;
  const std::string value = answer.success ? answer.body : json_string(answer.body);
  Q_EMIT reply(id, answer.success, QString::fromStdString(value));
}

void PageBridge::reject(const QVariant& id, const std::string& text) {
  answer(id, commands::ReplyAnswer{false, text});
}

}  // namespace velmoranth_desktop_lib::host
