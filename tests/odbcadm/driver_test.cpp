// odbcadm's driver commands run as a user runs them, on a temporary
// configuration, with the kit's real setup library: install, configure and
// remove go through SQLConfigDriver and the setup library's ConfigDriver.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "support/blackbox.h"

namespace {

// Section name that every test registers in the user odbcinst.ini; Key() and the expected messages
// read it back under this exact spelling.
const std::string kDriver = "Halvern Generic ODBC";
// Setup= value that Install passes; the first test reads it back unchanged from the registration,
// and a later install of the same name may leave it out.
const std::string kSetup = HVL_SETUP_PATH;

// Each test gets its own blackbox::Sandbox, so the user and system files start from the sandbox's
// state and no test sees another's writes.
class OdbcadmDriver : public ::testing::Test {
protected:
  // Without display, no QT_QPA_PLATFORM is passed, so the program has nothing to show a dialog on;
  // with it, the offscreen platform is chosen.
  blackbox::Result Run(const std::vector<std::string> &args, bool display = false) {
    std::vector<std::pair<std::string, std::string>> env;
    if (display)
      env.emplace_back("QT_QPA_PLATFORM", "offscreen");
    return box_.Run(HVL_ODBCADM, args, env);
  }
  // Always adds --no-window and Setup=kSetup, so the install needs neither a dialog nor an earlier
  // registration; the library path comes from each test and need not exist.
  blackbox::Result Install(const std::string &library) {
    return Run(
        {"driver", "install", kDriver, "Driver=" + library, "Setup=" + kSetup, "--no-window"});
  }
  // Reads one key of kDriver's section in the user odbcinst.ini; std::nullopt means the key is
  // absent, which is how a deletion by configure is checked.
  std::optional<std::string> Key(const std::string &name) {
    return blackbox::IniValue(box_.UserDrivers(), kDriver, name);
  }

  blackbox::Sandbox box_;
};

TEST_F(OdbcadmDriver, InstallConfigureAndListTheKeys) {
  // /opt/a/hvlodbc.so does not exist in the sandbox, so this install also takes the warning path
  // checked below.
  blackbox::Result r = Install("/opt/a/hvlodbc.so");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "");
  // The driver's library is not there (yet): a warning, and still installed.
  EXPECT_NE(r.err.find("odbcadm: warning: " + box_.UserDrivers() + ":"), std::string::npos)
      << r.err;
  EXPECT_NE(r.err.find("/opt/a/hvlodbc.so does not exist"), std::string::npos) << r.err;
  EXPECT_EQ(Key("Driver"), "/opt/a/hvlodbc.so");
  EXPECT_EQ(Key("Setup"), kSetup);

  // KEY= and KEY alone remove a key; the first '=' splits.
  r = Run({"driver", "configure", kDriver, "Trace=Yes", "Options=a=b", "Setup=", "Driver"});
  ASSERT_EQ(r.status, 0) << r.err;
  // Trace=Yes adds a key, Options=a=b keeps everything after the first '=' as the value, and both
  // Setup= and the bare word Driver delete their keys.
  EXPECT_EQ(Key("Trace"), "Yes");
  EXPECT_EQ(Key("Options"), "a=b");
  EXPECT_EQ(Key("Setup"), std::nullopt);
  EXPECT_EQ(Key("Driver"), std::nullopt);

  // Written directly rather than installed, so the system scope has one driver with only a Driver
  // key for the listing to show.
  blackbox::WriteFile(box_.SystemDrivers(), "[Other]\nDriver = /opt/other.so\n");
  r = Run({"drivers", "-v"});
  EXPECT_EQ(r.status, 0) << r.err;
  // Verbose output gives one scope-tab-name line per driver, then its keys indented by two spaces,
  // user before system; UsageCount=1 remains from the single install, and the deleted Driver and
  // Setup keys no longer appear.
  EXPECT_EQ(r.out, "user\t" + kDriver +
                       "\n  UsageCount=1\n  Trace=Yes\n  Options=a=b\n"
                       "system\tOther\n  Driver=/opt/other.so\n");
  // --system drops the user section; --verbose is the long form of -v.
  r = Run({"drivers", "--system", "--verbose"});
  EXPECT_EQ(r.out, "system\tOther\n  Driver=/opt/other.so\n");
}

