// The installed driverinstall, run as the installer package runs it, on a
// temporary configuration each time.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "support/blackbox.h"

namespace {

using blackbox::IniHasSection;
using blackbox::IniValue;
using blackbox::Sandbox;

const std::string kPrefix = HVL_INSTALL_PREFIX;
const std::string kTool = kPrefix + "/sbin/driverinstall";
const std::string kName = "Halvern Generic ODBC";
const std::string kBundle = "/Library/ODBC/Halvern Generic ODBC Driver.bundle/Contents/MacOS/";
const std::string kDriverTail = kBundle + "hvlodbc.so";
const std::string kSetupTail = kBundle + "Halvern Generic ODBC Driver";

class DriverInstall : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_TRUE(blackbox::Exists(kTool))
        << kTool << " is missing: run the tests through ctest, which installs the kit first";
  }

  blackbox::Result Run(const std::vector<std::string> &args,
                       const std::vector<std::pair<std::string, std::string>> &env = {},
                       const std::string &tool = kTool) {
    blackbox::Result r = box_.Run(tool, args, env);
    EXPECT_EQ(r.status, 0) << "driverinstall always ends with status 0\n" << r.err;
    return r;
  }

  // A copy of the installed kit whose installer library, beside the program
  // where the package puts it, is `library` (none when empty): the program
  // then loads it as it loads the real one. Returns the copy's program.
  std::string KitWith(const std::string &library) {
    namespace fs = std::filesystem;
    const fs::path kit = box_.root + "/kit" + std::to_string(kits_++);
    fs::create_directories(kit / "sbin");
    fs::create_directories(kit / HVL_LIBDIR);
    fs::copy_file(kTool, kit / "sbin/driverinstall");
    if (!library.empty())
      fs::create_symlink(library, kit / HVL_LIBDIR / "libpelmarinst.so.1");
    return (kit / "sbin/driverinstall").string();
  }

  // Whether the dynamic loader finds an installer library of the system's
  // own, which a kit without one falls back to.
  static bool SystemHasInstaller() {
    void *h = dlopen("libpelmarinst.so.1", RTLD_NOW | RTLD_LOCAL | RTLD_NOLOAD);
    if (h == nullptr)
      h = dlopen("/usr/" HVL_LIBDIR "/libpelmarinst.so.1", RTLD_NOW | RTLD_LOCAL);
    if (h != nullptr)
      dlclose(h);
    return h != nullptr || blackbox::Exists("/usr/" HVL_LIBDIR "/libpelmarinst.so.1");
  }

  int kits_ = 0;

  // Data sources of our driver (listed in any letter case), one of another
  // driver, and one that has a section but is not listed.
  void WriteDataSources(const std::string &path, const std::string &tag) {
    blackbox::WriteFile(path, "[ODBC Data Sources]\n" + tag + "mixed = hALVERN generic OdBc\n" +
                                  tag +
                                  "other = Other Driver\n"
                                  "\n[" +
                                  tag +
                                  "mixed]\nDriver = /old/hvlodbc.so\nServer = db1\n"
                                  "\n[" +
                                  tag +
                                  "other]\nDriver = /old/other.so\n"
                                  "\n[" +
                                  tag + "unlisted]\nDriver = /old/unlisted.so\n");
  }

  void ExpectRepointed(const std::string &path, const std::string &tag,
                       const std::optional<std::string> &driverPath) {
    SCOPED_TRACE(path);
    EXPECT_EQ(IniValue(path, tag + "mixed", "Driver").value_or("?"),
              driverPath.value_or("/old/hvlodbc.so"));
    EXPECT_EQ(IniValue(path, tag + "mixed", "Server").value_or("?"), "db1");
    EXPECT_EQ(IniValue(path, tag + "other", "Driver").value_or("?"), "/old/other.so");
    EXPECT_EQ(IniValue(path, tag + "unlisted", "Driver").value_or("?"), "/old/unlisted.so");
  }

  Sandbox box_;
};

