#include "host/page_bridge.hpp"

#include <QStringDecoder>
#include <QWebEnginePage>
#include <QWebEngineScript>

#include "host/app_origin.hpp"
#include "host/main_thread.hpp"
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

// Appends `text` as a single-quoted JavaScript string literal. Only the quote, the backslash and the line
// terminators (LF, CR, U+2028, U+2029) can end or change a literal, and JSON text holds few of them, so
// most of a payload goes as it is. Works on UTF-16, after the UTF-8 decoding has replaced every malformed
// sequence: no byte can swallow an escape.
void append_js_string(QString& out, QStringView text) {
  out.append(u'\'');
  qsizetype run = 0;
  for (qsizetype i = 0; i < text.size(); ++i) {
    QStringView escape;
    switch (text[i].unicode()) {
      case u'\'': escape = u"\\'"; break;
      case u'\\': escape = u"\\\\"; break;
      case u'\n': escape = u"\\n"; break;
      case u'\r': escape = u"\\r"; break;
      case 0x2028: escape = u"\\u2028"; break;
      case 0x2029: escape = u"\\u2029"; break;
      default: continue;
    }
    out.append(text.sliced(run, i - run));
    out.append(escape);
    run = i + 1;
  }
  out.append(text.sliced(run));
  out.append(u'\'');
}

// Decodes `utf8` as QString::fromUtf8 does (every malformed sequence replaced, a leading byte order mark
// kept) into `out`, in the room it already has when that is enough.
void decode_utf8(QString& out, std::string_view utf8) {
  QStringDecoder decoder(QStringDecoder::Utf8,
                         QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
  const QByteArrayView bytes(utf8.data(), static_cast<qsizetype>(utf8.size()));
  out.resize(decoder.requiredSpace(bytes.size()));
  const QChar* end = decoder.appendToBuffer(out.data(), bytes);
  out.resize(end - out.constData());
}

}  // namespace

const QString& EventScript::build(std::string_view name, std::string_view payload_json) {
  const QString name_text = QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size()));
  decode_utf8(payload_, payload_json);
  // Emptied, not cleared: the room stays for the next event.
  script_.resize(0);
  script_.reserve(payload_.size() + payload_.size() / 64 + name_text.size() + 64);
  script_.append(u"void window.__velmoranthEvents?.deliver(");
  append_js_string(script_, name_text);
  script_.append(u',');
  append_js_string(script_, payload_);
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
