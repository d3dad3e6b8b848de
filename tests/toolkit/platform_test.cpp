// Preferences, the bundle and resource files of the toolkit layer.
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <set>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "support/fake_toolkit.h"
#include "support/temp_env.h"
#include "toolkit/display.h"
#include "toolkit/platform.h"

namespace hvl::test {
namespace {

const std::string kDomain = kBundleIdentifier;

TEST(FrontEndChoice, ForcedThenDisplayThenTerminal) {
  using display::FrontEnd;
  struct {
    const char *forced;
    bool display, terminal;
    FrontEnd chosen;
    bool unknown;
  } const cases[] = {
      {nullptr, true, true, FrontEnd::Qt, false},           // a display comes first
      {nullptr, false, true, FrontEnd::Terminal, false},    // over SSH
      {nullptr, false, false, FrontEnd::None, false},       // neither: no window
      {"", false, true, FrontEnd::Terminal, false},         // empty is unset
      {"terminal", true, false, FrontEnd::Terminal, false}, // forced, whatever is there
      {"qt", false, true, FrontEnd::Qt, false},             // forced: Qt then says no display
      {"curses", false, true, FrontEnd::Terminal, true},    // unknown: chosen as if unset
      {"QT", true, false, FrontEnd::Qt, true},              // names are lower case
  };
  for (const auto &c : cases) {
    bool unknown = !c.unknown;
    EXPECT_EQ(display::ChooseFrontEnd({c.forced, c.display, c.terminal}, &unknown), c.chosen)
        << (c.forced ? c.forced : "-") << " " << c.display << " " << c.terminal;
    EXPECT_EQ(unknown, c.unknown) << (c.forced ? c.forced : "-");
  }
}

TEST(FrontEndChoice, WhatADisplayIs) {
  TempEnv env;
  for (const char *name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
    unsetenv(name);
  EXPECT_FALSE(display::GraphicalDisplayReachable());
  setenv("QT_QPA_PLATFORM", "offscreen", 1); // needs no server
  EXPECT_TRUE(display::GraphicalDisplayReachable());
  setenv("QT_QPA_PLATFORM", "xcb:foo=1", 1); // X asked for, none there
  EXPECT_EQ(display::AskedQtPlatform(), "xcb");
  EXPECT_FALSE(display::GraphicalDisplayReachable());
  unsetenv("QT_QPA_PLATFORM");
  setenv("WAYLAND_DISPLAY", "/nonexistent/wayland-97", 1); // no compositor
  EXPECT_FALSE(display::GraphicalDisplayReachable());
  unsetenv("WAYLAND_DISPLAY");
}

TEST(Preferences, ListsRoundTripAndAreToldApartFromStrings) {
  TempEnv env;
  PrefValue v;
  EXPECT_EQ(PreferencesCopyAppValue("Provider", kDomain, &v), PrefRead::Absent);

  // Non-ASCII and a character beyond U+FFFF survive the trip through UTF-8.
  std::vector<PlatformString> list = {u"DB2", u"Ingr\u00e9s", u"\U0001F600 x", u""};
  ASSERT_TRUE(PreferencesSetAppValue("Provider", kDomain, list));
  ASSERT_TRUE(PreferencesAppSynchronize(kDomain));
  ASSERT_EQ(PreferencesCopyAppValue("Provider", kDomain, &v), PrefRead::Found);
  ASSERT_EQ(v.type, PrefValue::Type::List);
  ASSERT_EQ(v.list.size(), list.size());
  for (std::size_t i = 0; i < list.size(); ++i)
    EXPECT_EQ(v.list[i], list[i]) << i;

  TempEnv::Write(env.Prefs(), R"({"Provider": "DB2", "Other": 5, "Mixed": ["a", 1, null]})");
  ASSERT_EQ(PreferencesCopyAppValue("Provider", kDomain, &v), PrefRead::Found);
  EXPECT_EQ(v.type, PrefValue::Type::String);
  EXPECT_EQ(v.string, u"DB2");
  ASSERT_EQ(PreferencesCopyAppValue("Other", kDomain, &v), PrefRead::Found);
  EXPECT_EQ(v.type, PrefValue::Type::Other);
  ASSERT_EQ(PreferencesCopyAppValue("Mixed", kDomain, &v), PrefRead::Found);
  ASSERT_EQ(v.type, PrefValue::Type::List);
  ASSERT_EQ(v.list.size(), 3u);
  EXPECT_EQ(v.list[0], PlatformString(u"a"));
  EXPECT_FALSE(v.list[1].has_value());
  EXPECT_FALSE(v.list[2].has_value());
}

TEST(Preferences, StoringKeepsOtherKeysAndFollowsALink) {
  TempEnv env;
  TempEnv::Write(env.Prefs(), R"({"Colour": "blue"})");
  ASSERT_TRUE(PreferencesSetAppValue("Provider", kDomain, {u"Odbc"}));
  auto stored = nlohmann::json::parse(TempEnv::Read(env.Prefs()));
  EXPECT_EQ(stored["Colour"], "blue");
  EXPECT_EQ(stored["Provider"], nlohmann::json::array({"Odbc"}));

  // A link at the path stays a link: the file it leads to is written.
  const std::string kept = env.Dir() + "/dotfiles.json";
  TempEnv::Write(kept, R"({"Colour": "red"})");
  std::remove(env.Prefs().c_str());
  ASSERT_EQ(symlink(kept.c_str(), env.Prefs().c_str()), 0);
  ASSERT_TRUE(PreferencesSetAppValue("Provider", kDomain, {u"Odbc"}));
  struct stat st {};
  ASSERT_EQ(lstat(env.Prefs().c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  EXPECT_EQ(nlohmann::json::parse(TempEnv::Read(kept))["Provider"],
            nlohmann::json::array({"Odbc"}));
}

// The files set aside beside `file` as damaged, by name, with what they hold.
std::map<std::string, std::string> SetAside(const std::string &file) {
  std::map<std::string, std::string> found;
  const std::string prefix = std::filesystem::path(file).filename().string() + ".damaged-";
  for (const auto &entry :
       std::filesystem::directory_iterator(std::filesystem::path(file).parent_path())) {
    if (entry.path().filename().string().rfind(prefix, 0) == 0)
      found[entry.path().string()] = TempEnv::Read(entry.path().string());
  }
  return found;
}

// A damaged file (cut short, not JSON, not an object) is kept aside whole
// under a new name, said once on standard error with both names, and the
// preferences start again from nothing. Before, it read as unreadable every
// time, and every dialog refused to open until the user found and removed it.
TEST(Preferences, ADamagedFileIsKeptAsideOnceAndReadsAsAbsent) {
  TempEnv env;
  const std::string damaged[] = {"{\"Provider\": [\"DB2\"", "", "[1, 2]", "\xff\xfe",
                                 "{\"Provider\": [\"DB2\"]} trailing"};
  std::set<std::string> kept;
  for (const std::string &text : damaged) {
    SCOPED_TRACE(text);
    TempEnv::Write(env.Prefs(), text);
    PrefValue v;
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(PreferencesCopyAppValue("Provider", kDomain, &v), PrefRead::Absent);
    EXPECT_EQ(PreferencesCopyAppValue("Provider", kDomain, &v), PrefRead::Absent);
    std::string said = ::testing::internal::GetCapturedStderr();
    EXPECT_FALSE(TempEnv::Exists(env.Prefs()));
    // One new file beside it holds the damaged text byte for byte; the
    // earlier ones, even from the same second, are still there as they were.
    std::map<std::string, std::string> aside = SetAside(env.Prefs());
    ASSERT_EQ(aside.size(), kept.size() + 1);
    for (const auto &[name, held] : aside) {
      if (kept.insert(name).second) {
        EXPECT_EQ(held, text);
        EXPECT_EQ(said.find(name), said.rfind(name)) << said;
        EXPECT_NE(said.find(name), std::string::npos) << said;
      }
    }
    EXPECT_NE(said.find(env.Prefs() + " "), std::string::npos) << said;
    EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;
  }

  // A writer that meets a damaged file keeps it aside too, and stores its key
  // in a new file.
  TempEnv::Write(env.Prefs(), "{\"Colour\":");
  ::testing::internal::CaptureStderr();
  ASSERT_TRUE(PreferencesSetAppValue("Provider", kDomain, {u"Odbc"}));
  EXPECT_NE(::testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(nlohmann::json::parse(TempEnv::Read(env.Prefs())),
            nlohmann::json({{"Provider", {"Odbc"}}}));
  EXPECT_EQ(SetAside(env.Prefs()).size(), kept.size() + 1);

  // A link at the path stays a link: the damaged file it leads to is set
  // aside beside itself, and the new file is made where the link leads.
  const std::string dotfiles = env.Dir() + "/dotfiles/prefs.json";
  TempEnv::Write(dotfiles, "{oops");
  std::remove(env.Prefs().c_str());
  ASSERT_EQ(symlink(dotfiles.c_str(), env.Prefs().c_str()), 0);
  PrefValue v;
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(PreferencesCopyAppValue("Provider", kDomain, &v), PrefRead::Absent);
  ::testing::internal::GetCapturedStderr();
  ASSERT_EQ(SetAside(dotfiles).size(), 1u);
  EXPECT_EQ(SetAside(dotfiles).begin()->second, "{oops");
  ASSERT_TRUE(PreferencesSetAppValue("Provider", kDomain, {u"DB2"}));
  struct stat st {};
  ASSERT_EQ(lstat(env.Prefs().c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  EXPECT_EQ(nlohmann::json::parse(TempEnv::Read(dotfiles))["Provider"],
            nlohmann::json::array({"DB2"}));
}

// Several processes that meet the same damaged file at once: it is set aside
// once, by one of them, and the file they leave is sound.
TEST(Preferences, ADamagedFileMetByManyIsSetAsideOnce) {
  TempEnv env;
  TempEnv::Write(env.Prefs(), "{\"Provider\": [");
  constexpr int kReaders = 6;
  std::vector<pid_t> children;
  for (int r = 0; r < kReaders; ++r) {
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      PrefValue v;
      bool ok = PreferencesCopyAppValue("Provider", kDomain, &v) != PrefRead::Unreadable &&
                PreferencesSetAppValue("Provider", kDomain, {u"DB2"});
      _exit(ok ? 0 : 1);
    }
    children.push_back(pid);
  }
  for (pid_t pid : children) {
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  std::map<std::string, std::string> aside = SetAside(env.Prefs());
  ASSERT_EQ(aside.size(), 1u);
  EXPECT_EQ(aside.begin()->second, "{\"Provider\": [");
  EXPECT_EQ(nlohmann::json::parse(TempEnv::Read(env.Prefs()))["Provider"],
            nlohmann::json::array({"DB2"}));
}

// What cannot be read is not damaged: it stays where it is, read as
// unreadable and never written over, and nothing is said.
TEST(Preferences, AFileThatCannotBeReadIsLeftAsItIs) {
  TempEnv env;
  struct Case {
    const char *why;
    std::function<void(const std::string &)> make;
  };
  const Case cases[] = {
      {"a folder", [](const std::string &p) { std::filesystem::create_directories(p); }},
      {"a pipe", [](const std::string &p) { ASSERT_EQ(mkfifo(p.c_str(), 0600), 0); }},
      {"no read permission",
       [](const std::string &p) {
         TempEnv::Write(p, "{oops");
         chmod(p.c_str(), 0200);
       }},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.why);
    if (geteuid() == 0 && std::string(c.why) == "no read permission")
      continue; // root reads it all the same
    std::filesystem::remove_all(env.Prefs());
    std::filesystem::create_directories(env.Dir() + "/config");
    c.make(env.Prefs());
    PrefValue v;
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(PreferencesCopyAppValue("Provider", kDomain, &v), PrefRead::Unreadable);
    EXPECT_FALSE(PreferencesSetAppValue("Provider", kDomain, {u"x"}));
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
    EXPECT_TRUE(SetAside(env.Prefs()).empty());
    EXPECT_TRUE(TempEnv::Exists(env.Prefs()));
  }
}

TEST(Preferences, FolderFollowsTheBaseDirectoryRules) {
  TempEnv env;
  EXPECT_EQ(PreferencesPath(kDomain), env.Dir() + "/config/com.halvernsw.vantor.json");
  setenv("XDG_CONFIG_HOME", "relative/dir", 1); // ignored: not absolute
  EXPECT_EQ(PreferencesPath(kDomain), env.Dir() + "/.config/com.halvernsw.vantor.json");
  ASSERT_TRUE(PreferencesSetAppValue("Provider", kDomain, {u"DB2"}));
  EXPECT_FALSE(TempEnv::Read(env.Dir() + "/.config/com.halvernsw.vantor.json").empty());
  EXPECT_EQ(PreferencesPath("../escape"), "");
}

TEST(Preferences, ConcurrentWritersOfOneUserLoseNothing) {
  TempEnv env;
  constexpr int kWriters = 6, kRounds = 20;
  std::vector<pid_t> children;
  for (int w = 0; w < kWriters; ++w) {
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      bool ok = true;
      for (int r = 0; r < kRounds; ++r)
        ok = PreferencesSetAppValue(
                 "key" + std::to_string(w), kDomain,
                 {PlatformString(u"round"), PlatformString(1, char16_t(u'0' + r % 10))}) &&
             ok;
      _exit(ok ? 0 : 1);
    }
    children.push_back(pid);
  }
  for (pid_t pid : children) {
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  auto stored = nlohmann::json::parse(TempEnv::Read(env.Prefs()));
  for (int w = 0; w < kWriters; ++w)
    EXPECT_EQ(stored["key" + std::to_string(w)],
              nlohmann::json::array({"round", std::to_string((kRounds - 1) % 10)}));
}

TEST(Bundle, FoundByIdentifierAndPointedAtByTests) {
  SetBundleDirectory("/opt/x/Foo.bundle");
  EXPECT_EQ(GetBundleWithIdentifier("org.other"), nullptr);
  EXPECT_EQ(GetBundleWithIdentifier(nullptr), nullptr);
  const Bundle *b = GetBundleWithIdentifier(kBundleIdentifier);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(b->contents, "/opt/x/Foo.bundle/Contents");
  EXPECT_EQ(b->resources, "/opt/x/Foo.bundle/Contents/Resources");
  EXPECT_EQ(b->plugins, "/opt/x/Foo.bundle/Contents/PlugIns");
  PlatformString path;
  ASSERT_TRUE(BundleGetInfoValue(b, "CFBundleExecutablePath", &path));
  EXPECT_EQ(U8(path), "/opt/x/Foo.bundle/Contents/MacOS/Halvern Generic ODBC Driver");
  EXPECT_FALSE(BundleGetInfoValue(b, "NoSuchKey", &path));
  EXPECT_FALSE(BundleGetInfoValue(nullptr, "CFBundleExecutablePath", &path));

  // Without an override: the folder of the code itself (this test program).
  SetBundleDirectory("");
  b = GetBundleWithIdentifier(kBundleIdentifier);
  ASSERT_NE(b, nullptr);
  char self[4096];
  ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  ASSERT_GT(n, 0);
  EXPECT_EQ(b->executable, std::string(self, static_cast<std::size_t>(n)));
}

TEST(ResourceText, ParsesAlertsAndRejectsBadFiles) {
  std::string error;
  auto alerts = ParseResourceText("# comment\n\nalert 7\n  message = Hello\\nworld\n"
                                  "kind = stop\ntitle = T\ninformative = a\\\\b\n"
                                  "button = Yes\nbutton = No\nend\n"
                                  "alert 8\nmessage=Only\nend\n",
                                  &error);
  ASSERT_TRUE(alerts) << error;
  ASSERT_EQ(alerts->size(), 2u);
  const AlertDefinition &a = alerts->at(7);
  EXPECT_EQ(a.message, "Hello\nworld");
  EXPECT_EQ(a.kind, AlertDefinition::Kind::Stop);
  EXPECT_EQ(a.title, "T");
  EXPECT_EQ(a.informative, "a\\b");
  EXPECT_EQ(a.buttons, (std::vector<std::string>{"Yes", "No"}));
  EXPECT_EQ(alerts->at(8).buttons, std::vector<std::string>{"OK"}); // the default button
  EXPECT_EQ(alerts->at(8).kind, AlertDefinition::Kind::Note);

  struct Case {
    const char *text, *error;
  } bad[] = {
      {"message = x\n", "line 1: expected \"alert <number>\""},
      {"alert 0\nmessage = x\nend\n", "line 1: alert number must be 1 to 32767"},
      {"alert 40000\nmessage = x\nend\n", "line 1: alert number must be 1 to 32767"},
      {"alert 12a\nmessage = x\nend\n", "line 1: alert number must be 1 to 32767"},
      {"alert 1\nmessage = x\nend\nalert 1\nmessage = y\nend\n", "line 4: alert 1 defined twice"},
      {"alert 1\nmessage = x\n", "line 2: alert 1 has no \"end\""},
      {"alert 1\ntitle = x\nend\n", "line 3: alert 1 has no message"},
      {"alert 1\ncolour = red\nend\n", "line 2: unknown key \"colour\""},
      {"alert 1\nmessage = a\\qb\nend\n", "line 2: bad escape; only \\n, \\t and \\\\ are known"},
      {"alert 1\nkind = loud\nend\n", "line 2: kind must be plain, note, caution or stop"},
      {"alert 1\nmessage\nend\n", "line 2: expected \"key = value\" or \"end\""},
      {"alert 1\nbutton =\nend\n", "line 2: a button needs a title"},
  };
  for (const auto &c : bad) {
    error.clear();
    EXPECT_FALSE(ParseResourceText(c.text, &error)) << c.text;
    EXPECT_EQ(error, c.error) << c.text;
  }
}

TEST(ResourceText, TheBundlesFileDefinesTheAboutBox) {
  std::string error;
  auto alerts = ParseResourceText(TempEnv::Read(HVL_RESOURCE_FILE), &error);
  ASSERT_TRUE(alerts) << error;
  ASSERT_EQ(alerts->count(1001), 1u);
  const AlertDefinition &about = alerts->at(1001);
  EXPECT_NE((about.message + about.informative).find("Halvern Generic ODBC Driver Setup"),
            std::string::npos);
  EXPECT_NE((about.message + about.informative).find("4.2"), std::string::npos);
}

// An alert is read straight from its file; a file with any error gives
// nothing of it.
TEST(ResourceFiles, LoadAlertReadsOneAlertOfOneFile) {
  TempEnv env;
  std::string good = env.Dir() + "/good.rsrc", bad = env.Dir() + "/bad.rsrc";
  TempEnv::Write(good, "alert 1\nmessage = one\nend\nalert 2\nmessage = two\nend\n");
  TempEnv::Write(bad, "alert 1\nmessage = one\nend\nalert 2\n"); // the second has no end
  struct {
    const char *what;
    std::string path;
    std::int16_t id;
    OSStatus status;
    const char *message;
  } cases[] = {
      {"the first alert", good, 1, noErr, "one"},
      {"a later alert", good, 2, noErr, "two"},
      {"no such alert", good, 3, kErrResourceNotFound, ""},
      {"no such file", env.Dir() + "/missing.rsrc", 1, kErrFileNotFound, ""},
      {"a good alert of a bad file", bad, 1, kErrDefinitionUnreadable, ""},
      {"a folder", env.Dir(), 1, kErrDefinitionUnreadable, ""},
  };
  for (const auto &c : cases) {
    AlertDefinition alert;
    alert.message = "untouched";
    EXPECT_EQ(LoadAlert(c.path, c.id, &alert), c.status) << c.what;
    EXPECT_EQ(alert.message, c.status == noErr ? c.message : "untouched") << c.what;
  }
  EXPECT_EQ(LoadAlert(good, 1, nullptr), kErrParam);
}

} // namespace
} // namespace hvl::test
