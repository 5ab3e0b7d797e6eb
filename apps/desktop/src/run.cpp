#include "run.hpp"

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include <QApplication>
#include <QIcon>
#include <QImage>
#include <QMetaObject>
#include <QPixmap>
#include <QWebEngineProfile>

#include "app/window_ops.hpp"
#include "autostart/autostart.hpp"
#include "config/app_context.hpp"
#include "config/window_icon.hpp"
#include "host/bridge/app_web_page.hpp"
#include "host/bridge/page_event_bus.hpp"
#include "host/bridge/url_schemes.hpp"
#include "host/calls/call_router.hpp"
#include "host/process/exit_signals.hpp"
#include "host/process/main_thread.hpp"
#include "host/process/program_services.hpp"
#include "host/process/qt_log.hpp"
#include "host/startup/engine_flags.hpp"
#include "host/startup/first_content.hpp"
#include "host/startup/qt_translations.hpp"
#include "host/windows/qt_tray.hpp"
#include "host/windows/qt_windows.hpp"
#include "host/windows/scene_graph.hpp"
#include "host/windows/web_window.hpp"
#include "instance/handover_inbox.hpp"
#include "instance/handover_listener.hpp"
#include "instance/private_folder.hpp"
#include "instance/single_instance.hpp"
#include "logbuf/log_sink.hpp"
#include "platform/app_data_folder.hpp"
#include "platform/private_folder.hpp"
#include "shell/setup.hpp"
#include "startup/fatal.hpp"
#include "startup/stack_thread.hpp"
#include "startup/x_display.hpp"
#include "util/log.hpp"

