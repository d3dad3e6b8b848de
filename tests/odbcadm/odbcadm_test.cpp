// odbcadm run as a user runs it: a temporary configuration with two drivers
// whose setup library is a fake that records every call.
#include <pwd.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/types.h>

#include <algorithm>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "support/blackbox.h"

namespace {

using Env = std::vector<std::pair<std::string, std::string>>;

// Each test gets a new sandbox and the configuration from WriteConfiguration; Run points
// HVL_FAKE_SETUP_LOG at Log(), so the setup library appends one line per ConfigDSN call, and a
// test that deletes Log() first can tell from the file's existence whether that library was called
// at all.
class Odbcadm : public ::testing::Test {
protected:
  void SetUp() override { WriteConfiguration(); }

  // Rewrites all four files; tests that break or replace a file call it again for each row, so
  // every row starts from the same state.
  void WriteConfiguration() {
    const std::string setup = HVL_FAKE_SETUP;
    // The system registers Fake Driver, listed, with a Driver key and the recording setup library,
    // so every request for it reaches that library.
    blackbox::WriteFile(box_.SystemDrivers(), "[ODBC Drivers]\nFake Driver = Installed\n\n"
                                              "[Fake Driver]\nDriver = /nowhere/fake.so\nSetup = " +
                                                  setup + "\n");
    // User Driver has a Setup key only and no [ODBC Drivers] listing.
    blackbox::WriteFile(box_.UserDrivers(), "[User Driver]\nSetup = " + setup + "\n");
    // "both" is a name in both configurations, under different drivers;
    // "edited" has a section but is not listed, as other tools write them;
    // "ODBC" is the driver manager's own section, no data source.
    blackbox::WriteFile(box_.UserDsn(), "[ODBC Data Sources]\nsales = Fake Driver\n"
                                        "both = User Driver\n\n[sales]\nDriver = Fake Driver\n"
                                        "Server = db1\n\n[both]\nDriver = User Driver\n\n"
                                        "[ODBC]\nTrace = No\n\n[edited]\nDriver = Fake Driver\n");
    // The system file lists both too, under Fake Driver, so the same name resolves to different
    // drivers by scope.
    blackbox::WriteFile(box_.SystemDsn(), "[ODBC Data Sources]\nshared = Fake Driver\n"
                                          "both = Fake Driver\n\n[shared]\nDriver = Fake Driver\n"
                                          "\n[both]\nDriver = Fake Driver\n");
  }

  // display defaults to true: QT_QPA_PLATFORM=offscreen gives dialogs a platform to open on, while
  // false leaves it out and the program has no display.
  blackbox::Result Run(const std::vector<std::string> &args, bool display = true) {
    Env env{{"HVL_FAKE_SETUP_LOG", Log()}};
    if (display)
      env.emplace_back("QT_QPA_PLATFORM", "offscreen");
    return box_.Run(HVL_ODBCADM, args, env);
  }

  std::string Log() const { return box_.root + "/setup.log"; }
  // The log's whole text, one line per call, in call order.
  std::string Calls() const { return blackbox::ReadFile(Log()); }

  // Standard error without the warnings that a write prints about the fake
  // drivers' registrations: their libraries are nowhere.
  static std::string WithoutDriverWarnings(const std::string &err) {
    // Drops a line only when it both starts with "odbcadm: warning: " and names an odbcinst.ini
    // file, e.g. "odbcadm: warning: /s/odbcinst.ini: ..." goes while "odbcadm: warning: x" stays;
    // each kept line gets a newline.
    std::istringstream in(err);
    std::string kept;
    for (std::string line; std::getline(in, line);) {
      if (line.rfind("odbcadm: warning: ", 0) != 0 ||
          line.find("odbcinst.ini:") == std::string::npos)
        kept += line + "\n";
    }
    return kept;
  }

  blackbox::Sandbox box_;
};

TEST_F(Odbcadm, ListsDataSourcesAndDrivers) {
  struct Case {
    std::vector<std::string> args;
    std::string out;
  };
  // Order is user before system, and file order within a file; edited has no listing line yet
  // follows the listed names, and the [ODBC] section never appears.
  const Case cases[] = {
      {{"list"},
       "user\tsales\tFake Driver\nuser\tboth\tUser Driver\nuser\tedited\tFake Driver\n"
       "system\tshared\tFake Driver\nsystem\tboth\tFake Driver\n"},
      {{"list", "--user"},
       "user\tsales\tFake Driver\nuser\tboth\tUser Driver\nuser\tedited\tFake Driver\n"},
      {{"list", "--system"}, "system\tshared\tFake Driver\nsystem\tboth\tFake Driver\n"},
      {{"drivers", "--system"}, "system\tFake Driver\n"},
      {{"drivers", "--user"}, "user\tUser Driver\n"},
      {{"drivers"}, "user\tUser Driver\nsystem\tFake Driver\n"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.args[0] + (c.args.size() > 1 ? " " + c.args[1] : ""));
    blackbox::Result r = Run(c.args);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, c.out);
    // A successful list prints nothing on standard error.
    EXPECT_EQ(r.err, "");
  }
}

TEST_F(Odbcadm, ListsEveryDataSourceOfALongList) {
  // More names than the first buffer holds: none may be left out.
  constexpr int kSources = 1200;
  std::string text;
  // Each name is "source_", 24 x's and a five-digit number, 36 characters, so 1200 names take
  // 43,200 bytes before separators.
  for (int i = 0; i < kSources; ++i)
    text +=
        "[source_" + std::string(24, 'x') + std::to_string(10000 + i) + "]\nDriver = Fake Driver\n";
  // Sections only, no listing, so every name has to come from the section headers.
  blackbox::WriteFile(box_.UserDsn(), text);
  blackbox::Result r = Run({"list", "--user"});
  EXPECT_EQ(r.status, 0) << r.err;
  std::size_t lines = 0;
  for (char ch : r.out)
    lines += ch == '\n';
  // One line per data source, and the last one, numbered 11199, must be among them.
  EXPECT_EQ(lines, std::size_t{kSources});
  EXPECT_NE(r.out.find("source_" + std::string(24, 'x') + std::to_string(10000 + kSources - 1)),
            std::string::npos);
}

// unixODBC's odbcinst writes a data source's section without listing it; every
// ODBC program sees it, and so does odbcadm.
TEST_F(Odbcadm, ListsDataSourcesThatUnixOdbcWrote) {
  const std::string odbcinst = "/usr/bin/odbcinst";
  if (!blackbox::Exists(odbcinst))
    GTEST_SKIP() << odbcinst << " is missing (package odbcinst)";
  const std::string tmpl = box_.root + "/template.ini";
  blackbox::WriteFile(tmpl, "[fromunix]\nDriver = Fake Driver\nServer = db9\n");
  // odbcinst -i -s -f writes the template's section into the user file; the assertions that follow
  // show it added no listing line.
  blackbox::Result installed = box_.Run(odbcinst, {"-i", "-s", "-f", tmpl});
  ASSERT_EQ(installed.status, 0) << installed.out << installed.err;
  ASSERT_EQ(blackbox::IniValue(box_.UserDsn(), "fromunix", "Server").value_or("?"), "db9");
  ASSERT_FALSE(blackbox::IniValue(box_.UserDsn(), "ODBC Data Sources", "fromunix"));

  blackbox::Result r = Run({"list", "--user"});
  EXPECT_EQ(r.status, 0) << r.err;
  // fromunix follows the sections of WriteConfiguration in file order.
  EXPECT_EQ(r.out, "user\tsales\tFake Driver\nuser\tboth\tUser Driver\nuser\tedited\tFake Driver\n"
                   "user\tfromunix\tFake Driver\n");
  std::filesystem::remove(Log());
  // Removing it reaches the setup library with request 3 and the Driver key of its section, the
  // only place its driver is named.
  EXPECT_EQ(Run({"remove", "fromunix"}).status, 0);
  EXPECT_EQ(Calls(),
            "ConfigDSN window=yes request=3 mode=1 driver=Fake Driver attrs=DSN=fromunix\n");
}