TEST_F(OdbcadmDriver, OverwritingAskedOrSaidAtOnce) {
  ASSERT_EQ(Install("/opt/a/hvlodbc.so").status, 0);
  // Snapshot of the registration, compared byte for byte after each refused overwrite.
  const std::string before = blackbox::ReadFile(box_.UserDrivers());

  // No display to ask on: nothing is overwritten unless --no-window says so.
  blackbox::Result r = Run({"driver", "install", kDriver, "Driver=/opt/b/hvlodbc.so"});
  // Exit 1, not the usage status 2: the arguments are valid, but the overwrite was not confirmed.
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("--no-window"), std::string::npos) << r.err;
  EXPECT_EQ(blackbox::ReadFile(box_.UserDrivers()), before);

  // A display is claimed but cannot be had: said at once, nothing changes.
  r = box_.Run(HVL_ODBCADM, {"driver", "install", kDriver, "Driver=/opt/b/hvlodbc.so"},
               {{"QT_QPA_PLATFORM", "xcb"}});
  // The sandbox leaves DISPLAY unset, so QT_QPA_PLATFORM=xcb cannot get a display, and the message
  // names both missing ways to ask before anything is written.
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("no display for QT_QPA_PLATFORM=xcb (DISPLAY is not set), and no "
                       "terminal to ask on"),
            std::string::npos)
      << r.err;
  EXPECT_EQ(blackbox::ReadFile(box_.UserDrivers()), before);

  // A registered driver needs no Setup= pair.
  r = Run({"driver", "install", kDriver, "Driver=/opt/b/hvlodbc.so", "--no-window"});
  // The registration from the first install already has a Setup key, so Setup= may be left out;
  // this second install replaces Driver and raises UsageCount from 1 to 2.
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(Key("Driver"), "/opt/b/hvlodbc.so");
  EXPECT_EQ(Key("UsageCount"), "2");
}