namespace velmoranth_desktop_lib {

namespace {

namespace fs = std::filesystem;
using startup::fail_startup;

constexpr const char* log_target = "velmoranth_desktop_lib";

fs::path usable_data_folder() {
  auto folder = velmoranth_core::platform::app_data_folder(config::identifier);
  if (!folder) fail_startup(folder.error().full(), std::nullopt);
  if (auto made = velmoranth_core::platform::create_private_folder(*folder); !made) {
    fail_startup("cannot create the application data folder " + folder->string() + ": " + made.error().full(),
                 std::nullopt);
  }
  return std::move(*folder);
}

instance::Handover this_launch(const std::vector<std::string>& arguments) {
  std::error_code error;
  const fs::path working_folder = fs::current_path(error);
  return {arguments, error ? std::string() : working_folder.native()};
}

// The lock of the running instance, or the end of this process once the running one has the hand-over.
instance::FirstInstance claim_or_hand_over(const fs::path& data_folder,
                                           const std::vector<std::string>& arguments) {
  const auto paths = instance::instance_paths(
      data_folder, instance::instance_socket_folder(std::getenv("XDG_RUNTIME_DIR"), fs::temp_directory_path(),
                                                    ::geteuid(), config::identifier));
  auto claim = instance::claim_instance(paths, this_launch(arguments),
                                        std::chrono::steady_clock::now() + instance::handover_time);
  if (!claim) {
    if (claim.error().kind() != velmoranth_core::util::ErrorKind::TimedOut) {
      fail_startup("cannot take the instance lock: " + claim.error().full(), data_folder);
    }
    // Another instance holds the lock but did not answer: this launch cannot show it.
    std::fprintf(stderr, "velmoranth: %s\n", claim.error().full().c_str());
    velmoranth_core::logbuf::init(data_folder);
    VM_LOG_ERROR(log_target, "second launch: {}", claim.error().full());
    std::exit(1);
  }
  if (std::holds_alternative<instance::HandedOver>(*claim)) std::exit(0);
  return std::get<instance::FirstInstance>(std::move(*claim));
}

config::AppContext build_context(const fs::path& data_folder) {
  std::optional<config::AppContext> context;
  const auto built = startup::run_on_stack_thread(startup::context_stack_bytes, [&] {
    context = config::build_app_context(config::load_embedded_window_icon);
  });
  if (!built)
    fail_startup("the application configuration could not be created: " + built.error().full(), data_folder);
  return std::move(*context);
}

// Serves the instance socket into `inbox`; nothing when this instance has no socket or the listener cannot
// start (later launches then cannot reach it).
std::unique_ptr<instance::HandoverListener> listen_for_later_launches(instance::FirstInstance& first,
                                                                      instance::HandoverInbox& inbox) {
  if (first.socket_error) {
    VM_LOG_WARN(log_target, "later launches cannot reach this instance: {}", first.socket_error->full());
  }
  if (!first.socket) return nullptr;
  auto started = instance::HandoverListener::start(
      std::move(*first.socket),
      [&inbox](instance::Handover handover) { inbox.receive(std::move(handover)); });
  if (!started) {
    VM_LOG_WARN(log_target, "later launches cannot reach this instance: {}", started.error().full());
    return nullptr;
  }
  return std::move(*started);
}

// The main window's page first and the others once it has drawn its first content (at once when it is
// hidden): until then they would take the main thread, which serves every page's files and calls, and the
// machine's cores from the page the user waits for, whose first full frame costs most of its start, to
// prepare windows that are shown later, if at all.
void load_pages_main_first(host::QtWindowService& windows, const std::vector<config::WindowConfig>& configs) {
  host::WebWindow* main = windows.find(main_window_label);
  std::vector<host::WebWindow*> later;
  for (const auto& config : configs) {
    if (config.label != main_window_label) later.push_back(windows.find(config.label));
  }
  if (main == nullptr) {
    for (host::WebWindow* window : later) window->load_page();
    return;
  }
  QObject::connect(
      main, &QWebEngineView::loadFinished, main,
      [main, later] {
        host::when_first_content_drawn(main->page(), [later] {
          for (host::WebWindow* window : later) window->load_page();
        });
      },
      Qt::SingleShotConnection);
  main->load_page();
}

// A quick page that finishes loading while its window is shown missed that opening's "quick-open", sent
// before it could listen; it hears it now, so that the hide it asks for when the window loses the focus
// names the showing it was drawn for. A hide that names none hides whatever showing is current by then,
// one opened again in the meantime too.
void tell_late_quick_page_its_showing(host::QtWindowService& windows, quick::QuickState& state,
                                      EventBus& events) {
  host::WebWindow* quick = windows.find(quick_window_label);
  if (quick == nullptr) return;
  QObject::connect(quick, &QWebEngineView::loadFinished, quick, [quick, &state, &events](bool loaded) {
    if (!loaded || !quick->isVisible()) return;
    const std::uint64_t showing = state.showing.with([](const std::uint64_t& count) { return count; });
    if (showing != 0) events.emit("quick-open", std::to_string(showing));
  });
}

void set_default_window_icon(const config::AppContext& context) {
  if (!context.default_window_icon) return;
  const auto& icon = *context.default_window_icon;
  const QImage image(icon.pixels.data(), static_cast<int>(icon.width), static_cast<int>(icon.height),
                     static_cast<qsizetype>(icon.width) * 4, QImage::Format_RGBA8888);
  QApplication::setWindowIcon(QIcon(QPixmap::fromImage(image.copy())));
}

}  // namespace

void run(int argc, char** argv, RunOptions options) {
  const std::vector<std::string> arguments(argv, argv + argc);
  const fs::path data_folder = usable_data_folder();
  // First, so that a later launch ends before any window, engine or grab of its own exists.
  instance::FirstInstance first = claim_or_hand_over(data_folder, arguments);
  velmoranth_core::logbuf::init(data_folder);
  // Listening before the slow part of the start: a later launch gets its answer at once and ends, while
  // what it asks for waits in the inbox for the event loop.
  instance::HandoverInbox inbox;
  const std::unique_ptr<instance::HandoverListener> listener = listen_for_later_launches(first, inbox);
  if (options.after_claim) options.after_claim();

  // The global shortcut, the program in front and the paste keystroke need X11, also in a Wayland session.
  ::setenv("QT_QPA_PLATFORM", "xcb", 1);
  if (auto display = startup::check_x_display(); !display) fail_startup(display.error().full(), data_folder);
  host::register_url_schemes();
  host::set_engine_flags();

  // Qt and the web engine keep these for the life of the process, which ends without tearing them down.
  auto* application = new QApplication(argc, argv);
  QApplication::setQuitOnLastWindowClosed(false);
  host::route_qt_messages_to_log();
  host::use_korean_qt_texts();
  host::choose_scene_graph_renderer();
  auto* quick_state = new quick::QuickState();

  const config::AppContext context = build_context(data_folder);
  set_default_window_icon(context);

  auto* profile = new QWebEngineProfile(application);
  host::refuse_downloads(profile);
  profile->installUrlSchemeHandler("app", new host::AppSchemeHandler(std::move(options.pages), profile));
  profile->installUrlSchemeHandler(
      "asset", new host::AssetSchemeHandler(data_folder / context.security.asset_scope_folder, profile));

  auto* windows = new host::QtWindowService();
  auto* events = new host::PageEventBus();
  // The start at login runs the program in the background.
  const auto* login_start =
      new velmoranth_core::util::Result<autostart::AutostartManager>(autostart::login_start({"--hidden"}));
  App* app =
      new App{context, *windows, *quick_state, *events, *login_start, arguments, data_folder, {}, {}, {}, {}};
  app->exit = [](int code) { host::run_on_main_thread([code] { QCoreApplication::exit(code); }); };
  auto* plugins = new host::PluginServices{*windows, app->login_start};
  for (const auto& window_config : context.windows) {
    auto* window = new host::WebWindow(
        window_config, profile, [app](std::string_view label) { (void)on_close_requested(*app, label); },
        [app, plugins](commands::CommandCall call) {
          host::route_page_call(*plugins, app->command_handler, std::move(call));
        });
    windows->add(window);
    // The quick view keeps only the list of the last snapshot that carried one, and loads afresh at every
    // opening; the main view marks a history change as it comes, so it gets each snapshot at once.
    events->add_page(&window->bridge(), window->label() == quick_window_label ? window : nullptr);
  }
  tell_late_quick_page_its_showing(*windows, *quick_state, *events);
  load_pages_main_first(*windows, context.windows);

  // The engine's tasks run on it for the life of the process.
  auto* runtime = new velmoranth_core::runtime::Runtime();
  auto* tray = new host::QtTray();
  SetupServices services = host::program_services(*app, *windows, *runtime, *tray, *login_start);
  auto set_up = setup_app(*app, services);
  if (!set_up) fail_startup("building the application failed: " + set_up.error().outer(), data_folder);
  // Kept, with the engine it holds, until the process ends.
  static_cast<void>(std::move(set_up).value().release());
  if (auto routed = host::route_exit_signals([app] { app->exit(0); }); !routed) {
    VM_LOG_WARN(log_target, "{}", routed.error().full());
  }

  inbox.open([app, application](instance::Handover handover) {
    // Queued also when opened on the main thread: a hand-over is acted on only once the event loop runs.
    QMetaObject::invokeMethod(
        application,
        [app, handover = std::move(handover)] {
          on_second_instance(*app, handover.arguments, handover.working_folder);
        },
        Qt::QueuedConnection);
  });

  const int code = QApplication::exec();
  if (app->exit_hook) app->exit_hook();
  std::fflush(stdout);
  std::fflush(stderr);
  // The engine and its threads are not torn down; the process just ends with the code.
  std::_Exit(code);
}

}  // namespace velmoranth_desktop_lib