// A file that is there but cannot be read is an error, not an empty list;
// what can be read is still listed.
TEST_F(Odbcadm, UnreadableFilesAreReported) {
  // Permissions makes a file unreadable through mode 0; LinkLoop turns it into a symbolic link to
  // a link that points back, so opening it fails.
  enum class Break { Permissions, LinkLoop };
  struct Case {
    const char *why;
    std::string file;
    Break how;
    std::vector<std::string> args;
    std::string out;
  };
  // out is what must still be printed from the files that can be read; the loop rows on a single
  // scope leave nothing.
  const Case cases[] = {
      {.why = "user data sources without read permission",
       .file = box_.UserDsn(),
       .how = Break::Permissions,
       .args = {"list"},
       .out = "system\tshared\tFake Driver\nsystem\tboth\tFake Driver\n"},
      {.why = "system data sources in a loop of links",
       .file = box_.SystemDsn(),
       .how = Break::LinkLoop,
       .args = {"list", "--system"},
       .out = ""},
      {.why = "user drivers without read permission",
       .file = box_.UserDrivers(),
       .how = Break::Permissions,
       .args = {"drivers"},
       .out = "system\tFake Driver\n"},
      {.why = "system drivers in a loop of links",
       .file = box_.SystemDrivers(),
       .how = Break::LinkLoop,
       .args = {"drivers", "--system"},
       .out = ""},
      {.why = "looking a data source up",
       .file = box_.UserDsn(),
       .how = Break::LinkLoop,
       .args = {"configure", "sales"},
       .out = ""},
  };
  // As root with no way to run odbcadm as another user, modes refuse nothing.
  const bool modesHold = box_.RunUnprivileged(HVL_ODBCADM);
  for (const Case &c : cases) {
    SCOPED_TRACE(c.why);
    // Mode 0 refuses nothing to a process that ignores permissions, so these rows are skipped when
    // RunUnprivileged returns false.
    if (c.how == Break::Permissions && !modesHold)
      continue;
    // The previous row deleted its file, so the configuration is written again first.
    WriteConfiguration();
    if (c.how == Break::Permissions) {
      ASSERT_EQ(::chmod(c.file.c_str(), 0), 0);
    } else {
      std::filesystem::remove(c.file);
      // c.file points at c.file.loop, which points back at c.file.
      std::filesystem::create_symlink(c.file + ".loop", c.file);
      std::filesystem::create_symlink(c.file, c.file + ".loop");
    }
    std::filesystem::remove(Log());
    blackbox::Result r = Run(c.args);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, c.out);
    // Exit 1 with an error naming the broken file, and the setup library is never called, not even
    // by configure.
    EXPECT_EQ(r.err.rfind("odbcadm: ", 0), 0u) << r.err;
    EXPECT_NE(r.err.find(c.file), std::string::npos) << "names the file: " << r.err;
    EXPECT_FALSE(blackbox::Exists(Log()));
    // Removes the broken file and its partner; the next row's rewrite creates the file anew.
    std::filesystem::remove(c.file);
    std::filesystem::remove(c.file + ".loop");
  }
}

// Names come from files anyone may have written: what the terminal would act
// on is shown escaped, and nothing else changes.
TEST_F(Odbcadm, ControlCharactersInNamesAreShownEscaped) {
  struct Case {
    const char *why;
    std::string raw;
    std::string shown;
  };
  const Case cases[] = {
      {"an escape sequence", "clear\x1b[2J", "clear\\x1b[2J"},
      {"BEL and a switch to line drawing", "t\x07\x1b(0", "t\\x07\\x1b(0"},
      {"a tab would split the columns", "a\tb", "a\\x09b"},
      {"DEL", "del\x7f", "del\\x7f"},
      {"C1 control (CSI) in UTF-8", "csi\xc2\x9b", "csi\\xc2\\x9b"},
      {"a byte that is not UTF-8", "bad\xff", "bad\\xff"},
      {"an overlong form", "over\xc0\xaf", "over\\xc0\\xaf"},
      {"a backslash, so that no escape can be faked", "back\\x1b", "back\\\\x1b"},
      {"UTF-8 text is kept", "k\xc3\xb6ln \xe2\x82\xac", "k\xc3\xb6ln \xe2\x82\xac"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.why);
    // The raw text appears as a listed name, inside a second section name, and inside that
    // section's Driver value, so both the name and the driver column of list are checked.
    blackbox::WriteFile(box_.UserDsn(), "[ODBC Data Sources]\n" + c.raw + " = Fake Driver\n\n[" +
                                            c.raw + "]\nDriver = Fake Driver\n\n[" + c.raw +
                                            "x]\nDriver = D" + c.raw + "\n");
    // The same text as a driver name, for drivers --user.
    blackbox::WriteFile(box_.UserDrivers(), "[" + c.raw + "]\nSetup = /nowhere\n");
    blackbox::Result list = Run({"list", "--user"});
    EXPECT_EQ(list.status, 0) << list.err;
    // The listed entry with its driver, then raw+"x" with driver "D"+raw, all escaped the same
    // way.
    EXPECT_EQ(list.out,
              "user\t" + c.shown + "\tFake Driver\nuser\t" + c.shown + "x\tD" + c.shown + "\n");
    blackbox::Result drivers = Run({"drivers", "--user"});
    EXPECT_EQ(drivers.out, "user\t" + c.shown + "\n");
    // raw+"y" names no data source, so the error message quotes it, and it has to be escaped there
    // as well.
    blackbox::Result missing = Run({"remove", c.raw + "y"});
    EXPECT_EQ(missing.status, 1);
    EXPECT_NE(missing.err.find("no data source named '" + c.shown + "y'"), std::string::npos)
        << missing.err;
  }
}

TEST_F(Odbcadm, HandsRequestsToTheDriversSetupLibrary) {
  struct Case {
    const char *why;
    std::vector<std::string> args;
    std::string call;
  };
  // In the expected log lines, request is 1 for add, 2 for configure and 3 for remove, and mode is
  // 1 for the user configuration and 2 for the system; attrs keeps the command line's order.
  const Case cases[] = {
      {"add, with a window by default",
       {"add", "Fake Driver", "Server=db1", "Port=5432"},
       "ConfigDSN window=yes request=1 mode=1 driver=Fake Driver attrs=Server=db1|Port=5432"},
      {"add without a window",
       {"add", "--no-window", "Fake Driver", "DSN=new", "Server=db3"},
       "ConfigDSN window=no request=1 mode=1 driver=Fake Driver attrs=DSN=new|Server=db3"},
      {"add to the system",
       {"add", "Fake Driver", "--system", "Description=a = b"},
       "ConfigDSN window=yes request=1 mode=2 driver=Fake Driver attrs=Description=a = b"},
      {"configure: name first, driver from the listing",
       {"configure", "sales", "Server=db2"},
       "ConfigDSN window=yes request=2 mode=1 driver=Fake Driver attrs=DSN=sales|Server=db2"},
      {"configure finds a system data source",
       {"configure", "shared", "--no-window"},
       "ConfigDSN window=no request=2 mode=2 driver=Fake Driver attrs=DSN=shared"},
      {"the user's data source comes first",
       {"configure", "both", "Port=1"},
       "ConfigDSN window=yes request=2 mode=1 driver=User Driver attrs=DSN=both|Port=1"},
      {"--system picks the system's",
       {"configure", "both", "--system", "Port=2"},
       "ConfigDSN window=yes request=2 mode=2 driver=Fake Driver attrs=DSN=both|Port=2"},
      {"an unlisted data source with --driver",
       {"configure", "ghost", "--driver", "Fake Driver"},
       "ConfigDSN window=yes request=2 mode=1 driver=Fake Driver attrs=DSN=ghost"},
      {"remove",
       {"remove", "sales"},
       "ConfigDSN window=yes request=3 mode=1 driver=Fake Driver attrs=DSN=sales"},
      {"remove from the system",
       {"remove", "--system", "both"},
       "ConfigDSN window=yes request=3 mode=2 driver=Fake Driver attrs=DSN=both"},
      {"a data source with a section but no listing",
       {"configure", "edited"},
       "ConfigDSN window=yes request=2 mode=1 driver=Fake Driver attrs=DSN=edited"},
      {"an argument after -- is a word",
       {"add", "Fake Driver", "--", "--odd=1"},
       "ConfigDSN window=yes request=1 mode=1 driver=Fake Driver attrs=--odd=1"},
  };
  // --quiet: a script sees neither notes nor anything else on success.
  for (const Case &c : cases) {
    SCOPED_TRACE(c.why);
    std::filesystem::remove(Log());
    std::vector<std::string> args = c.args;
    // --quiet goes right after the command word, e.g. {"add", "--quiet", "Fake Driver", ...}.
    args.insert(args.begin() + 1, "--quiet");
    blackbox::Result r = Run(args);
    EXPECT_EQ(r.status, 0) << r.err;
    // Writes warn about the drivers' missing libraries; those lines are dropped, and everything
    // else must be empty.
    EXPECT_EQ(r.out + WithoutDriverWarnings(r.err), "");
    // Exactly one call per command.
    EXPECT_EQ(Calls(), c.call + "\n");
  }
  // The row without a window named DSN=new, so the setup library stored it itself, Server=db3
  // included.
  EXPECT_EQ(blackbox::IniValue(box_.UserDsn(), "new", "Server").value_or("?"), "db3");
}