TEST_F(DriverInstall, WithoutAPostStepDoesNothing) {
  struct Case {
    const char *why;
    std::vector<std::string> args;
  };
  const Case cases[] = {
      {"pre-install step", {"-preinstall", "/"}},
      {"an unknown option", {"--verbose"}},
      {"client only", {"-clientonly"}},
      {"options are case-sensitive", {"-POSTINSTALL", "/"}},
      {"pre-upgrade with a prefix", {"-preupgrade", "/opt/x", "-post"}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.why);
    // Not even the library is looked at: a missing one changes nothing.
    blackbox::Result r = Run(c.args, {}, KitWith("/nonexistent/libpelmarinst.so.1"));
    EXPECT_EQ(r.out, "OK\n");
    EXPECT_TRUE(std::filesystem::is_empty(box_.home));
    EXPECT_TRUE(std::filesystem::is_empty(box_.sys));
  }
}

// A person asking for help, or giving nothing, gets the usage; a package
// always gives its step. Before, both printed "OK".
TEST_F(DriverInstall, HelpAndNoArgumentPrintTheUsage) {
  blackbox::Result r = box_.Run(kTool, {"--help"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out.rfind("Usage: driverinstall -postinstall|-postupgrade", 0), 0u) << r.out;
  r = box_.Run(kTool, {});
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.out, "");
  EXPECT_NE(r.err.find("Usage: driverinstall"), std::string::npos) << r.err;
  EXPECT_TRUE(std::filesystem::is_empty(box_.home));
  EXPECT_TRUE(std::filesystem::is_empty(box_.sys));
}

TEST_F(DriverInstall, RegistersUnderThePrefixInTheRightConfiguration) {
  struct Case {
    const char *why;
    std::vector<std::string> args;
    bool system;        // system odbcinst.ini, else the user's
    std::string prefix; // what the paths start with
  };
  const std::string home = box_.home;
  const Case cases[] = {
      {.why = "slash: system-wide", .args = {"-postinstall", "/"}, .system = true, .prefix = ""},
      {.why = "no second argument: system-wide",
       .args = {"-postupgrade"},
       .system = true,
       .prefix = ""},
      {.why = "home folder: user only",
       .args = {"-postupgrade", home},
       .system = false,
       .prefix = home},
      {.why = "trailing slash kept",
       .args = {"-postinstall", home + "/"},
       .system = false,
       .prefix = home + "/"},
      {.why = "empty argument: user mode, system paths",
       .args = {"-postinstall", ""},
       .system = false,
       .prefix = ""},
      {.why = "-system: a prefix registered system-wide, as the package does",
       .args = {"-postinstall", "/opt/halvern", "-system"},
       .system = true,
       .prefix = "/opt/halvern"},
      {.why = "-system in place of the prefix",
       .args = {"-postupgrade", "-system"},
       .system = true,
       .prefix = ""},
      {.why = "an option as second argument is the prefix",
       .args = {"-preinstall", "-postinstall"},
       .system = false,
       .prefix = "-postinstall"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.why);
    std::filesystem::remove(box_.UserDrivers());
    std::filesystem::remove(box_.SystemDrivers());
    blackbox::Result r = Run(c.args);
    EXPECT_EQ(r.out, "OK\n");
    std::string written = c.system ? box_.SystemDrivers() : box_.UserDrivers();
    std::string untouched = c.system ? box_.UserDrivers() : box_.SystemDrivers();
    EXPECT_EQ(IniValue(written, kName, "Driver").value_or("?"), c.prefix + kDriverTail);
    EXPECT_EQ(IniValue(written, kName, "Setup").value_or("?"), c.prefix + kSetupTail);
    EXPECT_FALSE(IniHasSection(untouched, kName));
  }
}

TEST_F(DriverInstall, RepointsOnlyTheDriversListedDataSources) {
  WriteDataSources(box_.UserDsn(), "u");
  WriteDataSources(box_.SystemDsn(), "s");

  // A home prefix touches the user configuration only.
  EXPECT_EQ(Run({"-postinstall", box_.home}).out, "OK\n");
  ExpectRepointed(box_.UserDsn(), "u", box_.home + kDriverTail);
  ExpectRepointed(box_.SystemDsn(), "s", std::nullopt);

  // A system-wide run repoints the system's and then the user's data sources.
  EXPECT_EQ(Run({"-postupgrade", "/"}).out, "OK\n");
  ExpectRepointed(box_.SystemDsn(), "s", kDriverTail);
  ExpectRepointed(box_.UserDsn(), "u", kDriverTail);
}

