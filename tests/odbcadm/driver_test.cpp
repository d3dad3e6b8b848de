// odbcadm's driver commands run as a user runs them, on a temporary
// configuration, with the kit's real setup library: install, configure and
// remove go through SQLConfigDriver and the setup library's ConfigDriver.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/blackbox.h"

namespace {

const std::string kDriver = "Halvern Generic ODBC";
const std::string kSetup = HVL_SETUP_PATH;

class OdbcadmDriver : public ::testing::Test {
protected:
  blackbox::Run run(const std::vector<std::string> &args, bool display = false) {
    std::vector<std::pair<std::string, std::string>> env;
    if (display) {
      env.emplace_back("QT_QPA_PLATFORM", "offscreen");
    }
    return box.run(HVL_ODBCADM, args, env);
  }
  blackbox::Run install(const std::string &library) {
    return run(
        {"driver", "install", kDriver, "Driver=" + library, "Setup=" + kSetup, "--no-window"});
  }
  std::optional<std::string> key(const std::string &name) {
    return blackbox::iniValue(box.userDrivers(), kDriver, name);
  }

  blackbox::Sandbox box;
};

TEST_F(OdbcadmDriver, InstallConfigureAndListTheKeys) {
  blackbox::Run r = install("/opt/a/hvlodbc.so");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out + r.err, "");
  EXPECT_EQ(key("Driver"), "/opt/a/hvlodbc.so");
  EXPECT_EQ(key("Setup"), kSetup);