TEST_F(Odbcadm, FailuresPrintEveryInstallerErrorAndExitNonZero) {
  struct Case {
    const char *why;
    std::vector<std::string> args;
    bool display;
    std::string errPart; // a line that stderr must hold
    int lines;           // how many lines stderr has
    bool called;         // whether the setup library was called
  };
  // lines counts newlines on standard error, and called says whether the log exists afterwards;
  // ten posted messages give eight lines, and FAIL= posts none yet still yields one line reporting
  // the failure.
  const Case cases[] = {
      {.why = "the setup library posts two errors",
       .args = {"add", "Fake Driver", "FAIL=first,second"},
       .display = true,
       .errPart = "odbcadm: first\nodbcadm: second\n",
       .lines = 2,
       .called = true},
      {.why = "the queue keeps eight",
       .args = {"add", "Fake Driver", "FAIL=1,2,3,4,5,6,7,8,9,10"},
       .display = true,
       .errPart = "odbcadm: 1\n",
       .lines = 8,
       .called = true},
      {.why = "refused without a message",
       .args = {"add", "Fake Driver", "FAIL="},
       .display = true,
       .errPart = "odbcadm: ",
       .lines = 1,
       .called = true},
      {.why = "a driver that is not installed",
       .args = {"add", "No Such Driver"},
       .display = true,
       .errPart = "odbcadm: ",
       .lines = 1,
       .called = false},
      {.why = "no display for the dialog",
       .args = {"add", "Fake Driver"},
       .display = false,
       .errPart = "no display",
       .lines = 1,
       .called = false},
      {.why = "an unknown data source",
       .args = {"remove", "ghost"},
       .display = true,
       .errPart = "odbcadm: no data source named 'ghost'",
       .lines = 1,
       .called = false},
      {.why = "an unknown data source in the system",
       .args = {"configure", "sales", "--system"},
       .display = true,
       .errPart = "in the system configuration",
       .lines = 1,
       .called = false},
      {.why = "the driver manager's section is no data source",
       .args = {"remove", "ODBC"},
       .display = true,
       .errPart = "odbcadm: no data source named 'ODBC'",
       .lines = 1,
       .called = false},
      {.why = "without a window the setup library stored nothing",
       .args = {"add", "--no-window", "Fake Driver"},
       .display = true,
       .errPart = "odbcadm: nothing was stored: ",
       .lines = 1,
       .called = true},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.why);
    std::filesystem::remove(Log());
    // With c.display false, QT_QPA_PLATFORM is left out, which the no-display row relies on.
    blackbox::Result r = Run(c.args, c.display);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err.find(c.errPart), std::string::npos) << r.err;
    // Each line ends in '\n', so counting newlines counts lines.
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), c.lines) << r.err;
    // Every line carries the prefix, the setup library's messages included.
    for (std::size_t at = 0; at < r.err.size(); at = r.err.find('\n', at) + 1)
      EXPECT_EQ(r.err.compare(at, 9, "odbcadm: "), 0) << r.err;
    // The log exists only if ConfigDSN ran.
    EXPECT_EQ(blackbox::Exists(Log()), c.called);
  }
}

TEST_F(Odbcadm, CommandLineMistakesAreUsageErrors) {
  const std::vector<std::string> cases[] = {
      {"frobnicate"},
      {"add"},
      {"add", "Fake Driver", "no-equals-sign"},
      {"add", "Fake Driver", "=value"},
      {"add", "Fake Driver", "--driver", "x"},
      {"list", "--user", "--system"},
      {"list", "--no-window"},
      {"list", "extra"},
      {"configure", "sales", "DSN=other"},
      {"configure", "sales", "--driver"},
      {"remove", "sales", "Server=x"},
      {"help", "frobnicate"},
  };
  for (const auto &args : cases) {
    SCOPED_TRACE(args[0] + " " + (args.size() > 1 ? args.back() : ""));
    blackbox::Result r = Run(args);
    // Status 2 with a prefixed message, and the log is never created, so no mistake reaches the
    // setup library.
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err.rfind("odbcadm: ", 0), 0u) << r.err;
    EXPECT_FALSE(blackbox::Exists(Log()));
  }
  // Run with no arguments at all.
  EXPECT_EQ(Run({}).status, 2) << "no command at all";
}

// The manual page tells of every command of the table, and of --json's
// shapes.
TEST_F(Odbcadm, ManualPageNamesEveryCommand) {
  const std::string page = blackbox::ReadFile(HVL_ODBCADM_MAN);
  ASSERT_FALSE(page.empty());
  blackbox::Result r = Run({"--help"});
  // The help's command table starts after "Commands:\n" and ends at the first blank line.
  std::size_t at = r.out.find("Commands:\n");
  ASSERT_NE(at, std::string::npos);
  std::size_t end = r.out.find("\n\n", at);
  int commands = 0;
  // "Commands:\n" is 10 bytes, so the first row starts at at + 10; a row is two spaces, the name
  // and a space, e.g. "  connect    complete ..." gives connect.
  for (std::size_t line = at + 10; line < end; line = r.out.find('\n', line) + 1) {
    std::string name = r.out.substr(line + 2, r.out.find(' ', line + 2) - line - 2);
    // The roff source has a ".BR name " line for each command.
    EXPECT_NE(page.find("\n.BR " + name + " "), std::string::npos) << name;
    ++commands;
  }
  // At least 12 rows, so an empty or cut table cannot pass.
  EXPECT_GE(commands, 12);
  // The roff source writes each hyphen as \-, hence the doubled backslashes.
  for (const char *shape :
       {"list \\-\\-json", "drivers \\-\\-json", "show \\-\\-json", "paths \\-\\-json"})
    EXPECT_NE(page.find(shape), std::string::npos) << shape;
}

TEST_F(Odbcadm, HelpNamesEveryCommand) {
  blackbox::Result r = Run({"--help"});
  EXPECT_EQ(r.status, 0);
  // Each name with two spaces before it and one after, as a table row has it.
  for (const char *command : {"list", "drivers", "add", "configure", "remove", "help"})
    EXPECT_NE(r.out.find(std::string("  ") + command + " "), std::string::npos) << command;
  for (const std::vector<std::string> &args :
       {std::vector<std::string>{"help", "add"}, std::vector<std::string>{"add", "--help"}}) {
    blackbox::Result h = Run(args);
    EXPECT_EQ(h.status, 0);
    // Both spellings of help print the same usage line at offset 0.
    EXPECT_EQ(h.out.rfind("Usage: odbcadm add DRIVER", 0), 0u) << h.out;
    EXPECT_NE(h.out.find("--no-window"), std::string::npos);
  }
}

