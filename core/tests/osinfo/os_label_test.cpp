/*
 * Checks how the operating system's name is derived, on Windows from the text of its version
 * command and on Linux from the os-release file, and how it is kept once found. The two parsers
 * are pure text-to-label functions, tested with tables of input and expected label, where an empty
 * optional means that no label can be given. LabelCell runs its detector once and hands the result
 * to every caller, and the last test ties detection to the real file of the machine it runs on.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "osinfo/os_label.hpp"

using namespace velmoranth_core::osinfo;

// Together the cases fix the rule: take the text after the first '[' up to the next bracket or the
// end, take its last word, split that at the dots and read the third piece as the build. From
// 22000 on the label is Windows 11, below it Windows 10, even for 9600. The build may carry one
// plus sign and must fit 32 bits, so 4294967295 is accepted and 4294967296 gives no label.
TEST(WindowsLabel, FromTheVersionOutput) {
  struct Case {
    const char* name;
    std::string output;
    std::optional<std::string> label;
  };
  const std::optional<std::string> win11 = "Windows 11";
  const std::optional<std::string> win10 = "Windows 10";
  const std::optional<std::string> none;
  // Some literals are split in two because a \x escape takes in every hex digit that follows:
  // "\x80" directly before "10.0" would be read as one longer escape.
  const Case cases[] = {
      {"usual", "\r\nMicrosoft Windows [Version 10.0.22631.4602]\r\n", win11},
      {"first build of 11", "Microsoft Windows [Version 10.0.22000.1]", win11},
      {"last build of 10", "Microsoft Windows [Version 10.0.21999.1]", win10},
      {"ten", "Microsoft Windows [Version 10.0.19045.5247]", win10},
      {"old build", "Microsoft Windows [Version 6.3.9600]", win10},
      {"translated word", "Microsoft Windows [버전 10.0.19045.3803]", win10},
      {"no space before the number", "Microsoft Windows [10.0.22631.4602]", win11},
      {"no closing bracket", "Microsoft Windows [Version 10.0.22631.4602\r\n", win11},
      {"second bracket ends the part", "Microsoft Windows [Version 10.0.19045.1 [extra 10.0.22631.1]", win10},
      {"text after the bracket", "Microsoft Windows [Version 10.0.19045.1] 10.0.22631.1", win10},
      {"unicode white space",
       "Microsoft Windows [Version\xE3\x80\x80"
       "10.0.22631.4602\xC2\xA0]",
       win11},
      {"trailing ideographic space", "[Version 10.0.22631.4602\xE3\x80\x80]", win11},
      {"plus sign", "Microsoft Windows [Version 10.0.+22631.4602]", win11},
      {"three pieces only", "Microsoft Windows [Version 10.0.22631]", win11},
      {"any first pieces", "[Version x.y.22631]", win11},
      {"largest build", "[Version 10.0.4294967295]", win11},
      {"build zero", "[Version 10.0.0]", win10},
      {"two pieces", "Microsoft Windows [Version 10.0]", none},
      {"letter in the build", "Microsoft Windows [Version 10.0.22631a.4602]", none},
      {"empty build", "Microsoft Windows [Version 10.0..4602]", none},
      {"sign alone", "Microsoft Windows [Version 10.0.+.4602]", none},
      {"minus sign", "Microsoft Windows [Version 10.0.-22631]", none},
      {"two plus signs", "[Version 10.0.++22631]", none},
      {"beyond 32 bits", "[Version 10.0.4294967296]", none},
      {"far beyond 32 bits", "[Version 10.0.99999999999999999999]", none},
      {"no bracket", "Microsoft Windows 10.0.22631.4602", none},
      {"empty bracket", "Microsoft Windows []", none},
      {"blank bracket", "Microsoft Windows [ \t ]", none},
      {"nothing", "", none},
      {"invalid UTF-8 in the build",
       "[Version 10.0.226\xFF"
       "31]",
       none},
      {"invalid UTF-8 before the word", "[Vers\xC3 10.0.22631]", win11},
  };
  for (const auto& c : cases) EXPECT_EQ(windows_label_from_ver(c.output), c.label) << c.name;
}

TEST(WindowsLabel, EveryUnicodeWhiteSpaceSeparatesWords) {
  // With a separator the last word is the build of 11; without one the two numbers are a single word whose
  // third piece is the build of 10.
  const auto label_around = [](const std::string& separator) {
    return windows_label_from_ver("[Version 10.0.19045.1" + separator + "10.0.22631.1]");
  };
  // These are the 25 characters with Unicode's White_Space property, in UTF-8. Those past ASCII
  // take two or three bytes, so a test of single bytes would miss them.
  const char* white_space[] = {
      "\t",           "\n",           "\v",           "\f",           "\r",           " ",
      "\xC2\x85",     "\xC2\xA0",     "\xE1\x9A\x80", "\xE2\x80\x80", "\xE2\x80\x81", "\xE2\x80\x82",
      "\xE2\x80\x83", "\xE2\x80\x84", "\xE2\x80\x85", "\xE2\x80\x86", "\xE2\x80\x87", "\xE2\x80\x88",
      "\xE2\x80\x89", "\xE2\x80\x8A", "\xE2\x80\xA8", "\xE2\x80\xA9", "\xE2\x80\xAF", "\xE2\x81\x9F",
      "\xE3\x80\x80",
  };
  for (const char* separator : white_space) EXPECT_EQ(label_around(separator), "Windows 11") << separator;
  // Zero-width space, Mongolian vowel separator, word joiner, byte-order mark, soft hyphen, and bytes that
  // are not UTF-8: none of them is white space.
  const char* not_white_space[] = {"\xE2\x80\x8B", "\xE1\xA0\x8E", "\xE2\x81\xA0", "\xEF\xBB\xBF",
                                   "\xC2\xAD",     "\xE2\x80",     "\xC2",         "\xFF"};
  for (const char* separator : not_white_space) EXPECT_EQ(label_around(separator), "Windows 10") << separator;
}

// A missing key and an empty one differ: without PRETTY_NAME the label falls back to "Linux",
// while a name that is set but blank gives no label at all.
TEST(LinuxLabel, FromTheOsReleaseFile) {
  struct Case {
    const char* name;
    const char* contents;
    std::optional<std::string> label;
  };
  // C++ escapes come on top of the file's own: \\\" here is \" in the file and a plain quote in
  // the label, and \\$HOME is an escaped dollar sign, so the name keeps $HOME as text. Bytes that
  // are not UTF-8 each become one U+FFFD.
  const Case cases[] = {
      {"double quotes",
       "PRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\nNAME=\"Debian GNU/Linux\"\nVERSION_ID=\"12\"\n",
       "Debian GNU/Linux 12 (bookworm)"},
      {"single quotes", "NAME=x\nPRETTY_NAME='Fedora Linux 40 (Workstation Edition)'\n",
       "Fedora Linux 40 (Workstation Edition)"},
      {"bare value", "PRETTY_NAME=Alpine\n", "Alpine"},
      {"escapes in double quotes", "PRETTY_NAME=\"Say \\\"hi\\\" \\\\ \\$HOME\"", "Say \"hi\" \\ $HOME"},
      {"backslash kept in single quotes", "PRETTY_NAME='a\\b'", "a\\b"},
      {"later assignment wins", "PRETTY_NAME=\"One\"\nPRETTY_NAME=\"Two\"\n", "Two"},
      {"CRLF line ends and indentation", "  PRETTY_NAME=\"Mint 22\"\r\nNAME=Mint\r\n", "Mint 22"},
      {"comment is not an assignment", "# PRETTY_NAME=\"Nope\"\nPRETTY_NAME=\"Yes\"\n", "Yes"},
      {"similar key", "PRETTY_NAME_EXTRA=\"Nope\"\nXPRETTY_NAME=\"Nope\"\n", "Linux"},
      {"not set", "NAME=\"Arch Linux\"\nID=arch\n", "Linux"},
      {"empty file", "", "Linux"},
      {"blank name", "PRETTY_NAME=\"  \"\n", std::nullopt},
      {"empty name", "PRETTY_NAME=\n", std::nullopt},
      {"unclosed quote", "PRETTY_NAME=\"Gentoo Linux\n", "Gentoo Linux"},
      {"bytes that are not UTF-8", "PRETTY_NAME=\"Caf\xe9 \xff\xfe OS\"\n", "Caf\uFFFD \uFFFD\uFFFD OS"},
  };
  for (const auto& c : cases) EXPECT_EQ(label_from_os_release(c.contents), c.label) << c.name;
}

// The absent case matters because a cell that took an empty optional to mean "not detected yet"
// would run its detector again on every call.
TEST(LabelCell, DetectsOnceForEveryCallerAndKeepsAnAbsentLabel) {
  struct Case {
    const char* name;
    std::optional<std::string> detected;
  };
  const Case cases[] = {{"label", "Windows 11"}, {"absent", std::nullopt}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::atomic<int> runs{0};
    // The detector refers to runs and c, which are declared before the cell and so outlive it.
    LabelCell cell([&] {
      ++runs;
      return c.detected;
    });
    std::vector<std::thread> callers;
    // Threads only count their mismatches, and the expectation is checked once, after they have
    // ended. Eight threads with 100 calls each also make it likely that several ask before the
    // first detection is done.
    std::atomic<int> mismatches{0};
    for (int t = 0; t < 8; ++t) {
      callers.emplace_back([&] {
        for (int n = 0; n < 100; ++n) {
          if (cell.get() != c.detected) ++mismatches;
        }
      });
    }
    // Joining comes before the counters are read, and destroying a thread that was not joined
    // would end the program.
    for (auto& caller : callers) caller.join();
    EXPECT_EQ(runs.load(), 1);
    EXPECT_EQ(mismatches.load(), 0);
  }
}

// The expected label is parsed from the machine's own file, so the test holds on any distribution;
// without that file it fails at the first assertion.
TEST(OsLabel, LinuxDeviceAnnouncesItsOsReleaseName) {
  std::ifstream file("/etc/os-release", std::ios::binary);
  ASSERT_TRUE(file) << "this machine has no /etc/os-release";
  // The braces matter: with parentheses this line would declare a function instead of reading the
  // file.
  const std::string contents{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};

  EXPECT_EQ(detect_os_label(), label_from_os_release(contents));
  EXPECT_EQ(os_label(), label_from_os_release(contents));
}
