// The framework commands as a page calls them: the allow-list by window label, the window operations on
// the window a label names, the start-at-login switch, and the file dialogs, which answer when closed.

#include <gtest/gtest.h>

#include <xcb/xcb.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include <QApplication>
#include <QFileDialog>
#include <QGuiApplication>
#include <QLineEdit>
#include <QWebEnginePage>

#include "host/bridge/page_fixture.hpp"
#include "host/calls/call_router.hpp"
#include "host/startup/qt_translations.hpp"
#include "support/scratch_folder.hpp"

using namespace velmoranth_test;
using velmoranth_desktop_lib::commands::CommandCall;
namespace host = velmoranth_desktop_lib::host;
namespace autostart = velmoranth_desktop_lib::autostart;
namespace fs = std::filesystem;

namespace {

// Windows labelled "main", "quick" and "settings" (which the allow-list grants nothing), whose calls go
// through the program's router with an autostart folder of the test's own.
struct PluginWindows {
  // The members are built in declaration order, so windows and login_start exist before services
  // is put together from them. The autostart manager gets the caller's folder, which keeps the
  // login entry out of the user's real one.
  explicit PluginWindows(const fs::path& autostart_folder)
      : login_start(autostart::AutostartManager(autostart_folder, "/usr/bin/velmoranth", {"--hidden"})),
        services{windows, login_start} {
    // Each handler captures this, so the struct has to stay where it was built while its windows
    // live. The service is handed a plain pointer and owned keeps the window itself. Members are
    // destroyed in reverse order, so the windows go before the service and the page profile.
    for (const char* label : {"main", "quick", "settings"}) {
      auto window = pages.window(
          label, [this](CommandCall call) { host::route_page_call(services, application, std::move(call)); });
      windows.add(window.get());
      owned.push_back(std::move(window));
    }
  }

  // The label must be one of the three added in the constructor, as the result of find is
  // dereferenced at once.
  host::WebWindow& window(std::string_view label) { return *windows.find(label); }

  // The reply to one call from the page of `label`, as {"ok":…,"value":…}.
  std::string call(std::string_view label, const std::string& command, const std::string& args_js) {
    // The id goes to page_call and also leads the script's argument text, so that the reply can be
    // matched to its call. The args are JavaScript source, quotes included: a first call for the
    // version passes 1, "plugin:app|version", '{}'.
    const int id = ++calls;
    const auto reply =
        page_call(window(label).page(), id,
                  QString::fromStdString(std::to_string(id) + ", \"" + command + "\", " + args_js));
    // A call that gets no answer becomes a text that equals no expected reply, so the comparison
    // fails with the case named instead of reading an empty optional.
    return reply.value_or("no reply");
  }

  PageProfile pages;
  host::QtWindowService windows;
  velmoranth_core::util::Result<autostart::AutostartManager> login_start;
  host::PluginServices services;
  // Left empty: the commands sent by these tests all begin with "plugin:", so no handler for the
  // application's own commands is given.
  std::function<void(CommandCall)> application;
  std::vector<std::unique_ptr<host::WebWindow>> owned;
  int calls = 0;
};

// A visible file dialog of this process, once one is shown.
QFileDialog* shown_dialog() {
  // Stays null when the wait runs out, so callers assert on the result before using it. With
  // several visible dialogs the last one in Qt's list is returned, which is why each dialog is
  // closed before the next is asked for.
  QFileDialog* found = nullptr;
  wait_until([&] {
    for (QWidget* widget : QApplication::topLevelWidgets()) {
      if (auto* dialog = qobject_cast<QFileDialog*>(widget); dialog != nullptr && dialog->isVisible())
        found = dialog;
    }
    return found != nullptr;
  });
  return found;
}

// Answers the dialog as a user would, by typing into its name field. That field is found by the
// object name Qt's own widget dialog gives it; a native platform dialog would have no such child.
void choose(QFileDialog* dialog, const fs::path& folder, const QString& typed) {
  dialog->setDirectory(QString::fromStdString(folder.string()));
  dialog->findChild<QLineEdit*>("fileNameEdit")->setText(typed);
  // QFileDialog declares accept as protected, while in QDialog it is public. The call is virtual,
  // so the file dialog's own handling of the typed name still runs.
  static_cast<QDialog*>(dialog)->accept();
}

// Reads the property over Qt's own X connection. The server handles one connection's requests in
// order, so whatever Qt sent on it before is already in effect when the property is read.
std::string theme_variant(const host::WebWindow& window) {
  auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
  xcb_connection_t* connection = x11->connection();
  const char name[] = "_GTK_THEME_VARIANT";
  // The length leaves out the terminating null, which is not part of an atom's name. The 0 lets
  // the server create a missing atom, so a property nobody has set yet still has a valid atom to
  // ask for.
  auto* atom =
      xcb_intern_atom_reply(connection, xcb_intern_atom(connection, 0, sizeof name - 1, name), nullptr);
  // The length of 64 counts units of four bytes, so up to 256 bytes of the value are returned.
  auto* property =
      xcb_get_property_reply(connection,
                             xcb_get_property(connection, 0, static_cast<xcb_window_t>(window.winId()),
                                              atom->atom, XCB_ATOM_ANY, 0, 64),
                             nullptr);
  // The property's bytes carry no terminating null, so the length has to come from the reply. They
  // are copied before the reply that holds them is freed.
  std::string value(static_cast<const char*>(xcb_get_property_value(property)),
                    static_cast<std::size_t>(xcb_get_property_value_length(property)));
  std::free(property);
  std::free(atom);
  // A property that is missing and one that is empty both read as "(none)".
  return value.empty() ? "(none)" : value;
}

}  // namespace