// The kit's own driver stores data sources only from its dialog: without one,
// odbcadm writes them itself, its keys checked against the setup library's
// attribute table.
TEST_F(Odbcadm, OwnDriverWithoutAWindowIsWrittenDirectly) {
  const std::string own = "Halvern Generic ODBC";
  // The Setup path does not exist; with --no-window and no display the data source is still
  // stored, and the message says it was written directly.
  blackbox::WriteFile(box_.SystemDrivers(), "[" + own +
                                                "]\nDriver = /opt/hvl/hvlodbc.so\n"
                                                "Setup = /nowhere/setup.so\n");
  blackbox::WriteFile(box_.UserDsn(), "");
  // HOST and port are stored as Host and Port, the attribute table's long names, each line
  // key=value without spaces.
  blackbox::Result r = Run({"add", own, "DSN=h1", "HOST=db1", "port=7000", "--no-window"}, false);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "");
  EXPECT_NE(r.err.find("written directly"), std::string::npos) << r.err;
  // The new data source names its driver, as unixODBC writes it (before, the
  // registration's library path, which a driver upgrade that moves it breaks).
  EXPECT_EQ(blackbox::ReadFile(box_.UserDsn()), "[ODBC Data Sources]\nh1=" + own +
                                                    "\n\n[h1]\nDriver=" + own +
                                                    "\nHost=db1\nPort=7000\n");

  // Each refusal stores nothing.
  const std::string stored = blackbox::ReadFile(box_.UserDsn());
  // Every refused row must leave the snapshot byte for byte; bad input exits 2 and a name already
  // present exits 1, DSN=H1 clashing with h1 because names compare without case; the bound is 81,
  // so 82 h's are refused while 81 are stored below, and in "a\xff" the bad byte is at offset 1.
  struct Case {
    const char *why;
    std::vector<std::string> args;
    int status;
    std::string errPart;
  } const cases[] = {
      {.why = "an unknown key, with the list of known ones",
       .args = {"add", own, "DSN=h2", "Host=db2", "Bogus=1"},
       .status = 2,
       .errPart =
           "'Bogus' is no key of a Halvern Generic ODBC data source; the keys are: Description, "
           "ServerType (SVT), FetchBufferSize (FBS), Host (HOST),"},
      {.why = "longer than the attribute's bound (81)",
       .args = {"add", own, "DSN=h2", "Host=" + std::string(82, 'h')},
       .status = 2,
       .errPart = "82 characters, more than the 81"},
      {.why = "not UTF-8",
       .args = {"add", own, "DSN=h2", "Host=a\xff"},
       .status = 2,
       .errPart = "not valid UTF-8 (byte 1)"},
      {.why = "no name to write under",
       .args = {"add", own, "Host=db2"},
       .status = 2,
       .errPart = "needs DSN=NAME"},
      {.why = "there already",
       .args = {"add", own, "DSN=H1"},
       .status = 1,
       .errPart = "is there already"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.why);
    std::vector<std::string> args = c.args;
    args.push_back("--no-window");
    blackbox::Result refused = Run(args, false);
    EXPECT_EQ(refused.status, c.status);
    EXPECT_NE(refused.err.find(c.errPart), std::string::npos) << refused.err;
    EXPECT_EQ(blackbox::ReadFile(box_.UserDsn()), stored);
  }

  // Within the bound is stored whole; an administrator's Driver= naming the
  // driver by name is kept; the password comes from standard input.
  blackbox::WriteFile(box_.UserDsn(), "[ODBC Data Sources]\nh1=" + own + "\n\n[h1]\nDriver=" + own +
                                          "\nHost=db1\n");
  // sh runs with $0 set to odbcadm; printf feeds "s3 cret;" and a newline to standard input,
  // --password-stdin stores it without the newline but with the space and semicolon, and
  // PWD=onthecommandline is not stored at all.
  r = box_.Run("/bin/sh",
               {"-c",
                "printf 's3 cret;\\n' | \"$0\" configure h1 Host=" + std::string(81, 'h') +
                    " PWD=onthecommandline --password-stdin --no-window",
                HVL_ODBCADM});
  EXPECT_EQ(r.status, 0) << r.err;
  // configure leaves a Driver key that names the driver by name as it is.
  EXPECT_EQ(blackbox::IniValue(box_.UserDsn(), "h1", "Driver"), own);
  EXPECT_EQ(blackbox::IniValue(box_.UserDsn(), "h1", "Host"), std::string(81, 'h'));
  EXPECT_EQ(blackbox::IniValue(box_.UserDsn(), "h1", "Password"), "s3 cret;");
  EXPECT_EQ(blackbox::ReadFile(box_.UserDsn()).find("onthecommandline"), std::string::npos);
}

// A driver without a setup library, or one found by the loader's search
// (LD_LIBRARY_PATH) under a bare name.
TEST_F(Odbcadm, DriversWithoutOrWithABareSetupLibrary) {
  // The setup library's folder and bare file name; Bare registers the file name alone, found
  // through LD_LIBRARY_PATH below.
  const std::string dir = std::filesystem::path(HVL_FAKE_SETUP).parent_path();
  const std::string file = std::filesystem::path(HVL_FAKE_SETUP).filename();
  // Plain has a Driver key and no Setup key; Bare has a Setup key and no Driver key.
  blackbox::WriteFile(box_.SystemDrivers(),
                      "[Plain]\nDriver = libplain.so\n\n[Bare]\nSetup = " + file + "\n");
  blackbox::WriteFile(box_.UserDsn(), "");
  // With a window by default, yet no dialog is due: there is none to show.
  blackbox::Result r = Run({"add", "Plain", "DSN=p1", "Server=s"}, false);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "");
  EXPECT_NE(r.err.find("the driver has no setup library"), std::string::npos) << r.err;
  EXPECT_EQ(blackbox::IniValue(box_.UserDsn(), "p1", "Driver"), "Plain");
  // remove needs no setup library either.
  r = Run({"remove", "p1"}, false);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_FALSE(blackbox::IniHasSection(box_.UserDsn(), "p1"));

  // Called through box_.Run to add LD_LIBRARY_PATH, so the log variable has to be given here as
  // well.
  r = box_.Run(HVL_ODBCADM, {"add", "Bare", "DSN=b1", "Server=s", "--no-window"},
               {{"LD_LIBRARY_PATH", dir}, {"HVL_FAKE_SETUP_LOG", Log()}});
  EXPECT_EQ(r.status, 0) << r.err;
  // The call reached the library loaded by its bare name, with Bare as the driver.
  EXPECT_EQ(Calls(), "ConfigDSN window=no request=1 mode=1 driver=Bare attrs=DSN=b1|Server=s\n");
}

// configure changes the Driver key only when asked for another driver. Before,
// a data source whose Driver key held a library path got the free text of its
// listing line instead (and an unlisted one got a listing line), and unixODBC
// failed with IM002. Unchanged lines stay byte for byte.
TEST_F(Odbcadm, ConfigureKeepsTheDriverKeyUnlessAskedForAnother) {
  blackbox::WriteFile(box_.SystemDrivers(), "[Plain]\nDriver = libplain.so\n");
  // The listing line's text matches no registration, and both Driver keys hold a library path;
  // Plain is the only registration.
  const std::string before = "[ODBC Data Sources]\nlisted = MyODBC 5.1 Driver DSN\n\n"
                             "[listed]\nDriver = /usr/lib/libmyodbc5.so\nServer = a\n\n"
                             "[unlisted]\nDriver = /usr/lib/libmyodbc5.so\nServer = a\n";
  // Only the changed key's line differs in after, and it keeps its " = " spacing; asked for Plain,
  // both the listing line and the Driver key become the name Plain, and unlisted is untouched.
  struct Case {
    std::vector<std::string> args;
    std::string after;
  } const cases[] = {
      {{"configure", "listed", "Server=b"},
       "[ODBC Data Sources]\nlisted = MyODBC 5.1 Driver DSN\n\n"
       "[listed]\nDriver = /usr/lib/libmyodbc5.so\nServer = b\n\n"
       "[unlisted]\nDriver = /usr/lib/libmyodbc5.so\nServer = a\n"},
      {{"configure", "unlisted", "Server=b"},
       "[ODBC Data Sources]\nlisted = MyODBC 5.1 Driver DSN\n\n"
       "[listed]\nDriver = /usr/lib/libmyodbc5.so\nServer = a\n\n"
       "[unlisted]\nDriver = /usr/lib/libmyodbc5.so\nServer = b\n"},
      // Asked for another driver: named by its name, listed under it.
      {{"configure", "listed", "--driver", "Plain", "Server=b"},
       "[ODBC Data Sources]\nlisted = Plain\n\n"
       "[listed]\nDriver = Plain\nServer = b\n\n"
       "[unlisted]\nDriver = /usr/lib/libmyodbc5.so\nServer = a\n"},
  };
  for (const Case &c : cases) {
    // Rows are named by data source and first option.
    SCOPED_TRACE(c.args[1] + " " + c.args[2]);
    blackbox::WriteFile(box_.UserDsn(), before);
    std::vector<std::string> args = c.args;
    args.push_back("--no-window");
    blackbox::Result r = Run(args, false);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(blackbox::ReadFile(box_.UserDsn()), c.after);
  }
}

// With ODBCINI unset, the user's data sources are .odbc.ini in the password
// entry's home folder, where unixODBC reads them, also when HOME names
// another folder; the user's drivers stay in HOME, as unixODBC reads them.
// Before, odbcadm wrote $HOME/.odbc.ini, which isql never reads. Read only:
// the real home is compared, never written.
TEST_F(Odbcadm, PathsAreTheOnesUnixOdbcReads) {
  // The home folder that the password database gives the effective user.
  const passwd *pw = getpwuid(geteuid());
  ASSERT_NE(pw, nullptr);
  // The sandbox's HOME must differ from it, otherwise the test could not tell the two apart.
  ASSERT_NE(std::string(pw->pw_dir), box_.home);
  if (!blackbox::Exists("/usr/bin/odbcinst"))
    GTEST_SKIP() << "odbcinst (Debian package odbcinst) is not installed";
  // env -u ODBCINI removes the sandbox's override, so the default paths are reported.
  blackbox::Result r = box_.Run("/usr/bin/env", {"-u", "ODBCINI", HVL_ODBCADM, "paths", "--json"});
  ASSERT_EQ(r.status, 0) << r.err;
  nlohmann::json paths = nlohmann::json::parse(r.out);
  const std::string user = std::string(pw->pw_dir) + "/.odbc.ini";
  // User data sources follow the password database; user drivers follow HOME, the sandbox's.
  EXPECT_EQ(paths["user_data_sources"]["path"], user);
  EXPECT_EQ(paths["user_data_sources"]["source"], "password database");
  EXPECT_EQ(paths["user_drivers"]["path"], box_.UserDrivers());
  EXPECT_EQ(paths["user_drivers"]["source"], "HOME");
  // odbcinst -j, run the same way, reports the same user data source path.
  blackbox::Result j = box_.Run("/usr/bin/env", {"-u", "ODBCINI", "/usr/bin/odbcinst", "-j"});
  EXPECT_NE(j.out.find("USER DATA SOURCES..: " + user + "\n"), std::string::npos) << j.out;
}

