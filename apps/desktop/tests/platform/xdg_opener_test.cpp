// The Linux opener against Debian's xdg-open and a file manager on a private session bus. Each test runs in a
// child process with a scratch desktop (support/desktop_child.hpp); where xdg-open itself is not the subject,
// a recording xdg-open first on PATH stands in for it.
#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "platform/file_uris.hpp"
#include "platform/linux/xdg_opener.hpp"
#include "support/desktop_child.hpp"

using namespace velmoranth_desktop_lib::platform;
using linux_desktop::XdgOpener;
using linux_desktop::XdgOpenerLimits;
using velmoranth_test::desktop_home;
using velmoranth_test::DesktopChildOptions;
using velmoranth_test::in_desktop_child;
using velmoranth_test::write_program;

namespace {

// Generous: the programs in these tests end at once, so the limit only guards against a hang.
constexpr XdgOpenerLimits patient{std::chrono::seconds(60), std::chrono::seconds(30)};

std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// Waits (bounded) until a file another process writes has content.
std::string await_file(const std::filesystem::path& path) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (std::chrono::steady_clock::now() < deadline) {
    std::string content = read_file(path);
    if (!content.empty()) return content;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return {};
}

// Splits the NUL-ended fields that the recording programs write.
std::vector<std::string> fields(const std::string& record) {
  std::vector<std::string> split;
  std::size_t start = 0;
  for (std::size_t end; (end = record.find('\0', start)) != std::string::npos; start = end + 1) {
    split.push_back(record.substr(start, end - start));
  }
  return split;
}

// A recording xdg-open: each call appends its arguments, each ended by NUL, then a lone newline field, and
// lists its open descriptors; then runs `then`.
void install_recording_xdg_open(const std::string& then = "exit 0\n") {
  // The listing is taken first, before any redirection of the script's own changes its descriptors.
  write_program("xdg-open",
                "fds=$(ls -l /proc/$$/fd)\n"
                "printf '%s\\0' \"$@\" >> \"$HOME/xdg-open.calls\"\n"
                "printf '\\n\\0' >> \"$HOME/xdg-open.calls\"\n"
                "printf '%s' \"$fds\" > \"$HOME/xdg-open.fds\"\n" +
                    then);
}

// The arguments of each recorded xdg-open call.
std::vector<std::vector<std::string>> recorded_calls() {
  std::vector<std::vector<std::string>> calls(1);
  for (auto& field : fields(read_file(desktop_home() / "xdg-open.calls"))) {
    if (field == "\n") {
      calls.emplace_back();
    } else {
      calls.back().push_back(std::move(field));
    }
  }
  calls.pop_back();
  return calls;
}

std::filesystem::path make_file(const std::string& name) {
  const auto folder = desktop_home() / "files";
  std::filesystem::create_directories(folder);
  std::ofstream(folder / name) << "plain text for the opener\n";
  return folder / name;
}

// Names a shell would split, expand or run; none may be anything but one argument.
const std::vector<std::string> hostile_names = {
    "plain.txt",     "with  two spaces.txt",   "quote's \"double\".txt", "$(touch pwned) `touch pwned2`.txt",
    "new\nline.txt", "not utf-8 \xff\xfe.txt", "-starts-with-dash.txt"};

TEST(XdgOpener, HandsEveryPathToXdgOpenAsOneAbsoluteArgument) {
  if (!in_desktop_child()) return;
  install_recording_xdg_open();
  // A descriptor this process leaves open to its children; the opened program must not get it.
  const int listening = socket(AF_INET, SOCK_STREAM, 0);
  ASSERT_GE(listening, 0);

  XdgOpener opener(patient);
  std::vector<std::vector<std::string>> expected;
  for (const auto& name : hostile_names) {
    const auto file = make_file(name);
    ASSERT_TRUE(opener.open(file)) << name;
    expected.push_back({file.string()});
  }
  ASSERT_TRUE(opener.open_folder(desktop_home() / "files"));
  expected.push_back({(desktop_home() / "files").string()});
  // A relative name is made absolute, so xdg-open never reads it as a URL.
  ASSERT_EQ(chdir((desktop_home() / "files").c_str()), 0);
  ASSERT_TRUE(opener.open("plain.txt"));
  expected.push_back({(desktop_home() / "files" / "plain.txt").string()});

  EXPECT_EQ(recorded_calls(), expected);
  EXPECT_FALSE(std::filesystem::exists(desktop_home() / "files" / "pwned"));
  EXPECT_FALSE(std::filesystem::exists(desktop_home() / "files" / "pwned2"));

  const std::string descriptors = read_file(desktop_home() / "xdg-open.fds");
  EXPECT_THAT(descriptors, testing::HasSubstr(" 0 -> /dev/null"));
  EXPECT_THAT(descriptors, testing::HasSubstr(" 1 -> /dev/null"));
  EXPECT_THAT(descriptors, testing::HasSubstr(" 2 -> pipe:"));
  EXPECT_THAT(descriptors, testing::Not(testing::HasSubstr("socket:")));
  close(listening);
}

TEST(XdgOpener, FailsWithWhatXdgOpenSays) {
  if (!in_desktop_child()) return;
  struct Case {
    std::string script;
    std::string expected;  // "" for success
  };
  const std::vector<Case> cases = {
      {"echo \"xdg-open: no method available for opening '$1'\" >&2\necho more >&2\nexit 3\n",
       "xdg-open: no method available for opening '" + (desktop_home() / "files" / "plain.txt").string() +
           "'"},
      {"exit 4\n", "xdg-open exited with status 4"},
      {"kill -KILL $$\n", "xdg-open was ended by signal 9"},
      {"printf 'bad \\377 byte\\r\\n' >&2\nexit 1\n", "bad \xEF\xBF\xBD byte"},
      {"echo 'a warning only' >&2\nexit 0\n", ""},
  };
  const auto file = make_file("plain.txt");
  for (const auto& [script, expected] : cases) {
    install_recording_xdg_open(script);
    const auto answer = XdgOpener(patient).open(file);
    if (expected.empty()) {
      EXPECT_TRUE(answer) << script;
    } else {
      ASSERT_FALSE(answer) << script;
      EXPECT_EQ(answer.error().outer(), expected);
    }
  }

  ASSERT_EQ(setenv("PATH", (desktop_home() / "files").c_str(), 1), 0);
  const auto missing = XdgOpener(patient).open(file);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().outer(), "xdg-open could not be started (exec): No such file or directory");
}