// The replies show the order of the checks: the window label and command first, then whether the
// args are a JSON object, then the single arguments. A command that is listed but not carried out
// answers "is not supported", which differs from the refusal "is not allowed".
TEST(PluginCommands, TheAllowListAndTheArgumentsDecideBeforeAnythingRuns) {
  ScratchFolder scratch;
  PluginWindows shell(scratch.path());
  struct Case {
    const char* window;
    const char* command;
    const char* args;
    const char* reply;
  };
  // The column in a type error counts from 1 and marks the end of the offending value. In
  // {"label":5} the 5 is the tenth character; in {"value":"blue"} the closing quote of "blue" is
  // the fifteenth. Changing the spacing of an input therefore changes its expected text.
  const Case cases[] = {
      {"main", "plugin:app|version", "'{}'", R"(ok "0.1.0")"},
      {"quick", "plugin:app|version", "'{}'", R"(ok "0.1.0")"},
      {"settings", "plugin:app|version", "'{}'",
       "error plugin:app|version is not allowed on window settings"},
      {"main", "plugin:tray|new", "'{}'", "error plugin:tray|new is not supported"},
      {"main", "plugin:fs|read_file", "'{}'", "error plugin:fs|read_file is not allowed on window main"},
      {"main", "plugin:window|destroy", "'{}'", "error plugin:window|destroy is not allowed on window main"},
      {"main", "plugin:", "'{}'", "error plugin: is not allowed on window main"},
      {"main", "plugin:window|show", "'[]'",
       "error invalid args for command `plugin:window|show`: expected a JSON object"},
      {"main", "plugin:window|show", "'not json'",
       "error invalid args for command `plugin:window|show`: expected a JSON object"},
      {"main", "plugin:window|hide", R"('{"label":5}')",
       "error invalid args `label` for command `plugin:window|hide`: invalid type: integer `5`, expected a "
       "string at line 1 column 10"},
      {"main", "plugin:window|set_focus", R"('{"label":"nowhere"}')", "error no window nowhere"},
      {"main", "plugin:window|set_theme", R"('{"value":"blue"}')",
       "error invalid args `value` for command `plugin:window|set_theme`: unknown variant `blue`, expected "
       "one of "
       "`light`, `dark` at line 1 column 15"},
      {"main", "plugin:window|set_theme", "'{}'",
       "error invalid args `value` for command `plugin:window|set_theme`: command plugin:window|set_theme "
       "missing "
       "required key value"},
      {"main", "plugin:dialog|open", R"('{"options":{"multiple":"yes"}}')",
       R"(error invalid args `multiple` for command `plugin:dialog|open`: invalid type: string "yes", expected a boolean at line 1 column 28)"},
      {"main", "plugin:dialog|open", R"('{"options":[]}')",
       "error invalid args `options` for command `plugin:dialog|open`: expected an object"},
      {"main", "plugin:dialog|save", R"('{"options":{"filters":[{"name":"JSON","extensions":"json"}]}}')",
       R"(error invalid args `extensions` for command `plugin:dialog|save`: invalid type: string "json", expected an array of strings at line 1 column 57)"},
      {"main", "plugin:dialog|save", R"('{"options":{"defaultPath":7}}')",
       "error invalid args `defaultPath` for command `plugin:dialog|save`: invalid type: integer `7`, "
       "expected a string at line 1 column 27"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(shell.call(c.window, c.command, c.args), c.reply)
        << c.window << " " << c.command << " " << c.args;
  }
}

// One shell serves the whole test, so each step starts from the window states the step before it
// left.
TEST(PluginCommands, WindowCommandsActOnTheNamedWindowElseOnTheCaller) {
  ScratchFolder scratch;
  PluginWindows shell(scratch.path());
  host::WebWindow& main = shell.window("main");
  host::WebWindow& quick = shell.window("quick");

  // The caller and the target differ here, so showing the caller by mistake would fail both
  // visibility checks below.
  EXPECT_EQ(shell.call("main", "plugin:window|show", R"('{"label":"quick"}')"), "ok null");
  EXPECT_TRUE(quick.isVisible());
  EXPECT_FALSE(main.isVisible());
  // A null label counts as a missing one: the command falls back to the window that called.
  EXPECT_EQ(shell.call("main", "plugin:window|show", R"('{"label":null}')"), "ok null");
  EXPECT_TRUE(main.isVisible());
  EXPECT_EQ(shell.call("quick", "plugin:window|hide", "'{}'"), "ok null");
  EXPECT_FALSE(quick.isVisible());
  EXPECT_EQ(shell.call("quick", "plugin:window|set_focus", R"('{"label":"main"}')"), "ok null");

  // The same command is sent twice, because it has to undo itself: the first call maximizes and
  // the second restores.
  EXPECT_EQ(shell.call("main", "plugin:window|internal_toggle_maximize", R"('{"label":"main"}')"), "ok null");
  EXPECT_TRUE(main.isMaximized());
  EXPECT_EQ(shell.call("main", "plugin:window|internal_toggle_maximize", R"('{"label":"main"}')"), "ok null");
  EXPECT_FALSE(main.isMaximized());

  struct Theme {
    const char* args;
    const char* property;
  };
  // The order matters: null comes last, after "light" has been set, so "(none)" shows that the
  // property was taken away and not merely never written.
  for (const Theme& theme : {Theme{R"('{"label":"main","value":"dark"}')", "dark"},
                             Theme{R"('{"label":"main","value":"light"}')", "light"},
                             Theme{R"('{"label":"main","value":null}')", "(none)"}}) {
    EXPECT_EQ(shell.call("main", "plugin:window|set_theme", theme.args), "ok null") << theme.args;
    EXPECT_EQ(theme_variant(main), theme.property) << theme.args;
  }
}

TEST(PluginCommands, TheStartAtLoginSwitchWritesAndRemovesTheEntry) {
  ScratchFolder scratch;
  PluginWindows shell(scratch.path());
  // The shell was given the scratch folder itself as its autostart folder, so the entry appears
  // directly in it.
  const fs::path entry = scratch.path() / autostart::entry_file_name;

  EXPECT_EQ(shell.call("main", "plugin:autostart|is_enabled", "'{}'"), "ok false");
  EXPECT_EQ(shell.call("main", "plugin:autostart|enable", "'{}'"), "ok null");
  EXPECT_TRUE(fs::exists(entry));
  // Asked from the other window, since the switch is one state shared by all windows of the
  // program.
  EXPECT_EQ(shell.call("quick", "plugin:autostart|is_enabled", "'{}'"), "ok true");
  EXPECT_EQ(shell.call("main", "plugin:autostart|disable", "'{}'"), "ok null");
  EXPECT_FALSE(fs::exists(entry));
  EXPECT_EQ(shell.call("main", "plugin:autostart|is_enabled", "'{}'"), "ok false");
}

TEST(PluginCommands, DialogsAnswerWhenTheUserClosesThem) {
  ScratchFolder scratch;
  // The files are really created, as an open dialog accepts only names that exist. The second name
  // has a space and Korean letters, to test quoting and encoding on the way to the page.
  for (const char* name : {"a.txt", "b 클립.txt"}) std::ofstream(scratch.path() / name) << name;
  fs::create_directory(scratch.path() / "folder");
  PluginWindows shell(scratch.path() / "autostart");
  QWebEnginePage* page = shell.window("main").page();
  const std::string folder = scratch.path().string();

  struct Case {
    const char* options;
    const char* typed;  // null: cancelled
    std::string reply;
  };
  // The reply's form follows the options: a single text without multiple, an array with it, even
  // when one folder is chosen. Several names are typed in quotes with spaces between them, as Qt's
  // dialog expects. Cancelling gives null, not an empty array.
  const Case cases[] = {
      {R"({"options":{"multiple":false}})", "a.txt", "ok \"" + folder + "/a.txt\""},
      {R"({"options":{"multiple":true}})", R"("a.txt" "b 클립.txt")",
       "ok [\"" + folder + "/a.txt\",\"" + folder + "/b 클립.txt\"]"},
      {R"({"options":{"multiple":true,"directory":true}})", "folder", "ok [\"" + folder + "/folder\"]"},
      {R"({"options":{"multiple":true}})", nullptr, "ok null"},
  };
  int id = 100;
  for (const Case& c : cases) {
    ++id;
    // The script ends in true so that it returns a plain value at once; the call's own answer
    // comes only after the dialog is closed below.
    ASSERT_TRUE(run_js(
        page, QString("window.bridge.invoke(%1, 'plugin:dialog|open', '%2'); true").arg(id).arg(c.options)));
    QFileDialog* dialog = shown_dialog();
    ASSERT_NE(dialog, nullptr) << c.options;
    // The call is still open while the dialog is.
    EXPECT_EQ(run_js(page, QString("String(window.calls[%1])").arg(id))->toString(), "undefined");
    if (c.typed != nullptr) {
      choose(dialog, scratch.path(), QString::fromUtf8(c.typed));
    } else {
      dialog->reject();
    }
    EXPECT_EQ(page_reply(page, QString::number(id)), c.reply) << c.options;
  }

  // The suggested folder does not exist, and the dialog must still open.
  ASSERT_TRUE(run_js(page,
                     "window.bridge.invoke(200, 'plugin:dialog|save', JSON.stringify({options: {defaultPath: "
                     "'/nowhere/export.json', filters: [{name: 'JSON', extensions: ['json']}]}})); true"));
  QFileDialog* save = shown_dialog();
  ASSERT_NE(save, nullptr);
  // The name and the extensions are joined into Qt's filter form: JSON with json becomes "JSON
  // (*.json)".
  EXPECT_EQ(save->nameFilters(), QStringList{"JSON (*.json)"});
  // The name is typed without an extension; the reply must carry the .json taken from the filter.
  choose(save, scratch.path(), "내보내기");
  EXPECT_EQ(page_reply(page, "200"), "ok \"" + folder + "/내보내기.json\"");

  ASSERT_TRUE(run_js(page, "window.bridge.invoke(201, 'plugin:dialog|save', '{\"options\":{}}'); true"));
  save = shown_dialog();
  ASSERT_NE(save, nullptr);
  save->reject();
  EXPECT_EQ(page_reply(page, "201"), "ok null");
}

// The log export asks with a file name alone: the dialog opens in the user's Downloads folder (the home
// folder without one), never where the program happened to be started, and speaks Korean like the program.
TEST(PluginCommands, ASaveDialogForAFileNameOpensInDownloadsInKorean) {
  ScratchFolder scratch;
  // Qt looks up the user's folders through HOME and XDG_CONFIG_HOME. Pointing both into the
  // scratch folder keeps the settings of the machine's real user from deciding where Downloads is.
  const fs::path home = scratch.path() / "home";
  fs::create_directories(home / "Downloads");
  ::setenv("HOME", home.c_str(), 1);
  ::setenv("XDG_CONFIG_HOME", (home / "config").c_str(), 1);
  host::use_korean_qt_texts();
  PluginWindows shell(scratch.path() / "autostart");
  QWebEnginePage* page = shell.window("main").page();

  const char* save =
      R"(window.bridge.invoke(%1, 'plugin:dialog|save', JSON.stringify({options: {defaultPath: )"
      R"('velmoranth-logs.txt', filters: [{name: '텍스트', extensions: ['txt']}]}})); true)";
  ASSERT_TRUE(run_js(page, QString(save).arg(300)));
  QFileDialog* dialog = shown_dialog();
  ASSERT_NE(dialog, nullptr);
  EXPECT_EQ(fs::path(dialog->directory().absolutePath().toStdString()), home / "Downloads");
  // The ampersand marks the letter that serves as the button's keyboard shortcut.
  EXPECT_EQ(dialog->labelText(QFileDialog::Accept), QString::fromUtf8("저장(&S)"));
  // Saving a picture does not create folders, so this one is made first. The result of the save is
  // not checked: the picture is for people to look at.
  fs::create_directories(VELMORANTH_SHOTS);
  dialog->grab().save(QString::fromStdString((fs::path(VELMORANTH_SHOTS) / "save-dialog.png").string()));
  dialog->reject();
  EXPECT_EQ(page_reply(page, "300"), "ok null");

  // The same request is repeated in the same process, so the folder has to be looked up again for
  // each dialog and not remembered from the first.
  fs::remove(home / "Downloads");
  ASSERT_TRUE(run_js(page, QString(save).arg(301)));
  dialog = shown_dialog();
  ASSERT_NE(dialog, nullptr);
  EXPECT_EQ(fs::path(dialog->directory().absolutePath().toStdString()), home);
  dialog->reject();
  EXPECT_EQ(page_reply(page, "301"), "ok null");
}