// What happened is said, and a dialog that did not store is no success.
TEST_F(Odbcadm, DialogsThatCannotOpenOrWereCancelledFail) {
  // Rows without QT_QPA_PLATFORM fail before the setup library is called; the cancel rows get
  // offscreen, and after CANCEL= the setup library returns success without storing, which odbcadm
  // reports as a failure.
  struct Case {
    const char *why;
    std::vector<std::string> args;
    Env env;
    std::string errPart;
    bool called;
  } const cases[] = {
      {.why = "a display that nobody serves",
       .args = {"add", "Fake Driver", "DSN=x"},
       .env = {{"DISPLAY", ":7391"}},
       .errPart = "odbcadm: no display reachable (DISPLAY=:7391 answers no connection)",
       .called = false},
      {.why = "no display at all",
       .args = {"configure", "sales"},
       .env = {},
       .errPart = "odbcadm: no display (DISPLAY is not set)",
       .called = false},
      {.why = "an unknown front end: said, as the setup library says it, then the display's",
       .args = {"configure", "sales"},
       .env = {{"HVL_FRONTEND", "gtk"}},
       .errPart = "HVL_FRONTEND=gtk is neither qt nor terminal; choosing by the display\n"
                  "odbcadm: no display (DISPLAY is not set)",
       .called = false},
      {.why = "add cancelled",
       .args = {"add", "Fake Driver", "DSN=x", "CANCEL=1"},
       .env = {{"QT_QPA_PLATFORM", "offscreen"}},
       .errPart = "odbcadm: cancelled: ",
       .called = true},
      {.why = "configure cancelled",
       .args = {"configure", "sales", "CANCEL=1"},
       .env = {{"QT_QPA_PLATFORM", "offscreen"}},
       .errPart = "odbcadm: kept as it was: ",
       .called = true},
  };
  // No row stores anything, so every row is compared with this single snapshot without rewriting.
  const std::string before = blackbox::ReadFile(box_.UserDsn());
  for (const Case &c : cases) {
    SCOPED_TRACE(c.why);
    std::filesystem::remove(Log());
    Env env = c.env;
    env.emplace_back("HVL_FAKE_SETUP_LOG", Log());
    // Called through box_.Run so that only the row's variables and the log path are set.
    blackbox::Result r = box_.Run(HVL_ODBCADM, c.args, env);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find(c.errPart), std::string::npos) << r.err;
    EXPECT_EQ(blackbox::Exists(Log()), c.called);
    EXPECT_EQ(blackbox::ReadFile(box_.UserDsn()), before);
  }
}

// Bytes from the files never reach standard output raw, in text or JSON (a
// template is data: export is tested apart).
TEST_F(Odbcadm, EveryOutputEscapesWhatFilesHold) {
  // Title holds an OSC sequence ended by BEL; Server holds a CSI sequence and the UTF-8 bytes of a
  // C1 control.
  blackbox::WriteFile(box_.UserDrivers(), "[User Driver]\nSetup = /x\nTitle = \x1b]0;pwned\x07\n");
  blackbox::WriteFile(box_.UserDsn(), "[ODBC Data Sources]\nsales = Fake Driver\n\n"
                                      "[sales]\nServer = db\x1b[2J\xc2\x9b\n");
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string shown; // in standard output, when not JSON
  } const cases[] = {
      {{"drivers", "-v", "--user"}, 0, "  Title=\\x1b]0;pwned\\x07\n"},
      {{"show", "sales"}, 0, "Server=db\\x1b[2J\\xc2\\x9b\n"},
      {{"drivers", "--json"}, 0, ""},
      {{"show", "sales", "--json"}, 0, ""},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.args[0] + " " + c.args[1]);
    blackbox::Result r = Run(c.args);
    EXPECT_EQ(r.status, c.status) << r.err;
    // Every byte of standard output must be a newline, a tab or printable ASCII, so both UTF-8
    // bytes of the C1 control are escaped too.
    for (char ch : r.out) {
      auto b = static_cast<unsigned char>(ch);
      // A tab separates the columns of the text output.
      EXPECT_TRUE(b == '\n' || b == '\t' || (b >= 0x20 && b < 0x7f))
          << "raw byte " << int(b) << " in " << r.out;
    }
    if (!c.shown.empty())
      EXPECT_NE(r.out.find(c.shown), std::string::npos) << r.out;
    else
      EXPECT_NE(r.out.find("\\u001b"), std::string::npos) << r.out;
  }
}

// --json output is JSON of the documented shape.
TEST_F(Odbcadm, JsonOutputParses) {
  // Checks success and parses standard output; a parse failure throws and fails the test.
  auto parse = [&](const std::vector<std::string> &args) {
    blackbox::Result r = Run(args);
    EXPECT_EQ(r.status, 0) << r.err;
    return nlohmann::json::parse(r.out);
  };
  nlohmann::json list = parse({"list", "--json"});
  // Three user and two system data sources from WriteConfiguration; entry 0 is the user's sales.
  ASSERT_EQ(list.size(), 5u);
  EXPECT_EQ(list[0],
            nlohmann::json({{"scope", "user"}, {"name", "sales"}, {"driver", "Fake Driver"}}));
  nlohmann::json drivers = parse({"drivers", "--json"});
  // User Driver comes first, then the system's Fake Driver at index 1, whose driver_path repeats
  // its Driver key.
  ASSERT_EQ(drivers.size(), 2u);
  EXPECT_EQ(drivers[1]["name"], "Fake Driver");
  EXPECT_EQ(drivers[1]["scope"], "system");
  EXPECT_EQ(drivers[1]["keys"]["Driver"], "/nowhere/fake.so");
  EXPECT_EQ(drivers[1]["driver_path"], "/nowhere/fake.so");
  nlohmann::json show = parse({"show", "sales", "--json"});
  EXPECT_EQ(show["file"], box_.UserDsn());
  EXPECT_EQ(show["keys"]["Server"], "db1");
  nlohmann::json paths = parse({"paths", "--json"});
  EXPECT_EQ(paths["user_data_sources"]["path"], box_.UserDsn());
  // The sandbox sets ODBCINI and ODBCSYSINI, and paths names those variables as the sources, while
  // user drivers come from HOME.
  EXPECT_EQ(paths["user_data_sources"]["source"], "ODBCINI");
  EXPECT_EQ(paths["system_drivers"]["path"], box_.SystemDrivers());
  EXPECT_EQ(paths["system_drivers"]["source"], "ODBCSYSINI");
  EXPECT_EQ(paths["user_drivers"]["source"], "HOME");
  blackbox::Result version = Run({"--version"});
  EXPECT_EQ(version.status, 0);
  EXPECT_EQ(version.out.rfind("odbcadm ", 0), 0u) << version.out;
}

// Drivers from a template: added once, then unchanged, byte for byte.
TEST_F(Odbcadm, ImportsDriversOnceAndThenChangesNothing) {
  const std::string tmpl = box_.root + "/drivers.ini";
  // New Driver is absent and Fake Driver gains CommLog=1, so the first import reports added and
  // changed.
  blackbox::WriteFile(tmpl, "; a template\n[New Driver]\nDriver = libnew.so\nThreading = 2\n\n"
                            "[Fake Driver]\nDriver = /nowhere/fake.so\nCommLog=1\n");
  blackbox::Result r = Run({"import", "--drivers", "--system", tmpl});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "New Driver: added\nFake Driver: changed\n");
  // The added driver also gets its listing line.
  EXPECT_EQ(blackbox::IniValue(box_.SystemDrivers(), "ODBC Drivers", "New Driver"), "Installed");
  // Snapshot after the first import; a second import must report unchanged and leave the file
  // identical.
  const std::string once = blackbox::ReadFile(box_.SystemDrivers());
  r = Run({"import", "--drivers", "--system", tmpl});
  EXPECT_EQ(r.out, "New Driver: unchanged\nFake Driver: unchanged\n");
  EXPECT_EQ(blackbox::ReadFile(box_.SystemDrivers()), once);

  blackbox::WriteFile(tmpl, "Driver = x\n");
  r = Run({"import", tmpl});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find(":1: a key before the first [section]"), std::string::npos) << r.err;
}