TEST(XdgOpener, XdgOpenStillRunningCountsAsSuccessAndIsReapedLater) {
  if (!in_desktop_child()) return;
  const auto release = desktop_home() / "release";
  ASSERT_EQ(mkfifo(release.c_str(), 0600), 0);
  install_recording_xdg_open("echo $$ > \"$HOME/pid\"\nread line < \"$HOME/release\"\nexit 7\n");

  // It cannot end before it is released, so a short wait is no race.
  ASSERT_TRUE(XdgOpener({std::chrono::milliseconds(20), patient.bus_check}).open(make_file("plain.txt")));

  // Opening the pipe waits for the reader, which has written its pid by then.
  const int writer = open(release.c_str(), O_WRONLY);
  ASSERT_GE(writer, 0);
  const std::string pid = read_file(desktop_home() / "pid");
  ASSERT_EQ(write(writer, "go\n", 3), 3);
  close(writer);
  // A zombie keeps its /proc entry until it is reaped.
  const auto proc_entry = std::filesystem::path("/proc") / pid.substr(0, pid.find('\n'));
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (std::filesystem::exists(proc_entry) && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_FALSE(std::filesystem::exists(proc_entry));
}

// An installer looks at the package before it gives up: one that fails a moment after it started has
// installed nothing, and must not count as started.
TEST(XdgOpener, AnUpdatePackageHasItsOwnLongerWaitToFail) {
  if (!in_desktop_child()) return;
  const auto package = make_file("velmoranth_0.2.0_amd64.deb");
  install_recording_xdg_open("sleep 1\necho 'dpkg: error processing archive' >&2\nexit 2\n");
  // The wait for other files is over long before.
  const XdgOpenerLimits long_package_wait{std::chrono::milliseconds(20), patient.bus_check,
                                          patient.exit_wait};
  const auto failed = XdgOpener(long_package_wait).open_package(package);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().outer(), "dpkg: error processing archive");
  EXPECT_EQ(recorded_calls(), std::vector<std::vector<std::string>>{{package.string()}});

  // Still running once the package wait is over: started.
  const auto release = desktop_home() / "release";
  ASSERT_EQ(mkfifo(release.c_str(), 0600), 0);
  install_recording_xdg_open("read line < \"$HOME/release\"\nexit 7\n");
  const XdgOpenerLimits short_package_wait{patient.exit_wait, patient.bus_check,
                                           std::chrono::milliseconds(20)};
  EXPECT_TRUE(XdgOpener(short_package_wait).open_package(package));
  const int writer = open(release.c_str(), O_WRONLY);
  ASSERT_GE(writer, 0);
  ASSERT_EQ(write(writer, "go\n", 3), 3);
  close(writer);
}

