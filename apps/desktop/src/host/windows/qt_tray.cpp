#include "host/windows/qt_tray.hpp"

#include <optional>

#include <QAction>
#include <QApplication>
#include <QIcon>
#include <QImage>
#include <QMenu>
#include <QMouseEvent>
#include <QPixmap>
#include <QSystemTrayIcon>

#include "util/error.hpp"

namespace velmoranth_desktop_lib::host {

namespace {

using velmoranth_core::util::Error;
using velmoranth_core::util::ErrorKind;
using velmoranth_core::util::Status;

TrayIconEvent icon_event(QSystemTrayIcon::ActivationReason reason) {
  using Kind = TrayIconEvent::Kind;
  switch (reason) {
    case QSystemTrayIcon::Trigger:
      return {Kind::Click, TrayButton::Left, TrayButtonState::Released};
    case QSystemTrayIcon::Context:
      return {Kind::Click, TrayButton::Right, TrayButtonState::Released};
    case QSystemTrayIcon::MiddleClick:
      return {Kind::Click, TrayButton::Middle, TrayButtonState::Released};
    case QSystemTrayIcon::DoubleClick:
      return {Kind::DoubleClick, TrayButton::Left, TrayButtonState::Released};
    case QSystemTrayIcon::Unknown:
      break;
  }
  return {Kind::Move, TrayButton::Left, TrayButtonState::Released};
}

std::optional<TrayButton> tray_button(Qt::MouseButton button) {
  switch (button) {
    case Qt::LeftButton: return TrayButton::Left;
    case Qt::RightButton: return TrayButton::Right;
    case Qt::MiddleButton: return TrayButton::Middle;
    default: return std::nullopt;
  }
}

}  // namespace

// Under an XEmbed tray host Qt draws the icon in a widget of its own, which acts on the press: it reports
// the left button's press as a trigger and opens the menu on the right button's press. Its presses are
// taken here, and the release acts instead. Tray hosts over D-Bus never reach this widget.
class QtTray::EmbeddedIconButtons final : public QObject {
 public:
  explicit EmbeddedIconButtons(QtTray& tray) : QObject(qApp), tray_(tray) {}

  bool eventFilter(QObject* watched, QEvent* event) override {
    const QEvent::Type type = event->type();
    if (type != QEvent::MouseButtonPress && type != QEvent::MouseButtonRelease) return false;
    if (!watched->inherits("QSystemTrayIconSys")) return false;
    const auto* mouse = static_cast<const QMouseEvent*>(event);
    const std::optional<TrayButton> button = tray_button(mouse->button());
    if (!button || type == QEvent::MouseButtonPress) return true;
    if (*button == TrayButton::Right) tray_.menu_->popup(mouse->globalPosition().toPoint());
    tray_.handlers_.on_icon({TrayIconEvent::Kind::Click, *button, TrayButtonState::Released});
    return true;
  }

 private:
  QtTray& tray_;
};

Status QtTray::build(const TrayDefinition& definition, TrayHandlers handlers) {
  if (icon_ != nullptr) return Error(ErrorKind::Other, "the tray icon exists already");
  handlers_ = std::move(handlers);
  menu_ = new QMenu();
  for (const auto& entry : definition.menu) {
    if (entry.kind == TrayMenuEntry::Kind::Separator) {
      if (menu_->addSeparator() == nullptr) return Error(ErrorKind::Other, "the tray menu separator could not be made");
      continue;
    }
    QAction* action = menu_->addAction(QString::fromStdString(entry.label));
    if (action == nullptr) return Error(ErrorKind::Other, "the tray menu item " + entry.id + " could not be made");
    const bool marked = entry.kind == TrayMenuEntry::Kind::CheckItem;
    if (marked) {
      action->setCheckable(true);
      action->setChecked(false);
      check_items_.emplace(entry.id, action);
    }
    QObject::connect(action, &QAction::triggered, menu_, [this, action, marked, id = entry.id] {
      // Qt moves a checkable item's mark on the click itself, but the mark shows the state the next snapshot
      // reports (the choice can still fail), so the click's own move is taken back.
      if (marked) action->setChecked(!action->isChecked());
      handlers_.on_menu(id);
    });
  }
  QImage image;
  if (!image.loadFromData(definition.icon_png.data(), static_cast<int>(definition.icon_png.size()), "PNG")) {
    return Error(ErrorKind::InvalidData, "the tray icon could not be decoded");
  }
  icon_ = new QSystemTrayIcon(QIcon(QPixmap::fromImage(image)));
  icon_->setObjectName(QString::fromStdString(definition.id));
  icon_->setToolTip(QString::fromStdString(definition.tooltip));
  icon_->setContextMenu(menu_);
  qApp->installEventFilter(new EmbeddedIconButtons(*this));
  QObject::connect(icon_, &QSystemTrayIcon::activated, icon_,
                   [this](QSystemTrayIcon::ActivationReason reason) {
                     if (reason == QSystemTrayIcon::Unknown) return;
                     handlers_.on_icon(icon_event(reason));
                   });
  // Without a tray host the icon waits for one; that is no failure.
  icon_->show();
  return {};
}

void QtTray::set_checked(std::string_view id, bool checked) {
  const auto found = check_items_.find(id);
  if (found == check_items_.end()) return;
  // Only a user's choice triggers the item; setting the mark does not.
  found->second->setChecked(checked);
}

}  // namespace velmoranth_desktop_lib::host