// What ODBC programs load for a data source is its section's Driver key; the
// listing line is shown beside it only when it names another driver, and a
// name without a section, or in a file they ignore whole, is no data source.
TEST_F(Odbcadm, ListShowAndExportReportTheDriverThatIsLoaded) {
  // Fake Driver and Twin are two registrations of one library.
  blackbox::WriteFile(box_.SystemDrivers(), "[ODBC Drivers]\nFake Driver = Installed\n\n"
                                            "[Fake Driver]\nDriver = /nowhere/fake.so\n\n"
                                            "[Twin]\nDriver = /nowhere/fake.so\n");
  // An empty system file, so export shows only the user section of each row.
  blackbox::WriteFile(box_.SystemDsn(), "");
  // list gives name, driver and, when the listing names another driver, "listed as" it; driver is
  // show's second line; exported is export's whole output.
  struct Case {
    const char *why;
    std::string file;
    std::string list;   // list --user
    std::string driver; // show's driver line, empty when show fails
    std::string exported;
  } const cases[] = {
      {"the listing names another driver than the section",
       "[ODBC Data Sources]\na = Old Driver\n\n[a]\nDriver = Fake Driver\nServer = s\n",
       "user\ta\tFake Driver\tlisted as Old Driver\n",
       "# driver: Fake Driver (listed as Old Driver)\n", "[a]\nDriver=Fake Driver\nServer=s\n"},
      {"the Driver key is a registration's library",
       "[ODBC Data Sources]\na = MyODBC 5.1 Driver DSN\n\n[a]\nServer = s\nDriver = "
       "/nowhere/fake.so\n",
       "user\ta\tFake Driver\tlisted as MyODBC 5.1 Driver DSN\n",
       "# driver: Fake Driver (listed as MyODBC 5.1 Driver DSN)\n",
       "[a]\nDriver=/nowhere/fake.so\nServer=s\n"},
      {"of two registrations of one library, the listed one",
       "[ODBC Data Sources]\na = Twin\n\n[a]\nDriver = /nowhere/fake.so\n", "user\ta\tTwin\n",
       "# driver: Twin\n", "[a]\nDriver=/nowhere/fake.so\n"},
      {"the registered spelling of the name",
       "[ODBC Data Sources]\na = Fake Driver\n\n[a]\nDriver = FAKE DRIVER\n",
       "user\ta\tFake Driver\n", "# driver: Fake Driver\n", "[a]\nDriver=FAKE DRIVER\n"},
      {"a library that no registration names", "[a]\nDriver = /opt/other.so\n",
       "user\ta\t/opt/other.so\n", "# driver: /opt/other.so\n", "[a]\nDriver=/opt/other.so\n"},
      {"a section without a Driver key loads nothing",
       "[ODBC Data Sources]\na = Fake Driver\n\n[a]\nServer = s\n",
       "user\ta\t\tlisted as Fake Driver\n", "", "[a]\nServer=s\n"},
      {"a name only listed is no data source", "[ODBC Data Sources]\na = Fake Driver\n", "", "",
       ""},
      {"a file with a line before its first section is ignored whole",
       "Driver = Fake Driver\n[a]\nDriver = Fake Driver\n", "", "", ""},
      {"a blank before the first header is such a line too", " [a]\nDriver = Fake Driver\n", "", "",
       ""},
      {"comments and blank lines before it are not", "; c\n\t# c\n\n[a]\nDriver = Fake Driver\n",
       "user\ta\tFake Driver\n", "# driver: Fake Driver\n", "[a]\nDriver=Fake Driver\n"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.why);
    blackbox::WriteFile(box_.UserDsn(), c.file);
    blackbox::Result list = Run({"list", "--user"});
    EXPECT_EQ(list.status, 0) << list.err;
    EXPECT_EQ(list.out, c.list);
    blackbox::Result show = Run({"show", "a"});
    // Both empty means there is no data source a at all, so show must fail.
    if (c.driver.empty() && c.list.empty()) {
      EXPECT_EQ(show.status, 1);
      EXPECT_NE(show.err.find("no data source named 'a'"), std::string::npos) << show.err;
    } else {
      EXPECT_EQ(show.status, 0) << show.err;
      // Skips show's first line; the next line is the driver line, or the "[a]" header when the
      // section has no Driver key.
      std::size_t line = show.out.find('\n') + 1;
      EXPECT_EQ(show.out.substr(line, show.out.find('\n', line) + 1 - line),
                c.driver.empty() ? "[a]\n" : c.driver);
    }
    blackbox::Result exported = Run({"export"});
    EXPECT_EQ(exported.status, 0) << exported.err;
    EXPECT_EQ(exported.out, c.exported);
    nlohmann::json json = nlohmann::json::parse(Run({"list", "--user", "--json"}).out);
    if (!c.list.empty()) {
      ASSERT_EQ(json.size(), 1u);
      // The JSON entry has a listed member exactly when the text line says "listed as".
      EXPECT_EQ(json[0].contains("listed"), c.list.find("listed as") != std::string::npos);
    } else {
      EXPECT_EQ(json.size(), 0u);
    }
  }
  blackbox::WriteFile(box_.UserDsn(), cases[7].file);
  blackbox::Result ignored = Run({"list", "--user"});
  EXPECT_NE(ignored.err.find(box_.UserDsn() + ":1: "), std::string::npos) << ignored.err;
}

// A template goes in as add takes the same request, or not at all.
TEST_F(Odbcadm, TemplatesAreCheckedLikeAdd) {
  using namespace std::string_literals;
  const std::string own = "Halvern Generic ODBC";
  // Registers Fake Driver and the kit's own driver, whose keys are checked against its attribute
  // table.
  blackbox::WriteFile(box_.SystemDrivers(), "[ODBC Drivers]\nFake Driver = Installed\n\n"
                                            "[Fake Driver]\nDriver = /nowhere/fake.so\n\n[" +
                                                own + "]\nDriver = /opt/hvl/hvlodbc.so\n");
  struct Case {
    const char *why;
    std::string text;
    bool drivers;
    std::string errPart;
  } const cases[] = {
      {"a key given twice", "[a]\nDriver = Fake Driver\nServer = s1\n;\nSERVER = s2\n", false,
       "[a] (line 1): the key SERVER is given twice, on lines 3 and 5"},
      {"the short and the long keyword of one attribute",
       "[h]\nDriver = " + own + "\nHOST = h1\nHost = h2\n", false,
       "the key Host is given twice, on lines 3 and 4"},
      {"a section given twice", "[a]\nDriver = Fake Driver\n[A]\nDriver = Fake Driver\n", false,
       "[A] is given twice, on lines 1 and 3"},
      {"a NUL in a value", "[a]\nDriver = Fake Driver\nServer = s\0x\n"s, false,
       "template.ini:3: holds a NUL byte"},
      {"a NUL in a name", "[a\0b]\nDriver = Fake Driver\n"s, false,
       "template.ini:1: holds a NUL byte"},
      {"the drivers' listing in a data source template", "[ODBC Drivers]\nx = Installed\n", false,
       "'ODBC Drivers' is the listing of odbcinst.ini"},
      {"the data sources' listing in a driver template", "[ODBC Data Sources]\nx = y\n", true,
       "'ODBC Data Sources' is the listing of odbc.ini"},
      {"the driver manager's section naming a driver", "[odbc]\nDriver = Fake Driver\n", false,
       "a Driver key there would make it a data source"},
      {"the driver manager's section naming a setup library", "[ODBC]\nSetup = libx.so\n", true,
       "a Setup key there would make it a driver"},
      {"a bracket inside a name", "[a]b]\nDriver = Nobody\n", false, "holds '[' or ']'"},
      {"a name that makes its listing line a comment", "[#a]\nDriver = Nobody\n", false,
       "begins with '#' or ';'"},
      {"a driver name with '='", "[a=b]\nDriver = libx.so\n", true,
       "the driver name 'a=b' holds '='"},
      {"a key of no attribute of the kit's driver", "[h]\nDriver = " + own + "\nBogus = 1\n", false,
       "'Bogus' is no key of a Halvern Generic ODBC data source"},
      {"a value over the attribute's bound",
       "[h]\nDriver = " + own + "\nHost = " + std::string(82, 'h') + "\n", false,
       "82 characters, more than the 81"},
  };
  const std::string tmpl = box_.root + "/template.ini";
  // All four files joined, so that a change to any of them shows.
  auto files = [&] {
    return blackbox::ReadFile(box_.UserDsn()) + blackbox::ReadFile(box_.UserDrivers()) +
           blackbox::ReadFile(box_.SystemDsn()) + blackbox::ReadFile(box_.SystemDrivers());
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.why);
    blackbox::WriteFile(tmpl, c.text);
    const std::string before = files();
    std::vector<std::string> args = {"import", tmpl};
    if (c.drivers)
      args.push_back("--drivers");
    blackbox::Result r = Run(args);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find(c.errPart), std::string::npos) << r.err;
    EXPECT_EQ(files(), before);
  }

  // The kit's driver: keys stored under their long names, as add does.
  blackbox::WriteFile(tmpl, "[h]\nDriver = " + own + "\nHOST = db1\nport = 7000\n");
  // HOST and port go in as Host and Port.
  blackbox::Result r = Run({"import", tmpl});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(blackbox::IniValue(box_.UserDsn(), "h", "Host"), "db1");
  EXPECT_EQ(blackbox::IniValue(box_.UserDsn(), "h", "Port"), "7000");

  // A password with a NUL would be stored cut.
  const std::string before = files();
  // printf's \000 puts a NUL inside the password; it is refused and no file changes.
  r = box_.Run("/bin/sh",
               {"-c", "printf 'ab\\000cd\\n' | \"$0\" configure h --password-stdin --no-window",
                HVL_ODBCADM});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("--password-stdin: the password on standard input holds a NUL byte"),
            std::string::npos)
      << r.err;
  EXPECT_EQ(files(), before);
}