TEST_F(OdbcadmDriver, RemoveSaysWhatGoesAndWantsYesWithoutATerminal) {
  ASSERT_EQ(Install("/opt/a/hvlodbc.so").status, 0);
  // sales is listed under the driver's name, unlisted names the driver's library path in its
  // section, and kept names another library; the announcement counts the first two only.
  blackbox::WriteFile(box_.UserDsn(),
                      "[ODBC Data Sources]\nsales = " + kDriver +
                          "\n\n[sales]\nHost = h\n\n"
                          "[unlisted]\nDriver = /opt/a/hvlodbc.so\n\n[kept]\nDriver = /opt/x.so\n");
  const std::string sources = blackbox::ReadFile(box_.UserDsn());

  // No --yes and no terminal to ask on: exit 1 with the announcement on standard error, and both
  // files stay as they were.
  blackbox::Result r = Run({"driver", "remove", kDriver});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_NE(r.err.find("Removing the driver '" + kDriver +
                       "' (user configuration) also removes its 2 data sources: sales, "
                       "unlisted.\n"),
            std::string::npos)
      << r.err;
  EXPECT_NE(r.err.find("--yes"), std::string::npos) << r.err;
  EXPECT_EQ(blackbox::ReadFile(box_.UserDsn()), sources);
  EXPECT_TRUE(Key("Driver").has_value());

  // With --yes the registration, both sections and the listing line of sales go; kept, under
  // another library, stays.
  r = Run({"driver", "remove", kDriver, "--yes"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_FALSE(blackbox::IniHasSection(box_.UserDrivers(), kDriver));
  EXPECT_FALSE(blackbox::IniHasSection(box_.UserDsn(), "sales"));
  EXPECT_FALSE(blackbox::IniHasSection(box_.UserDsn(), "unlisted"));
  EXPECT_TRUE(blackbox::IniHasSection(box_.UserDsn(), "kept"));
  EXPECT_EQ(blackbox::IniValue(box_.UserDsn(), "ODBC Data Sources", "sales"), std::nullopt);

  // The registration is gone now, so the same command exits 1 with a message saying no driver has
  // that name.
  r = Run({"driver", "remove", kDriver, "--yes"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("no driver named"), std::string::npos) << r.err;
}

// Two names of one library: what driver remove announces, what drivers
// --json gives the Ansible module, and what the removal takes are one set,
// the installer library's; what the second name still serves stays.
TEST_F(OdbcadmDriver, OneRuleForTheDataSourcesOfADriver) {
  ASSERT_EQ(Install("/opt/a/hvlodbc.so").status, 0);
  // Inserting at offset 15 lands right after the 15-byte header "[ODBC Drivers]\n", so Second is
  // listed as installed; when there is no such header, nothing is inserted.
  std::string drivers = blackbox::ReadFile(box_.UserDrivers());
  if (drivers.find("[ODBC Drivers]\n") != std::string::npos)
    drivers.insert(drivers.find("[ODBC Drivers]\n") + 15, "Second = Installed\n");
  // Second is a second registration of the same library path, so that path no longer points to a
  // single driver.
  blackbox::WriteFile(box_.UserDrivers(), drivers + "\n[Second]\nDriver = /opt/a/hvlodbc.so\n");
  // Only mine has both its listing and its Driver key naming the driver: relisted's key names
  // Second, and bypath and unlisted name only the library that both registrations share, so none
  // of them count.
  blackbox::WriteFile(box_.UserDsn(),
                      "[ODBC Data Sources]\nmine = " + kDriver + "\ntheirs = Second\nrelisted = " +
                          kDriver + "\nbypath = " + kDriver + "\n\n[mine]\nDriver = " + kDriver +
                          "\n\n[theirs]\nDriver = Second\n\n"
                          "[relisted]\nDriver = Second\n\n"
                          "[bypath]\nDriver = /opt/a/hvlodbc.so\n\n"
                          "[unlisted]\nDriver = /opt/a/hvlodbc.so\n");

  // The JSON list and the removal below must both give mine alone.
  blackbox::Result r = Run({"drivers", "--user", "--json"});
  ASSERT_EQ(r.status, 0) << r.err;
  nlohmann::json json = nlohmann::json::parse(r.out);
  for (const auto &entry : json) {
    if (entry["name"] == kDriver) {
      EXPECT_EQ(entry["data_sources"], nlohmann::json::array({"mine"})) << r.out;
    }
  }
  r = Run({"driver", "remove", kDriver, "--yes"});
  EXPECT_EQ(r.status, 0) << r.err;
  // The announcement's count and names agree with data_sources above: 1 data source, mine.
  EXPECT_NE(r.err.find("also removes its 1 data source: mine."), std::string::npos) << r.err;
  EXPECT_FALSE(blackbox::IniHasSection(box_.UserDsn(), "mine"));
  for (const char *kept : {"theirs", "relisted", "bypath", "unlisted"}) {
    EXPECT_TRUE(blackbox::IniHasSection(box_.UserDsn(), kept)) << kept;
  }
}

TEST_F(OdbcadmDriver, InstalledTwiceRemoveOnlyCountsDown) {
  // Two installs raise UsageCount to 2, so the remove below only lowers it to 1.
  ASSERT_EQ(Install("/opt/a/hvlodbc.so").status, 0);
  ASSERT_EQ(Install("/opt/a/hvlodbc.so").status, 0);
  blackbox::WriteFile(box_.UserDsn(), "[ODBC Data Sources]\nsales = " + kDriver + "\n");
  // Nothing goes away, so nothing is asked.
  blackbox::Result r = Run({"driver", "remove", kDriver});
  // Status 0 without --yes: nothing is deleted, so no confirmation is needed, and the message
  // reports the 2 installs.
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.err.find("installed 2 times"), std::string::npos) << r.err;
  EXPECT_EQ(Key("UsageCount"), "1");
  // The data source's listing line stays, because the driver is still installed.
  EXPECT_EQ(blackbox::IniValue(box_.UserDsn(), "ODBC Data Sources", "sales"), kDriver);
}

TEST_F(OdbcadmDriver, FailuresPrintTheInstallersErrors) {
  // Registered first, so that configure has a driver to write into.
  ASSERT_EQ(Install("/opt/a/hvlodbc.so").status, 0);
  struct Case {
    const char *why;
    std::vector<std::string> args;
    std::string errPart;
  } const cases[] = {
      // The installer library's own reason for the write it refused.
      {"a key the installer refuses",
       {"driver", "configure", kDriver, "One=1", " Two =2"},
       "odbcadm: "},
      {"configure an unknown driver",
       {"driver", "configure", "Nobody", "A=1"},
       "odbcadm: the driver is not installed"},
      {"remove an unknown driver",
       {"driver", "remove", "Nobody", "--yes"},
       "odbcadm: no driver named 'Nobody'"},
      {"the setup library cannot be loaded",
       {"driver", "install", "New", "Driver=/x.so", "Setup=/nonexistent/setup.so", "--no-window"},
       "odbcadm: "},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.why);
    blackbox::Result r = Run(c.args);
    EXPECT_EQ(r.status, 1);
    // rfind(prefix, 0) == 0 holds only when standard error begins with the prefix.
    EXPECT_EQ(r.err.rfind(c.errPart, 0), 0u) << r.err;
    // Every line of standard error, the installer's messages included, must carry the program's
    // prefix; each step moves to the character after a newline.
    for (std::size_t at = 0; at < r.err.size(); at = r.err.find('\n', at) + 1)
      EXPECT_EQ(r.err.compare(at, 9, "odbcadm: "), 0) << r.err;
  }
  // The refused write's key: the one before it stays written.
  EXPECT_EQ(Key("One"), "1");
}

TEST_F(OdbcadmDriver, CommandLineMistakesAreUsageErrors) {
  const std::vector<std::string> cases[] = {
      {"driver"},
      {"driver", "frobnicate", kDriver},
      {"driver", "install", kDriver},
      {"driver", "install", kDriver, "no-equals-sign"},
      {"driver", "install", kDriver, "=value"},
      {"driver", "install", "New", "Driver=/x.so"}, // not registered, no Setup=
      {"driver", "configure", kDriver},
      {"driver", "configure", kDriver, ""},
      {"driver", "configure", kDriver, "=1"},
      {"driver", "remove"},
      {"driver", "remove", kDriver, "extra"},
      {"driver", "remove", kDriver, "--user", "--system"},
      {"driver", "remove", kDriver, "--bogus"},
      {"drivers", "-v", "extra"},
      {"drivers", "-v", "--no-window"},
  };
  for (const auto &args : cases) {
    // Names the row by its second word and last argument, or by the lone word when there is only
    // one.
    SCOPED_TRACE(args.size() > 1 ? args[1] + " " + args.back() : args[0]);
    blackbox::Result r = Run(args);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err.rfind("odbcadm: ", 0), 0u) << r.err;
    // A usage error writes nothing: this fixture writes no configuration, so the user driver file
    // has to stay absent.
    EXPECT_FALSE(blackbox::Exists(box_.UserDrivers()));
  }
}

TEST_F(OdbcadmDriver, HelpNamesTheSubcommands) {
  for (const std::vector<std::string> &args :
       {std::vector<std::string>{"help", "driver"}, std::vector<std::string>{"driver", "--help"}}) {
    blackbox::Result h = Run(args);
    EXPECT_EQ(h.status, 0);
    // The usage line must open the output at offset 0, for both spellings of help.
    EXPECT_EQ(h.out.rfind("Usage: odbcadm driver install|remove|configure NAME", 0), 0u) << h.out;
    for (const char *word : {"--no-window", "--yes", "Setup="})
      EXPECT_NE(h.out.find(word), std::string::npos) << word;
  }
  blackbox::Result r = Run({"--help"});
  // The overall help lists driver among its commands, indented by two spaces.
  EXPECT_NE(r.out.find("  driver "), std::string::npos) << r.out;
  r = Run({"help", "drivers"});
  // help drivers has to mention the -v flag.
  EXPECT_NE(r.out.find("-v"), std::string::npos) << r.out;
}

} // namespace