// Another installer library has no batches of writes: each data source is
// written on its own, to the same end.
TEST_F(DriverInstall, RepointsThroughAnInstallerLibraryWithoutBatches) {
  const std::string peer = "/usr/lib/x86_64-linux-gnu/libodbcinst.so.2";
  if (!blackbox::Exists(peer))
    GTEST_SKIP() << peer << " is missing (package libodbcinst2)";
  WriteDataSources(box_.UserDsn(), "u");
  WriteDataSources(box_.SystemDsn(), "s");
  EXPECT_EQ(Run({"-postinstall", "/"}, {}, KitWith(peer)).out, "OK\n");
  ExpectRepointed(box_.SystemDsn(), "s", kDriverTail);
  ExpectRepointed(box_.UserDsn(), "u", kDriverTail);
}

TEST_F(DriverInstall, EmptyOrMissingListChangesNothingAndKeepsModes) {
  struct Case {
    const char *why;
    std::optional<std::string> odbcIni;
  };
  const Case cases[] = {
      {"no odbc.ini", std::nullopt},
      {"no list section", "[orphan]\nDriver = /old/hvlodbc.so\n"},
      {"empty list section", "[ODBC Data Sources]\n\n[orphan]\nDriver = /old/hvlodbc.so\n"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.why);
    std::filesystem::remove(box_.SystemDsn());
    if (c.odbcIni)
      blackbox::WriteFile(box_.SystemDsn(), *c.odbcIni, 0640);
    blackbox::WriteFile(box_.SystemDrivers(), "", 0640);
    EXPECT_EQ(Run({"-postinstall", "/"}).out, "OK\n");
    if (c.odbcIni) {
      EXPECT_EQ(blackbox::ReadFile(box_.SystemDsn()), *c.odbcIni);
      EXPECT_EQ(blackbox::Permissions(box_.SystemDsn()), 0640u);
    }
    EXPECT_EQ(blackbox::Permissions(box_.SystemDrivers()), 0640u);
  }
}

// The system's files keep the modes they have, whatever they are; one that
// the run creates is 0644, also under a umask that would leave the group
// writing. Before, the run let the group write every file it could read
// (0644 became 0664, and stayed so after the package's removal when the run
// had created the file), which audit tools flag in /etc.
TEST_F(DriverInstall, SystemFilesKeepTheirModesAndANewOneIs0644) {
  const std::string odbcIni =
      "[ODBC Data Sources]\nds = Halvern Generic ODBC\n\n[ds]\nPassword = x\n";
  for (mode_t mode : {0600, 0644, 0640, 0604, 0620, 0664, 0666, 0000}) {
    SCOPED_TRACE(mode);
    blackbox::WriteFile(box_.SystemDsn(), odbcIni, mode);
    blackbox::WriteFile(box_.SystemDrivers(), "", mode);
    EXPECT_EQ(Run({"-postinstall", "/"}).out, "OK\n");
    EXPECT_EQ(blackbox::Permissions(box_.SystemDsn()), mode);
    EXPECT_EQ(blackbox::Permissions(box_.SystemDrivers()), mode);
  }
  std::filesystem::remove(box_.SystemDsn());
  std::filesystem::remove(box_.SystemDrivers());
  blackbox::Result r = box_.Run(
      "/bin/sh", {"-c", "umask 002 && exec \"$0\" -postinstall /opt/halvern -system", kTool});
  EXPECT_EQ(r.out, "OK\n") << r.err;
  EXPECT_EQ(blackbox::Permissions(box_.SystemDrivers()), 0644u);
  EXPECT_FALSE(blackbox::Exists(box_.SystemDsn()));
}

// Which files' modes a run changed, seen by a library preloaded into it that
// records every change and refuses any outside the sandbox: a run that would
// change /etc/odbc.ini changes nothing, and the test still sees it try.
class GuardedRun {
public:
  explicit GuardedRun(const Sandbox &box) : log_(box.root + "/chmod.log") {
    std::string asan = std::getenv("ASAN_OPTIONS") != nullptr ? std::getenv("ASAN_OPTIONS") : "";
    env_ = {{"LD_PRELOAD", HVL_CHMOD_GUARD},
            {"HVL_TEST_CHMOD_LOG", log_},
            {"HVL_TEST_CHMOD_ALLOWED", box.root},
            // The sanitizers' runtime would otherwise refuse a library
            // loaded before it.
            {"ASAN_OPTIONS", asan + (asan.empty() ? "" : ":") + "verify_asan_link_order=0"}};
  }
  const std::vector<std::pair<std::string, std::string>> &Env() const { return env_; }
  // The files whose mode the run changed or tried to ("refused " + path
  // outside the sandbox), leaving out the installer library's temporary
  // files, which take the mode of the file they replace.
  std::set<std::string> Changed() const {
    std::set<std::string> changed;
    std::istringstream lines(blackbox::Exists(log_) ? blackbox::ReadFile(log_) : "");
    for (std::string line; std::getline(lines, line);) {
      if (line.find(".tmp") == std::string::npos)
        changed.insert(line);
    }
    return changed;
  }
  void Clear() const { std::filesystem::remove(log_); }

private:
  std::string log_;
  std::vector<std::pair<std::string, std::string>> env_;
};