// export writes what the files hold, byte for byte, and marks the system's
// data sources; import of that puts every value back where it was.
TEST_F(Odbcadm, ExportThenImportGivesEveryValueBack) {
  // Values as the store keeps them: a TAB, an escape, a backslash before
  // what looks like an escape, '=' and ';', text beyond ASCII.
  const std::string odd = "a\tb \x1b[1m c:\\x09\\ d=e;f k\xc3\xb6ln";
  // odd is kept in the file unescaped, and export must give it back byte for byte.
  blackbox::WriteFile(box_.UserDsn(), "[u1]\nDriver = Fake Driver\nOdd = " + odd + "\n");
  blackbox::WriteFile(box_.SystemDsn(), "[ODBC Data Sources]\ns1 = Fake Driver\n\n"
                                        "[s1]\nDriver = Fake Driver\nServer = \\\\srv\\db\n");
  blackbox::Result exported = Run({"export"});
  ASSERT_EQ(exported.status, 0) << exported.err;
  EXPECT_EQ(exported.err, "");
  // Export writes key=value lines without spaces and no listing section, user sections first; a
  // blank line and "# scope: system" come before the system ones.
  EXPECT_EQ(exported.out,
            "[u1]\nDriver=Fake Driver\nOdd=" + odd +
                "\n\n# scope: system\n[s1]\nDriver=Fake Driver\nServer=\\\\srv\\db\n");
  // The same sections as one JSON document, in the same order.
  blackbox::Result json = Run({"export", "--json"});
  ASSERT_EQ(json.status, 0) << json.err;
  // dump() turns odd into JSON text so that the expected document parses.
  EXPECT_EQ(nlohmann::json::parse(json.out),
            nlohmann::json::parse(R"([{"name": "u1", "kind": "data source", "scope": "user",
                                       "keys": {"Driver": "Fake Driver", "Odd": )" +
                                  nlohmann::json(odd).dump() + R"(}},
                                      {"name": "s1", "kind": "data source", "scope": "system",
                                       "keys": {"Driver": "Fake Driver",
                                                "Server": "\\\\srv\\db"}}])"));

  // A second sandbox, with only Fake Driver registered, as the import target.
  blackbox::Sandbox other;
  blackbox::WriteFile(other.SystemDrivers(), "[Fake Driver]\nDriver = fake.so\n");
  const std::string tmpl = other.root + "/exported.ini";
  blackbox::WriteFile(tmpl, exported.out);
  // The marker sends s1 to the system file, so the user file holds u1 only.
  blackbox::Result r = other.Run(HVL_ODBCADM, {"import", tmpl});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "u1: added\ns1: added\n");
  EXPECT_EQ(blackbox::IniValue(other.UserDsn(), "u1", "Odd"), odd);
  EXPECT_FALSE(blackbox::IniHasSection(other.UserDsn(), "s1"));
  EXPECT_EQ(blackbox::IniValue(other.SystemDsn(), "s1", "Server"), "\\\\srv\\db");
  // Exporting again gives the same text, and a second import changes nothing.
  EXPECT_EQ(other.Run(HVL_ODBCADM, {"export"}).out, exported.out);
  r = other.Run(HVL_ODBCADM, {"import", tmpl});
  EXPECT_EQ(r.out, "u1: unchanged\ns1: unchanged\n");
  // The command line's scope wins over the marker.
  r = other.Run(HVL_ODBCADM, {"import", "--user", tmpl});
  EXPECT_EQ(r.out, "u1: unchanged\ns1: added\n");
  EXPECT_EQ(blackbox::IniValue(other.UserDsn(), "s1", "Server"), "\\\\srv\\db");

  // unixODBC's odbcinst takes the same template; the scope line is a comment
  // to it.
  const std::string odbcinst = "/usr/bin/odbcinst";
  if (blackbox::Exists(odbcinst)) {
    blackbox::Sandbox third;
    // In a third sandbox odbcinst reads the "# scope" line as a comment and writes both sections
    // into the user file.
    r = third.Run(odbcinst, {"-i", "-s", "-f", tmpl});
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ(blackbox::IniValue(third.UserDsn(), "u1", "Odd"), odd);
    EXPECT_EQ(blackbox::IniValue(third.UserDsn(), "s1", "Server"), "\\\\srv\\db");
  }

  // On a terminal a person reads it, escaped, and is told so.
  const std::string script = "/usr/bin/script";
  if (!blackbox::Exists(script))
    GTEST_SKIP() << script << " is missing (package bsdutils): no terminal to try";
  // script -qec runs the command on a pseudo-terminal and passes its output on; /dev/null receives
  // the typescript.
  r = box_.Run(script, {"-qec", std::string(HVL_ODBCADM) + " export --user", "/dev/null"});
  EXPECT_EQ(r.status, 0) << r.out;
  // On a terminal the tab and ESC show as \x09 and \x1b, the UTF-8 text is kept, and a note says
  // the output is shown escaped.
  EXPECT_NE(r.out.find("Odd=a\\x09b \\x1b[1m c:\\x09\\ d=e;f k\xc3\xb6ln"), std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("shown escaped"), std::string::npos) << r.out;
}

