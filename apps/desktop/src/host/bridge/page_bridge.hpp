#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

#include <QJsonValue>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariant>
#include <QWebEnginePage>

#include "commands/command_call.hpp"

namespace velmoranth_desktop_lib::host {

// The largest argument text a page may send with one call.
inline constexpr std::size_t max_call_arguments_bytes = std::size_t{32} << 20;

// Builds the script that hands one event to the page's receiver `window.__velmoranthEvents`, name and
// payload as string literals: whatever the texts hold, the script does nothing else. Built once per event
// for all pages. The builder decodes and escapes the payload in place, in one buffer kept from one event to
// the next, because fresh buffers of a snapshot's size for every event cost more in page faults than the
// copy itself.
class EventScript {
 public:
  // The script of one event, valid until the next call.
  const QString& build(std::string_view name, std::string_view payload_json);

 private:
  QString script_;
};

// The channel object "bridge" of one page. The page calls `invoke`; the host answers through `reply` and
// sends `drag` and `focus` (to this window's page); the page reads whether its window is composited from
// `composited`, kept current by the channel. Events skip the channel: the host runs their delivery
// script in the page, which saves the channel's second JSON round of a large payload. Every call is taken,
// and every signal and event sent, only while the page shows the embedded origin; anything else is dropped
// unanswered, so no other page learns that the bridge exists. Lives on the main thread.
class PageBridge final : public QObject {
  Q_OBJECT
  Q_PROPERTY(bool composited READ composited NOTIFY compositedChanged)

 public:
  // Receives every well-formed call; its reply may answer from any thread.
  using CallHandler = std::function<void(commands::CommandCall call)>;

  PageBridge(std::string label, QWebEnginePage* page, CallHandler on_call);

  const std::string& label() const { return label_; }
  QWebEnginePage* page() const { return page_; }
  bool on_app_origin() const;

  void send_event(const QString& delivery_script);
  void send_drag(const QString& kind, const QString& paths_json);
  void send_focus(bool focused);

  // Whether a compositing manager draws the window. Without one, whatever the page leaves transparent
  // shows black, so the page paints it instead; true until the host learns otherwise.
  bool composited() const { return composited_; }
  void set_composited(bool composited);

  // The page's call: `id` a number, `command` a text, `args_json` a JSON text of at most 32 MiB. A call that
  // breaks one of these is rejected with a text, under the id as it came.
  Q_INVOKABLE void invoke(const QVariant& id, const QJsonValue& command, const QJsonValue& args_json);

 Q_SIGNALS:
  // `value_json` is the result's JSON text, or for a rejection the JSON string of its text.
  void reply(const QVariant& id, bool ok, const QString& value_json);
  void drag(const QString& kind, const QString& paths_json);
  void focus(bool focused);
  void compositedChanged(bool composited);

 private:
  void answer(const QVariant& id, const commands::ReplyAnswer& answer);
  void reject(const QVariant& id, const std::string& text);

  std::string label_;
  QPointer<QWebEnginePage> page_;
  CallHandler on_call_;
  bool composited_ = true;
};

}  // namespace velmoranth_desktop_lib::host