// No run changes the mode of a file that was there, the system's (wherever
// they are) or the user's. Before, a per-user install made /etc/odbc.ini and
// /etc/odbcinst.ini 0664, and a system-wide one opened them to the group.
TEST_F(DriverInstall, NoRunChangesTheModeOfAFileThatWasThere) {
  const std::string odbcIni =
      "[ODBC Data Sources]\nds = Halvern Generic ODBC\n\n[ds]\nDriver = /old/hvlodbc.so\n";
  struct Case {
    const char *why;
    std::vector<std::string> args;
    bool sandboxSystem; // ODBCSYSINI is the sandbox's; else unset: /etc, guarded
    std::set<std::string> changed;
  };
  const Case cases[] = {
      {"system-wide", {"-postinstall", "/"}, true, {}},
      {"system-wide under a prefix", {"-postupgrade", "/opt/halvern", "-system"}, true, {}},
      {"per-user", {"-postinstall", box_.home}, true, {}},
      {"per-user, the system's files in /etc", {"-postupgrade", box_.home}, false, {}},
      {"per-user with an empty prefix", {"-postinstall", ""}, false, {}},
  };
  GuardedRun guard(box_);
  for (const Case &c : cases) {
    SCOPED_TRACE(c.why);
    guard.Clear();
    for (const std::string &file : {box_.UserDsn(), box_.SystemDsn()})
      blackbox::WriteFile(file, odbcIni, 0644);
    blackbox::WriteFile(box_.UserDrivers(), "", 0644);
    blackbox::WriteFile(box_.SystemDrivers(), "", 0644);
    std::vector<std::string> args = c.args;
    std::string tool = kTool;
    if (!c.sandboxSystem) {
      args.insert(args.begin(), {"-u", "ODBCSYSINI", kTool});
      tool = "/usr/bin/env";
    }
    EXPECT_EQ(Run(args, guard.Env(), tool).out, "OK\n");
    EXPECT_EQ(guard.Changed(), c.changed);
    EXPECT_EQ(blackbox::Permissions(box_.SystemDsn()), 0644u);
    EXPECT_EQ(blackbox::Permissions(box_.SystemDrivers()), 0644u);
    EXPECT_EQ(blackbox::Permissions(box_.UserDsn()), 0644u);
    EXPECT_EQ(blackbox::Permissions(box_.UserDrivers()), 0644u);
  }
}

// A link at the place of a system file is passed over, never followed: the
// file it leads to keeps its mode, wherever it is. Before, the file a link
// led to was opened to the group.
TEST_F(DriverInstall, ModesChangeOnlyOnPlainFilesNeverThroughALink) {
  const std::string elsewhere = box_.root + "/elsewhere";
  std::filesystem::create_directories(elsewhere);
  GuardedRun guard(box_);
  for (const char *name : {"/odbc.ini", "/odbcinst.ini"}) {
    SCOPED_TRACE(name);
    guard.Clear();
    std::filesystem::remove(box_.SystemDsn());
    std::filesystem::remove(box_.SystemDrivers());
    blackbox::WriteFile(box_.SystemDsn(), "", 0644);
    blackbox::WriteFile(box_.SystemDrivers(), "", 0644);
    const std::string target = elsewhere + name;
    blackbox::WriteFile(target, "", 0644);
    std::filesystem::remove(box_.sys + name);
    std::filesystem::create_symlink(target, box_.sys + name);
    EXPECT_EQ(Run({"-postinstall", "/"}, guard.Env()).out, "OK\n");
    EXPECT_TRUE(std::filesystem::is_symlink(box_.sys + name));
    EXPECT_EQ(blackbox::Permissions(target), 0644u);
    EXPECT_EQ(guard.Changed().count(std::filesystem::canonical(target).string()), 0u);
  }
  // A pipe there is no plain file either, and the run does not wait on it.
  std::filesystem::remove(box_.SystemDsn());
  ASSERT_EQ(::mkfifo(box_.SystemDsn().c_str(), 0644), 0);
  Run({"-postinstall", "/"}, guard.Env());
  EXPECT_EQ(blackbox::Permissions(box_.SystemDsn()), 0644u);
}