  // KEY= and KEY alone remove a key; the first '=' splits.
  r = run({"driver", "configure", kDriver, "Trace=Yes", "Options=a=b", "Setup=", "Driver"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(key("Trace"), "Yes");
  EXPECT_EQ(key("Options"), "a=b");
  EXPECT_EQ(key("Setup"), std::nullopt);
  EXPECT_EQ(key("Driver"), std::nullopt);

  blackbox::writeFile(box.systemDrivers(), "[Other]\nDriver = /opt/other.so\n");
  r = run({"drivers", "-v"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, kDriver + "\n  UsageCount=1\n  Trace=Yes\n  Options=a=b\n"
                             "Other\n  Driver=/opt/other.so\n");
  r = run({"drivers", "--system", "--verbose"});
  EXPECT_EQ(r.out, "Other\n  Driver=/opt/other.so\n");
}

TEST_F(OdbcadmDriver, OverwritingAskedOrSaidAtOnce) {
  ASSERT_EQ(install("/opt/a/hvlodbc.so").status, 0);
  const std::string before = blackbox::readFile(box.userDrivers());

  // No display to ask on: nothing is overwritten unless --no-window says so.
  blackbox::Run r = run({"driver", "install", kDriver, "Driver=/opt/b/hvlodbc.so"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("--no-window"), std::string::npos) << r.err;
  EXPECT_EQ(blackbox::readFile(box.userDrivers()), before);

  // A display is claimed but cannot be had: said at once, nothing changes.
  r = box.run(HVL_ODBCADM, {"driver", "install", kDriver, "Driver=/opt/b/hvlodbc.so"},
              {{"QT_QPA_PLATFORM", "xcb"}});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("no display for QT_QPA_PLATFORM=xcb (DISPLAY is not set), and no "
                       "terminal to ask on"),
            std::string::npos)
      << r.err;
  EXPECT_EQ(blackbox::readFile(box.userDrivers()), before);

  // A registered driver needs no Setup= pair.
  r = run({"driver", "install", kDriver, "Driver=/opt/b/hvlodbc.so", "--no-window"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(key("Driver"), "/opt/b/hvlodbc.so");
  EXPECT_EQ(key("UsageCount"), "2");
}

TEST_F(OdbcadmDriver, RemoveSaysWhatGoesAndWantsYesWithoutATerminal) {
  ASSERT_EQ(install("/opt/a/hvlodbc.so").status, 0);
  blackbox::writeFile(box.userDsn(),
                      "[ODBC Data Sources]\nsales = " + kDriver +
                          "\n\n[sales]\nHost = h\n\n"
                          "[unlisted]\nDriver = /opt/a/hvlodbc.so\n\n[kept]\nDriver = /opt/x.so\n");
  const std::string sources = blackbox::readFile(box.userDsn());

  blackbox::Run r = run({"driver", "remove", kDriver});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "Removing the driver '" + kDriver +
                       "' (user configuration) also removes its 2 data sources: sales, "
                       "unlisted.\n");
  EXPECT_NE(r.err.find("--yes"), std::string::npos) << r.err;
  EXPECT_EQ(blackbox::readFile(box.userDsn()), sources);
  EXPECT_TRUE(key("Driver").has_value());

  r = run({"driver", "remove", kDriver, "--yes"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_FALSE(blackbox::iniHasSection(box.userDrivers(), kDriver));
  EXPECT_FALSE(blackbox::iniHasSection(box.userDsn(), "sales"));
  EXPECT_FALSE(blackbox::iniHasSection(box.userDsn(), "unlisted"));
  EXPECT_TRUE(blackbox::iniHasSection(box.userDsn(), "kept"));
  EXPECT_EQ(blackbox::iniValue(box.userDsn(), "ODBC Data Sources", "sales"), std::nullopt);

  r = run({"driver", "remove", kDriver, "--yes"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("no driver named"), std::string::npos) << r.err;
}

TEST_F(OdbcadmDriver, InstalledTwiceRemoveOnlyCountsDown) {
  ASSERT_EQ(install("/opt/a/hvlodbc.so").status, 0);
  ASSERT_EQ(install("/opt/a/hvlodbc.so").status, 0);
  blackbox::writeFile(box.userDsn(), "[ODBC Data Sources]\nsales = " + kDriver + "\n");
  // Nothing goes away, so nothing is asked.
  blackbox::Run r = run({"driver", "remove", kDriver});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("installed 2 times"), std::string::npos) << r.out;
  EXPECT_EQ(key("UsageCount"), "1");
  EXPECT_EQ(blackbox::iniValue(box.userDsn(), "ODBC Data Sources", "sales"), kDriver);
}

TEST_F(OdbcadmDriver, FailuresPrintTheInstallersErrors) {
  ASSERT_EQ(install("/opt/a/hvlodbc.so").status, 0);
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
    blackbox::Run r = run(c.args);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err.rfind(c.errPart, 0), 0u) << r.err;
    for (std::size_t at = 0; at < r.err.size(); at = r.err.find('\n', at) + 1) {
      EXPECT_EQ(r.err.compare(at, 9, "odbcadm: "), 0) << r.err;
    }
  }
  // The refused write's key: the one before it stays written.
  EXPECT_EQ(key("One"), "1");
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
    SCOPED_TRACE(args.size() > 1 ? args[1] + " " + args.back() : args[0]);
    blackbox::Run r = run(args);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err.rfind("odbcadm: ", 0), 0u) << r.err;
    EXPECT_FALSE(blackbox::exists(box.userDrivers()));
  }
}

TEST_F(OdbcadmDriver, HelpNamesTheSubcommands) {
  for (const std::vector<std::string> &args :
       {std::vector<std::string>{"help", "driver"}, std::vector<std::string>{"driver", "--help"}}) {
    blackbox::Run h = run(args);
    EXPECT_EQ(h.status, 0);
    EXPECT_EQ(h.out.rfind("Usage: odbcadm driver install|remove|configure NAME", 0), 0u) << h.out;
    for (const char *word : {"--no-window", "--yes", "Setup="}) {
      EXPECT_NE(h.out.find(word), std::string::npos) << word;
    }
  }
  blackbox::Run r = run({"--help"});
  EXPECT_NE(r.out.find("  driver "), std::string::npos) << r.out;
  r = run({"help", "drivers"});
  EXPECT_NE(r.out.find("-v"), std::string::npos) << r.out;
}

} // namespace