// xdg-open has ended, but a program it started holds its stderr: what that program writes later must not
// meet a closed pipe (which would end it with SIGPIPE).
TEST(XdgOpener, AProgramLeftRunningMayStillWriteToStderr) {
  if (!in_desktop_child()) return;
  const auto release = desktop_home() / "release";
  ASSERT_EQ(mkfifo(release.c_str(), 0600), 0);
  install_recording_xdg_open(
      "{ read line < \"$HOME/release\"; echo late >&2 && echo written > \"$HOME/late\"; } &\nexit 0\n");
  ASSERT_TRUE(XdgOpener(patient).open(make_file("plain.txt")));

  const int writer = open(release.c_str(), O_WRONLY);
  ASSERT_GE(writer, 0);
  ASSERT_EQ(write(writer, "go\n", 3), 3);
  close(writer);
  EXPECT_EQ(await_file(desktop_home() / "late"), "written\n");
}

// Debian's xdg-open in its generic mode: the handler that mimeapps.list names for text/plain gets the file.
TEST(XdgOpener, OpensWithTheDesktopsDefaultHandler) {
  if (!in_desktop_child()) return;
  write_program(
      "record-handler",
      "printf '%s\\0' \"$@\" >> \"$HOME/handler.args\"\nprintf '\\n\\0' >> \"$HOME/handler.args\"\n");
  const auto applications = desktop_home() / "data" / "applications";
  std::filesystem::create_directories(applications);
  std::ofstream(applications / "velmoranth-record.desktop")
      << "[Desktop Entry]\nType=Application\nName=Record\nExec=record-handler %f\n";
  std::ofstream(desktop_home() / "config" / "mimeapps.list")
      << "[Default Applications]\ntext/plain=velmoranth-record.desktop\n";

  XdgOpener opener(patient);
  std::string expected;
  for (const auto& name : hostile_names) {
    const auto file = make_file(name);
    ASSERT_TRUE(opener.open(file)) << name;
    expected += file.string() + '\0' + "\n" + '\0';
  }
  EXPECT_EQ(read_file(desktop_home() / "handler.args"), expected);
  EXPECT_FALSE(std::filesystem::exists(desktop_home() / "files" / "pwned"));

  const auto missing = opener.open(desktop_home() / "files" / "gone.txt");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().outer(),
            "xdg-open: file '" + (desktop_home() / "files" / "gone.txt").string() + "' does not exist");
}

// A file manager on the session bus, run by the system's python3 (which has the dbus module): owns
// org.freedesktop.FileManager1 and appends each ShowItems request to the file named by its argument, one URI
// a line, then "startup=" and the id.
constexpr const char* file_manager_stand_in = R"(import sys

import dbus
import dbus.mainloop.glib
import dbus.service
from gi.repository import GLib

INTERFACE = "org.freedesktop.FileManager1"