// Every data source that could not be repointed is reported; the others are
// still repointed, and the status stays 0.
TEST_F(DriverInstall, RepointsThatFailAreReported) {
  const std::string peer = "/usr/lib/x86_64-linux-gnu/libodbcinst.so.2";
  const std::string odbcIni = "[ODBC Data Sources]\na = Halvern Generic ODBC\n"
                              "b = HALVERN GENERIC ODBC\nc = Other Driver\n\n"
                              "[a]\nDriver = /old/hvlodbc.so\n\n[b]\nDriver = /old/hvlodbc.so\n";
  struct Case {
    const char *why;
    mode_t mode;
    std::string library; // empty: the kit's own
    std::string start;   // what the status text starts with
  };
  const Case cases[] = {
      {.why = "read-only: the batch's commit fails",
       .mode = 0444,
       .library = "",
       .start = "Failed\n(2 of 2 data sources of the driver could not be repointed: "},
      {.why = "read-only: each write fails",
       .mode = 0444,
       .library = peer,
       .start = "Failed\n(2 of 2 data sources of the driver could not be repointed: "},
      {.why = "unreadable: the list cannot be read",
       .mode = 0000,
       .library = "",
       .start = "Failed\n(the data sources could not be read to be repointed: "},
  };
  if (!box_.RunUnprivileged(kTool)) {
    GTEST_SKIP() << "as root, and no way to run the program as another user: "
                    "permissions do not hold";
  }
  for (const Case &c : cases) {
    SCOPED_TRACE(c.why);
    if (!c.library.empty() && !blackbox::Exists(c.library))
      continue; // package libodbcinst2 is missing
    blackbox::WriteFile(box_.UserDsn(), odbcIni, c.mode);
    std::filesystem::remove(box_.UserDrivers());
    blackbox::Result r =
        Run({"-postinstall", box_.home}, {}, c.library.empty() ? kTool : KitWith(c.library));
    EXPECT_EQ(r.out.rfind(c.start, 0), 0u) << r.out;
    EXPECT_GT(r.out.size(), c.start.size() + 2) << "the installer's message is shown";
    EXPECT_EQ(r.out.substr(r.out.size() - 2), ")\n");
    EXPECT_EQ(blackbox::ReadFile(box_.UserDsn()), odbcIni);
    if (c.library.empty()) {
      EXPECT_EQ(IniValue(box_.UserDrivers(), kName, "Driver").value_or("?"),
                box_.home + kDriverTail)
          << "the registration stands";
    }
  }
}

// More names than the first buffer holds (1500 of 31 characters take 48000
// bytes): every one is repointed.
TEST_F(DriverInstall, RepointsEveryDataSourceOfALongList) {
  constexpr int kSources = 1500;
  auto nameOf = [](int i) {
    std::string number = std::to_string(i);
    return "source_" + std::string(24 - number.size(), '0') + number;
  };
  std::string list = "[ODBC Data Sources]\n";
  std::string sections;
  for (int i = 0; i < kSources; ++i) {
    list += nameOf(i) + " = Halvern Generic ODBC\n";
    sections += "\n[" + nameOf(i) + "]\nDriver = /old/hvlodbc.so\n";
  }
  ASSERT_EQ(nameOf(kSources - 1).size(), 31u);
  blackbox::WriteFile(box_.UserDsn(), list + sections);

  EXPECT_EQ(Run({"-postinstall", box_.home}).out, "OK\n");
  blackbox::Ini ini = blackbox::ParseIni(blackbox::ReadFile(box_.UserDsn()));
  int repointed = 0;
  for (int i = 0; i < kSources; ++i)
    repointed += ini[nameOf(i)]["Driver"] == box_.home + kDriverTail;
  EXPECT_EQ(repointed, kSources);
}

