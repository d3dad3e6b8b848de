// odbcadm connect as a script runs it: a temporary configuration whose
// driver's "Setup" key names the setup library of the build tree, so that the
// real connection prompt completes the string.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/blackbox.h"

namespace {

class OdbcadmConnect : public ::testing::Test {
protected:
  void SetUp() override {
    blackbox::WriteFile(box_.UserDrivers(), std::string("[Halvern Generic ODBC]\nSetup = ") +
                                                HVL_SETUP_PATH + "\n\n[No Setup]\nDriver = x\n");
    blackbox::WriteFile(box_.UserDsn(),
                        "[ODBC Data Sources]\nsales = Halvern Generic ODBC\nbare = No Setup\n\n"
                        "[sales]\nHost = db1\nPort = 7000\nUserName = scott\nDescription = d\n\n"
                        // As unixODBC's odbcinst -i -s writes it: no listing.
                        "[hx]\nDriver = Halvern Generic ODBC\nHost = db9\n\n"
                        "[esc]\nDriver = Halvern Generic ODBC\nHost = a\x1b[2Jb\\c\n");
  }
  blackbox::Result Run(const std::vector<std::string> &args) {
    return box_.Run(HVL_ODBCADM, args); // no display: the sandbox drops it
  }
  blackbox::Sandbox box_;
};

TEST_F(OdbcadmConnect, PrintsTheCompletedString) {
  const std::string rest = "FBS=30;HOST=db1;PORT=7000;READONLY=No;";
  struct Case {
    std::vector<std::string> args;
    std::string out;
  } cases[] = {
      {{"connect", "sales", "PWD=tiger", "--no-window"},
       "DSN=sales;" + rest + "UID=scott;PWD=tiger;NLB=No;DLF=Yes\n"},
      {{"connect", "DSN=sales", "UID=u", "PWD=a;b", "--user"},
       "DSN=sales;" + rest + "UID=u;PWD={a;b};NLB=No;DLF=Yes\n"},
      // Asked not to prompt: what there is, without a password.
      {{"connect", "sales", "--no-prompt"}, "DSN=sales;" + rest + "UID=scott;NLB=No;DLF=Yes\n"},
      // No data source: "default" (there is none here) and the given driver.
      {{"connect", "DRIVER={Halvern Generic ODBC}", "UID=u", "PWD=p"},
       "FBS=30;HOST=localhost;PORT=5000;READONLY=No;UID=u;PWD=p;NLB=No;DLF=Yes\n"},
      // A data source with a section and no listing; a backslash is kept.
      {{"connect", "hx", "UID=u", "PWD=p\\q"},
       "DSN=hx;FBS=30;HOST=db9;PORT=5000;READONLY=No;UID=u;PWD=p\\q;NLB=No;DLF=Yes\n"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.args[1]);
    blackbox::Result r = Run(c.args);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.err, "");
  }
}

TEST_F(OdbcadmConnect, FailuresSayWhy) {
  struct Case {
    std::vector<std::string> args;
    int status;
    std::vector<std::string> err; // each somewhere in standard error
  } cases[] = {
      {{"connect", "sales", "--no-window"}, 1, {"error state 51", "give UID= and PWD="}},
      // The dialog is due but cannot open here: cleanly, never an abort.
      {{"connect", "sales"}, 1, {"Can't load Window. Err: -2103", "without a display"}},
      {{"connect", "nosuch"}, 1, {"no data source named 'nosuch'"}},
      // What a terminal acts on is never printed raw.
      {{"connect", "esc", "UID=u", "PWD=p", "--no-window"},
       1,
       {"control characters", "HOST=a\\x1b[2Jb\\\\c;"}},
      {{"connect", "sales", "--system"}, 1, {"no data source named 'sales'"}},
      {{"connect", "bare"}, 1, {"names no setup library"}},
      {{"connect", "UID=u"}, 1, {"none named \"default\""}},
      {{"connect", "sales", "other"}, 2, {"is not an attribute"}},
      {{"connect", "sales", "DSN=other"}, 2, {"two data sources named"}},
      {{"connect", "sales", "--driver"}, 2, {"no option '--driver'"}},
      {{"connect", "sales", "--user", "--system"}, 2, {"not both"}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.args.back());
    blackbox::Result r = Run(c.args);
    EXPECT_EQ(r.status, c.status) << r.err;
    for (const std::string &text : c.err)
      EXPECT_NE((r.err + r.out).find(text), std::string::npos) << r.err;
    EXPECT_EQ(r.out.find('\x1b'), std::string::npos) << r.out;
    if (c.args[1] != "esc") {
      EXPECT_EQ(r.out, "");
    }
  }
}

// The longest values there can be come back whole (six of 1026 four-byte
// characters and a password as long: some 28 KB), and a stored value longer
// than any is refused by its key, with nothing on standard output.
TEST_F(OdbcadmConnect, LongestValues) {
  std::string emoji;
  for (int i = 0; i < 1026; ++i)
    emoji += "\xF0\x9F\x98\x80";
  std::string section = "\n[long]\nDriver = Halvern Generic ODBC\n";
  for (const char *key : {"ServerType", "Host", "Database", "Protocol", "Options", "UserName"})
    section += std::string(key) + " = " + emoji + "\n";
  section += "\n[longer]\nDriver = Halvern Generic ODBC\nHost = " + std::string(1027, 'h') + "\n";
  blackbox::WriteFile(box_.UserDsn(), blackbox::ReadFile(box_.UserDsn()) + section);

  blackbox::Result r = Run({"connect", "long", "PWD=" + emoji, "--no-window"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_GT(r.out.size(), 24577u);
  EXPECT_NE(r.out.find("UID=" + emoji + ";PWD=" + emoji + ";NLB=No;DLF=Yes\n"), std::string::npos);

  r = Run({"connect", "longer", "UID=u", "PWD=p", "--no-window"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_NE(r.err.find("\"Host\""), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("1027 characters"), std::string::npos) << r.err;
}

TEST_F(OdbcadmConnect, Help) {
  for (const auto &args :
       std::vector<std::vector<std::string>>{{"connect", "--help"}, {"help", "connect"}}) {
    blackbox::Result r = Run(args);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out.rfind("Usage: odbcadm connect [DSN] [KEY=VALUE ...]", 0), 0u) << r.out;
    EXPECT_NE(r.out.find("--no-prompt"), std::string::npos);
    EXPECT_NE(r.out.find("Examples:"), std::string::npos);
  }
  blackbox::Result overview = Run({"--help"});
  EXPECT_NE(overview.out.find("  connect    complete a connection string"), std::string::npos)
      << overview.out;
}

} // namespace