// Nothing that failed exits 0, and nothing is left out of a list.
TEST_F(Odbcadm, HonestExitCodesAndCompleteLists) {
  // Each shell runs with $0 set to odbcadm and the sandbox's variables; <&- closes standard input,
  // and the folder and pipe rows replace a user file before the command.
  struct Case {
    const char *why;
    std::string shell; // run by /bin/sh with $0 the program
    std::string outPart;
    std::string errPart;
  } const cases[] = {
      {"import from a closed standard input", "\"$0\" import - <&-", "",
       "odbcadm: cannot read standard input: it is closed"},
      {"import of a folder", "\"$0\" import \"$HOME\"", "", "Is a directory"},
      {"the user's data sources are a folder",
       "rm \"$ODBCINI\" && mkdir \"$ODBCINI\" && \"$0\" list", "system\tshared\tFake Driver\n",
       ".odbc.ini is a folder, not a file"},
      {"the user's data sources are a pipe",
       "rm \"$ODBCINI\" && mkfifo \"$ODBCINI\" && \"$0\" list", "system\tshared\tFake Driver\n",
       ".odbc.ini is a pipe, not a file"},
      {"the user's drivers are a folder",
       "rm \"$HOME/.odbcinst.ini\" && mkdir \"$HOME/.odbcinst.ini\" && \"$0\" drivers",
       "system\tFake Driver\n", ".odbcinst.ini is a folder, not a file"},
      {"the user's drivers are a folder, for export",
       "rm \"$HOME/.odbcinst.ini\" && mkdir \"$HOME/.odbcinst.ini\" && \"$0\" export --drivers",
       "[Fake Driver]\n", ".odbcinst.ini is a folder, not a file"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.why);
    // Written again for each row, since every row replaces or removes a user file.
    WriteConfiguration();
    blackbox::Result r = box_.Run("/bin/sh", {"-c", c.shell, HVL_ODBCADM});
    // Exit 1, even though the readable scopes are still printed.
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.out.find(c.outPart), std::string::npos) << r.out;
    EXPECT_NE(r.err.find(c.errPart), std::string::npos) << r.err;
    // Removes the folders or pipes the rows left; the error_code keeps a missing path from
    // throwing, and after the loop no user drivers file is left.
    for (const std::string &path : {box_.UserDsn(), box_.UserDrivers()}) {
      std::error_code ignored;
      std::filesystem::remove(path, ignored);
    }
  }

  // More drivers than a 64 KB list holds.
  constexpr int kDrivers = 5000;
  // Each name "Driver number 1xxxxx" is 20 characters, 21 with its NUL, so 5000 names take 105,000
  // bytes, more than 65,536.
  std::string text;
  for (int i = 0; i < kDrivers; ++i)
    text += "[Driver number " + std::to_string(100000 + i) + "]\nDriver = /opt/d" +
            std::to_string(i) + ".so\n";
  blackbox::WriteFile(box_.SystemDrivers(), text);
  blackbox::Result drivers = Run({"drivers", "--system"});
  EXPECT_EQ(drivers.status, 0) << drivers.err;
  EXPECT_EQ(std::count(drivers.out.begin(), drivers.out.end(), '\n'), kDrivers);
  EXPECT_NE(drivers.out.find("Driver number " + std::to_string(100000 + kDrivers - 1) + "\n"),
            std::string::npos);
  // The loop above removed the user drivers file, so the JSON holds just the 5000 system drivers,
  // the last one last.
  drivers = Run({"drivers", "--json"});
  EXPECT_EQ(drivers.status, 0) << drivers.err;
  nlohmann::json json = nlohmann::json::parse(drivers.out);
  ASSERT_EQ(json.size(), std::size_t{kDrivers});
  EXPECT_EQ(json.back()["keys"]["Driver"], "/opt/d" + std::to_string(kDrivers - 1) + ".so");

  // show gives a backslash as the file holds it; what a terminal acts on is
  // still escaped.
  blackbox::WriteFile(box_.UserDsn(), "[w]\nDriver = Fake Driver\nPath = C:\\data\\x1b\\\x1b\n");
  blackbox::Result show = Run({"show", "w"});
  EXPECT_EQ(show.status, 0) << show.err;
  // The file's backslashes come through as they are and only the ESC byte becomes \x1b, giving
  // C:\data\x1b\\x1b.
  EXPECT_NE(show.out.find("\nPath=C:\\data\\x1b\\\\x1b\n"), std::string::npos) << show.out;
}

// A password that odbcadm stores closes the user's file to its owner; in a
// system file that everyone reads it is stored with a warning.
TEST_F(Odbcadm, PasswordsStayPrivate) {
  // before and after are the checked file's mode around the run; with userLinksToSystem the user's
  // file becomes a symlink to the system file, whose mode must stay 0644, with a warning naming
  // both paths.
  struct Case {
    const char *why;
    bool system;
    mode_t before;
    std::string shell; // run by /bin/sh with $0 the program
    mode_t after;
    std::string errPart;            // empty: nothing on standard error
    bool userLinksToSystem = false; // the user's file is a link to the system file
  } const cases[] = {
      {"--password-stdin into a user file others read", false, 0644,
       "echo s3cret | \"$0\" add 'Fake Driver' DSN=p1 --no-window --password-stdin", 0600,
       "now to you alone (mode 0600)"},
      {"a PWD= pair into a file the group reads", false, 0640,
       "\"$0\" configure sales PWD=s3cret --no-window", 0600, "mode 0640"},
      {"import of a Password", false, 0644,
       "printf '[p2]\\nDriver = Fake Driver\\nPassword = s3cret\\n' | \"$0\" import -", 0600,
       "holds a password"},
      {"a user file already closed", false, 0600,
       "echo s3cret | \"$0\" configure sales --no-window --password-stdin", 0600, ""},
      {"no password, no change", false, 0644, "\"$0\" configure sales Server=x --no-window", 0644,
       ""},
      {"a system file everyone reads", true, 0644,
       "echo s3cret | \"$0\" add 'Fake Driver' DSN=p3 --system --no-window --password-stdin", 0644,
       "warning: every local user can read the password"},
      {"a system file closed to others", true, 0640,
       "echo s3cret | \"$0\" add 'Fake Driver' DSN=p3 --system --no-window --password-stdin", 0640,
       ""},
      {"--quiet keeps the note to itself", false, 0644,
       "echo s3cret | \"$0\" add 'Fake Driver' DSN=p1 --no-window --password-stdin --quiet", 0600,
       ""},
      // Closing it would close every system data source to every other user.
      {"a user file that is a link to the system file", true, 0644,
       "echo s3cret | \"$0\" add 'Fake Driver' DSN=p4 --no-window --password-stdin", 0644,
       "every local user can read the password in " + box_.UserDsn() + " (a link to " +
           box_.SystemDsn() + ")",
       true},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.why);
    ::unlink(box_.UserDsn().c_str()); // a link of an earlier row, not its target
    WriteConfiguration();
    if (c.userLinksToSystem) {
      // WriteConfiguration wrote a regular user file; it is replaced by a link to the system file.
      ASSERT_EQ(::unlink(box_.UserDsn().c_str()), 0);
      ASSERT_EQ(::symlink(box_.SystemDsn().c_str(), box_.UserDsn().c_str()), 0);
    }
    // The file that receives the password and whose mode is checked: the system file for system
    // rows, the link row included.
    const std::string file = c.system ? box_.SystemDsn() : box_.UserDsn();
    ASSERT_EQ(::chmod(file.c_str(), c.before), 0);
    blackbox::Result r = box_.Run("/bin/sh", {"-c", c.shell, HVL_ODBCADM});
    EXPECT_EQ(r.status, 0) << r.err;
    // When the command carries the password, it must really be in the file, so storing nothing
    // cannot pass the mode check.
    if (c.shell.find("s3cret") != std::string::npos) {
      EXPECT_NE(blackbox::ReadFile(file).find("s3cret"), std::string::npos);
    }
    // e.g. 0644 becomes 0600 for a user file, while system files keep their mode.
    EXPECT_EQ(blackbox::Permissions(file), c.after);
    // Rows without an expected message allow only the drivers' warnings on standard error.
    if (c.errPart.empty())
      EXPECT_EQ(WithoutDriverWarnings(r.err), "");
    else
      EXPECT_NE(r.err.find(c.errPart), std::string::npos) << r.err;
  }
  ::unlink(box_.UserDsn().c_str());
}

// A kill at any moment never leaves the password in a file that others may
// read: the user's file is closed before the password goes in, so the
// replacement file has its final mode before any byte is written. strace
// kills odbcadm at its first, second, ... change of a file's mode.
TEST_F(Odbcadm, AKillNeverLeavesThePasswordOpen) {
  if (::access("/usr/bin/strace", X_OK) != 0)
    GTEST_SKIP() << "strace is not installed";
  // The user file's folder, where every file written during the run is searched.
  const std::string folder = box_.UserDsn().substr(0, box_.UserDsn().rfind('/'));
  // Kill points 1 to 4, one run each.
  for (int at = 1; at <= 4; ++at) {
    SCOPED_TRACE("killed at mode change " + std::to_string(at));
    WriteConfiguration();
    ASSERT_EQ(::chmod(box_.UserDsn().c_str(), 0644), 0);
    // strace sends SIGKILL at the at-th fchmod or fchmodat call; -f follows child processes and -o
    // /dev/null discards the trace.
    blackbox::Result r = box_.Run(
        "/bin/sh",
        {"-c",
         "echo s3cret | /usr/bin/strace -f -o /dev/null -e trace=fchmod,fchmodat "
         "-e inject=fchmod,fchmodat:signal=SIGKILL:when=" +
             std::to_string(at) + " \"$0\" add 'Fake Driver' DSN=p1 --no-window --password-stdin",
         HVL_ODBCADM});
    // Every regular file in that folder holding the password must have no group or other
    // permission bits, i.e. mode & 077 == 0.
    for (const auto &entry : std::filesystem::directory_iterator(folder)) {
      if (!entry.is_regular_file() ||
          blackbox::ReadFile(entry.path().string()).find("s3cret") == std::string::npos)
        continue;
      EXPECT_EQ(blackbox::Permissions(entry.path().string()) & 077, 0u) << entry.path();
    }
    // Exit 0 means the run made fewer than at mode changes, so later kill points would find
    // nothing to kill.
    if (r.status == 0)
      break; // no mode change left to kill at
  }
}

} // namespace