TEST_F(DriverInstall, FailuresPrintTheReasonAndChangeNothing) {
  const std::string longMessage(300, 'm');
  const std::string tooLong(5000, 'p');
  struct Case {
    const char *why = "";
    std::vector<std::string> args = {};
    std::string library = {}; // the kit's installer library; empty: the one installed with it
    std::vector<std::pair<std::string, std::string>> env = {};
    std::string out = {};
  };
  const std::string refusing = HVL_REFUSING_INST;
  const Case cases[] = {
      {.why = "driver manager absent",
       .args = {"-postinstall", "/"},
       .library = box_.root + "/no-such-library.so",
       .out = "Failed\n(No ODBC Driver Manager found)\n"},
      {.why = "registration refused",
       .args = {"-postinstall", "/"},
       .library = refusing,
       .env = {{"HVL_REFUSAL_MESSAGE", "disk full"}},
       .out = "Failed\n(disk full)\n"},
      {.why = "refused without a message",
       .args = {"-postinstall", "/"},
       .library = refusing,
       .out = "Failed\n()\n"},
      {.why = "a long message is cut to 254 characters",
       .args = {"-postinstall", "/"},
       .library = refusing,
       .env = {{"HVL_REFUSAL_MESSAGE", longMessage}},
       .out = "Failed\n(" + longMessage.substr(0, 254) + ")\n"},
      {.why = "prefix too long for the registration",
       .args = {"-postinstall", tooLong},
       .out = "Failed\n(Install location too long)\n"},
  };
  const std::string odbcIni =
      "[ODBC Data Sources]\nds = Halvern Generic ODBC\n\n[ds]\nDriver = /old\n";
  for (const Case &c : cases) {
    SCOPED_TRACE(c.why);
    for (const std::string &file : {box_.UserDsn(), box_.SystemDsn()})
      blackbox::WriteFile(file, odbcIni, 0600);
    blackbox::WriteFile(box_.SystemDrivers(), "", 0600);
    if (c.library == cases[0].library && SystemHasInstaller())
      continue; // the kit falls back to the system's installer library
    EXPECT_EQ(Run(c.args, c.env, c.library.empty() ? kTool : KitWith(c.library)).out, c.out);
    EXPECT_EQ(blackbox::ReadFile(box_.UserDsn()), odbcIni);
    EXPECT_EQ(blackbox::ReadFile(box_.SystemDsn()), odbcIni);
    EXPECT_EQ(blackbox::ReadFile(box_.SystemDrivers()), "");
    EXPECT_EQ(blackbox::Permissions(box_.SystemDsn()), 0600u);
    EXPECT_EQ(blackbox::Permissions(box_.SystemDrivers()), 0600u);
    EXPECT_FALSE(blackbox::Exists(box_.UserDrivers()));
  }
}

TEST_F(DriverInstall, TheLongestPrefixThatFitsIsRegisteredWhole) {
  // The registration list holds the name, both pairs and their terminators
  // in 4096 bytes.
  const std::size_t fixed = kName.size() + 1 + std::string("Driver=").size() + kDriverTail.size() +
                            1 + std::string("Setup=").size() + kSetupTail.size() + 1 + 1;
  const std::size_t fits = (4096 - fixed) / 2;
  const std::string prefix = box_.home + "/" + std::string(fits - box_.home.size() - 1, 'd');
  EXPECT_EQ(Run({"-postinstall", prefix + "dd"}).out, "Failed\n(Install location too long)\n");
  EXPECT_FALSE(blackbox::Exists(box_.UserDrivers()));

  // The installer library stores no line that other ODBC programs would split
  // (they read 999 bytes of a line); the Setup key's line is the longest.
  const std::size_t lineFits = 999 - std::string("Setup=").size() - kSetupTail.size();
  const std::string longest = box_.home + "/" + std::string(lineFits - box_.home.size() - 1, 'd');
  EXPECT_EQ(Run({"-postinstall", longest}).out, "OK\n");
  EXPECT_EQ(IniValue(box_.UserDrivers(), kName, "Setup").value_or("?"), longest + kSetupTail);

  std::filesystem::remove(box_.UserDrivers());
  blackbox::Result r = Run({"-postinstall", longest + "d"});
  EXPECT_EQ(r.out.rfind("Failed\n(", 0), 0u) << r.out;
  EXPECT_NE(r.out.find("too long for other ODBC programs"), std::string::npos) << r.out;
  EXPECT_FALSE(blackbox::Exists(box_.UserDrivers()));
}