class FileManager(dbus.service.Object):
    @dbus.service.method(INTERFACE, in_signature="ass", out_signature="")
    def ShowItems(self, uris, startup_id):
        with open(sys.argv[1], "ab") as record:
            for uri in uris:
                record.write(uri.encode("utf-8") + b"\n")
            record.write(b"startup=" + startup_id.encode("utf-8") + b"\n")


dbus.mainloop.glib.DBusGMainLoop(set_as_default=True)
bus = dbus.SessionBus()
# The object first: a request queued while the bus started this program arrives as soon as the name is ours.
manager = FileManager(bus, "/org/freedesktop/FileManager1")
name = dbus.service.BusName(INTERFACE, bus)
GLib.MainLoop().run()
)";

const DesktopChildOptions with_file_manager{
    true,
    "/usr/bin/python3 \"$HOME/file_manager.py\" \"$HOME/shown\" &\n"
    "gdbus wait --session --timeout 30 org.freedesktop.FileManager1 || exit 1",
    {{"file_manager.py", file_manager_stand_in}}};

TEST(XdgOpener, RevealAsksTheFileManagerOnTheSessionBus) {
  if (!in_desktop_child(with_file_manager)) return;
  install_recording_xdg_open();
  XdgOpener opener(patient);
  const auto missing = opener.reveal(desktop_home() / "files" / "gone.txt");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().outer(), "No such file or directory");

  const auto file = make_file("not utf-8 \xff and spaces.txt");
  ASSERT_TRUE(opener.reveal(file));
  EXPECT_EQ(await_file(desktop_home() / "shown"), file_uri(file) + "\nstartup=\n");
  EXPECT_FALSE(std::filesystem::exists(desktop_home() / "xdg-open.calls"));
}

// A file manager that the bus starts on demand is asked as well.
const DesktopChildOptions with_activatable_file_manager{
    true,
    ":",
    {{"bus.conf",
      "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
      " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
      "<busconfig><type>session</type><listen>unix:tmpdir=/tmp</listen><auth>EXTERNAL</auth>\n"
      "<servicedir>@HOME@/services</servicedir>\n"
      "<policy context=\"default\"><allow send_destination=\"*\" eavesdrop=\"true\"/>"
      "<allow eavesdrop=\"true\"/><allow own=\"*\"/></policy></busconfig>\n"},
     {"services/velmoranth-file-manager.service",
      "[D-BUS Service]\nName=org.freedesktop.FileManager1\n"
      "Exec=/usr/bin/python3 @HOME@/file_manager.py @HOME@/shown\n"},
     {"file_manager.py", file_manager_stand_in}},
    "bus.conf"};

TEST(XdgOpener, RevealStartsAnActivatableFileManager) {
  if (!in_desktop_child(with_activatable_file_manager)) return;
  install_recording_xdg_open();
  const auto file = make_file("plain.txt");
  // Alive while the file manager starts: the bus drops the request of a sender that has gone.
  XdgOpener opener(patient);
  ASSERT_TRUE(opener.reveal(file));
  EXPECT_EQ(await_file(desktop_home() / "shown"), file_uri(file) + "\nstartup=\n");
  EXPECT_FALSE(std::filesystem::exists(desktop_home() / "xdg-open.calls"));
}

// Without a file manager on the bus, or without a bus, the file's folder opens.
TEST(XdgOpener, RevealOpensTheFolderOnABusWithoutAFileManager) {
  if (!in_desktop_child({true, ":"})) return;
  install_recording_xdg_open();
  const auto file = make_file("plain.txt");
  ASSERT_TRUE(XdgOpener(patient).reveal(file));
  EXPECT_EQ(recorded_calls(), std::vector<std::vector<std::string>>{{file.parent_path().string()}});
}

TEST(XdgOpener, RevealOpensTheFolderWithoutABus) {
  if (!in_desktop_child()) return;
  install_recording_xdg_open();
  const auto file = make_file("plain.txt");
  ASSERT_TRUE(XdgOpener(patient).reveal(file));
  EXPECT_EQ(recorded_calls(), std::vector<std::vector<std::string>>{{file.parent_path().string()}});
}

}  // namespace