TEST_F(DriverInstall, RealInstallerRefusalIsReported) {
  // The user's driver file cannot be replaced while a folder stands in its way.
  std::filesystem::create_directory(box_.UserDrivers());
  blackbox::WriteFile(box_.UserDsn(), "[ODBC Data Sources]\nds = Halvern Generic ODBC\n");
  blackbox::Result r = Run({"-postinstall", box_.home});
  EXPECT_EQ(r.out.rfind("Failed\n(", 0), 0u) << r.out;
  EXPECT_EQ(r.out.substr(r.out.size() - 2), ")\n");
  EXPECT_GT(r.out.size(), std::string("Failed\n()\n").size()) << "the library's message is shown";
  EXPECT_EQ(blackbox::ReadFile(box_.UserDsn()), "[ODBC Data Sources]\nds = Halvern Generic ODBC\n");
}

TEST_F(DriverInstall, InstalledPathsAreTheRegisteredOnesAndUnixOdbcReadsThem) {
  EXPECT_EQ(Run({"-postinstall", kPrefix}).out, "OK\n");
  std::optional<std::string> setup = IniValue(box_.UserDrivers(), kName, "Setup");
  ASSERT_TRUE(setup);
  EXPECT_TRUE(std::filesystem::is_regular_file(*setup)) << *setup;

  std::filesystem::remove(box_.UserDrivers());
  EXPECT_EQ(Run({"-postinstall", "/"}).out, "OK\n");
  blackbox::Result q = box_.Run("/usr/bin/odbcinst", {"-q", "-d", "-n", kName});
  ASSERT_EQ(q.status, 0) << q.err;
  blackbox::Ini seen = blackbox::ParseIni(q.out);
  EXPECT_EQ(seen[kName]["Driver"], kDriverTail);
  EXPECT_EQ(seen[kName]["Setup"], kSetupTail);

  // The installed odbcadm finds the installed library on its own too.
  blackbox::Result drivers = box_.Run(kPrefix + "/bin/odbcadm", {"drivers", "--system"});
  EXPECT_EQ(drivers.status, 0) << drivers.err;
  EXPECT_EQ(drivers.out, "system\t" + kName + "\n");
}

// A drivers file with two sections of the driver's name: unixODBC reads only
// the first, so both paths go there, and the second stays as it was. Before,
// Driver= went into the first and Setup= into the last, and unixODBC found
// no Setup.
TEST_F(DriverInstall, DuplicateSectionsRegisterInTheFirst) {
  const std::string second = "[" + kName + "]\nDriver=/old/b.so\nSetup=/old/b-setup.so\n";
  blackbox::WriteFile(box_.SystemDrivers(), "[" + kName + "]\nDriver=/old/a.so\n\n" + second);
  EXPECT_EQ(Run({"-postinstall", "/"}).out, "OK\n");
  blackbox::Result q = box_.Run("/usr/bin/odbcinst", {"-q", "-d", "-n", kName});
  ASSERT_EQ(q.status, 0) << q.err;
  blackbox::Ini seen = blackbox::ParseIni(q.out);
  EXPECT_EQ(seen[kName]["Driver"], kDriverTail);
  EXPECT_EQ(seen[kName]["Setup"], kSetupTail);
  std::string text = blackbox::ReadFile(box_.SystemDrivers());
  EXPECT_EQ(text.substr(text.size() - second.size()), second) << text;
}

// The manual names only environment variables that the tool or the installer
// library it loads reads: before, it named one that nothing read, as the
// way to load another installer library into a program run as root.
TEST(DriverInstallManual, NamesOnlyVariablesThatAreRead) {
  const std::string source = HVL_SOURCE_DIR;
  std::istringstream manual(blackbox::ReadFile(source + "/driverinstall/driverinstall.8"));
  std::string code = blackbox::ReadFile(source + "/driverinstall/driverinstall.cpp");
  for (const auto &file : std::filesystem::directory_iterator(source + "/pelmarinst/src"))
    code += blackbox::ReadFile(file.path().string());
  std::vector<std::string> named;
  bool inEnvironment = false;
  for (std::string line; std::getline(manual, line);) {
    if (line.rfind(".SH ", 0) == 0)
      inEnvironment = line == ".SH ENVIRONMENT";
    else if (inEnvironment && line.rfind(".B ", 0) == 0)
      named.push_back(line.substr(3));
  }
  EXPECT_FALSE(named.empty());
  for (const std::string &name : named)
    EXPECT_NE(code.find("\"" + name + "\""), std::string::npos) << name << " is read nowhere";
}

} // namespace
