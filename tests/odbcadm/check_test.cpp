// odbcadm check on configurations broken the ways users break them: each
// case is a small configuration that shows one fault, and the finding must
// name it with its file and line. Libraries are the small ones built beside
// this test; --connect goes through unixODBC to Debian's SQLite3 driver.
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <algorithm>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "support/blackbox.h"

namespace {

using nlohmann::json;

const std::string kModules = HVL_ODBC_MODULE_DIR;

struct Checked {
  int status = -1;
  json doc;
  std::string out;
  std::string err;
};

// The first finding of code (and of name, when given), or null.
const json *FindingOf(const json &doc, const std::string &code, const std::string &name = "") {
  for (const json &f : doc["findings"]) {
    if (f["code"] == code && (name.empty() || f["name"] == name))
      return &f;
  }
  return nullptr;
}

// A 32-bit x86 shared object's ELF header, as far as the check reads it.
std::string Elf32Header() {
  std::string h(52, '\0');
  h.replace(0, 4,
            "\x7f"
            "ELF");
  h[4] = 1;  // ELFCLASS32
  h[5] = 1;  // little-endian
  h[6] = 1;  // version
  h[16] = 3; // ET_DYN
  h[18] = 3; // EM_386
  return h;
}

// This machine's own ELF header, made a shared object's whose program and
// section headers lie far past the end of the file.
std::string BrokenNativeHeader() {
  std::string h = blackbox::ReadFile("/proc/self/exe").substr(0, 64);
  h[16] = 3; // ET_DYN
  h[17] = 0;
  for (int i = 32; i < 48; ++i)
    h[static_cast<std::size_t>(i)] = '\x7f';
  return h;
}

class Check : public ::testing::Test {
protected:
  void SetUp() override {
    blackbox::WriteFile(box_.root + "/old32.so", Elf32Header(), 0755);
    blackbox::WriteFile(box_.root + "/text.so", "not a library\n", 0755);
    blackbox::WriteFile(box_.root + "/cut.so", BrokenNativeHeader(), 0755);
  }

  Checked Run(std::vector<std::string> args) {
    args.insert(args.begin(), "check");
    blackbox::Result r = box_.Run(HVL_ODBCADM, args);
    Checked c{r.status, json(), r.out, r.err};
    if (std::find(args.begin(), args.end(), "--json") != args.end()) {
      c.doc = json::parse(r.out, nullptr, false);
      EXPECT_FALSE(c.doc.is_discarded()) << r.out << r.err;
    }
    return c;
  }

  // The fixture drivers' registrations, with fake drivers of each kind.
  std::string Drivers() const {
    return std::string("[Fake]\nDriver=") + HVL_CHECK_DRIVER + "\nSetup=" + HVL_CHECK_DRIVER +
           "\n\n[Halvern Generic ODBC]\nDriver=" + HVL_CHECK_DRIVER + "\n";
  }

  blackbox::Sandbox box_;
};

struct Case {
  const char *what;
  std::string drivers; // appended to Drivers()
  std::string system;  // odbc.ini
  std::string user;    // .odbc.ini
  mode_t userMode;
  std::vector<std::string> names;
  const char *code; // expected finding
  const char *severity;
  const char *role; // of its file: "user_data_sources", ...
  int line;
  std::string mentions; // in its message
  int status;
};

TEST_F(Check, EachFaultIsNamedWithItsFileAndLine) {
  const std::string listed = "[ODBC Data Sources]\na=Fake\n\n";
  const std::string good = listed + "[a]\nDriver=Fake\n";
  const std::string own = "[ODBC Data Sources]\na=Halvern Generic ODBC\n\n[a]\n"
                          "Driver=Halvern Generic ODBC\n";
  const std::vector<Case> cases = {
      {"a line before the first section",
       "",
       "",
       "Driver=Fake\n[a]\nDriver=Fake\n",
       0600,
       {},
       "line-before-first-section",
       "error",
       "user_data_sources",
       1,
       "ignores the whole file",
       1},
      {"a data source in a file that is ignored",
       "",
       "",
       "Driver=Fake\n[a]\nDriver=Fake\n",
       0600,
       {"a"},
       "not-found",
       "error",
       "user_data_sources",
       2,
       "ignores whole",
       1},
      {"a second section of one name",
       "",
       good + "\n[A]\nDriver=Nobody\n",
       "",
       0600,
       {},
       "duplicate-section",
       "warning",
       "system_data_sources",
       7,
       "at line 4",
       0},
      {"a driver library that is not there",
       "[Gone]\nDriver=/nonexistent/libgone.so\n",
       "",
       "",
       0600,
       {},
       "driver-library-missing",
       "error",
       "system_drivers",
       9,
       "does not exist",
       1},
      {"a bare name found nowhere",
       "[Bare]\nDriver=libhvl-nowhere.so\n",
       "",
       "",
       0600,
       {},
       "driver-library-missing",
       "error",
       "system_drivers",
       9,
       "found neither",
       1},
      {"a missing dependency",
       std::string("[Needs]\nDriver=") + HVL_CHECK_NEEDS + "\n",
       "",
       "",
       0600,
       {},
       "library-dependency-missing",
       "error",
       "system_drivers",
       9,
       "needs libhvlcheckgone.so, which is not found",
       1},
      {"a 32-bit library",
       "[Old]\nDriver=" + box_.root + "/old32.so\n",
       "",
       "",
       0600,
       {},
       "library-wrong-architecture",
       "error",
       "system_drivers",
       9,
       "is a 32-bit x86 library",
       1},
      {"a file that is no library",
       "[Text]\nDriver=" + box_.root + "/text.so\n",
       "",
       "",
       0600,
       {},
       "library-not-loadable",
       "error",
       "system_drivers",
       9,
       "is no ELF shared library",
       1},
      {"a library cut short",
       "[Cut]\nDriver=" + box_.root + "/cut.so\n",
       "",
       "",
       0600,
       {},
       "library-not-loadable",
       "error",
       "system_drivers",
       9,
       "cannot be loaded",
       1},
      {"a library without entry points",
       std::string("[Plain]\nDriver=") + HVL_CHECK_PLAIN + "\n",
       "",
       "",
       0600,
       {},
       "driver-entry-missing",
       "error",
       "system_drivers",
       9,
       "exports none of SQLDriverConnect",
       1},
      {"a setup library without ConfigDSN",
       std::string("[Plain]\nDriver=") + HVL_CHECK_DRIVER + "\nSetup=" + HVL_CHECK_PLAIN + "\n",
       "",
       "",
       0600,
       {},
       "setup-entry-missing",
       "warning",
       "system_drivers",
       10,
       "ConfigDSN",
       0},
      {"a driver that is not registered",
       "",
       "[ODBC Data Sources]\na=Nobody\n\n[a]\nDriver=Nobody\n",
       "",
       0600,
       {"a"},
       "driver-not-registered",
       "error",
       "system_data_sources",
       5,
       "Can't open lib 'Nobody'",
       1},
      {"a user data source hiding a system one",
       "",
       good,
       good,
       0600,
       {},
       "data-source-shadowed",
       "warning",
       "user_data_sources",
       4,
       "/etc/odbc.ini (line 4)",
       0},
      {"a listing that names another driver",
       "",
       "[ODBC Data Sources]\na=Other\n\n[a]\nDriver=Fake\n",
       "",
       0600,
       {},
       "listing-disagrees",
       "warning",
       "system_data_sources",
       2,
       "'Other'",
       0},
      {"a data source without its listing",
       "",
       "[a]\nDriver=Fake\n",
       "",
       0600,
       {},
       "data-source-not-listed",
       "warning",
       "system_data_sources",
       1,
       "no line",
       0},
      {"a listing without its section",
       "",
       listed,
       "",
       0600,
       {},
       "data-source-section-missing",
       "error",
       "system_data_sources",
       2,
       "no section",
       1},
      {"a password others may read",
       "",
       "",
       good + "Password=secret\n",
       0644,
       {},
       "password-readable",
       "warning",
       "user_data_sources",
       6,
       "mode 0644",
       0},
      {"a password in the system file",
       "",
       good + "PWD=secret\n",
       "",
       0600,
       {},
       "password-readable",
       "warning",
       "system_data_sources",
       6,
       "every local user",
       0},
      {"a key that the kit's driver does not know",
       "",
       own + "Host=db1\nHst=db2\n",
       "",
       0600,
       {},
       "unknown-key",
       "warning",
       "system_data_sources",
       7,
       "'Hst'",
       0},
      {"a value past the kit's driver's bound",
       "",
       own + "Port=1234567\n",
       "",
       0600,
       {},
       "value-too-long",
       "error",
       "system_data_sources",
       6,
       "more than the 6",
       1},
      {"a line unixODBC cuts in two",
       "",
       good + "Description=" + std::string(1000, 'x') + "\n",
       "",
       0600,
       {},
       "line-too-long",
       "error",
       "system_data_sources",
       6,
       "999",
       1},
      {"an indented section header",
       "",
       good + "  [b]\nDriver=Fake\n",
       "",
       0600,
       {},
       "indented-section",
       "warning",
       "system_data_sources",
       6,
       "first character",
       0},
      {"a name that is nowhere",
       "",
       good,
       "",
       0600,
       {"nowhere"},
       "not-found",
       "error",
       nullptr,
       0,
       "no data source or driver named 'nowhere'",
       1},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    blackbox::WriteFile(box_.SystemDrivers(), Drivers() + "\n" + c.drivers);
    blackbox::WriteFile(box_.SystemDsn(), c.system);
    blackbox::WriteFile(box_.UserDsn(), c.user, c.userMode);
    std::vector<std::string> args = c.names;
    args.push_back("--json");
    Checked r = Run(args);
    EXPECT_EQ(r.status, c.status) << r.out << r.err;
    const json *f = FindingOf(r.doc, c.code);
    ASSERT_NE(f, nullptr) << r.out;
    EXPECT_EQ((*f)["severity"], c.severity);
    if (c.role != nullptr) {
      std::string path;
      for (const json &file : r.doc["files"]) {
        if (file["role"] == c.role)
          path = file["path"];
      }
      EXPECT_EQ((*f)["file"], path);
      EXPECT_EQ((*f)["line"], c.line);
    }
    EXPECT_NE((*f)["message"].get<std::string>().find(c.mentions), std::string::npos)
        << (*f)["message"];
    EXPECT_FALSE((*f)["fix"].get<std::string>().empty());
  }
}

TEST_F(Check, ASoundConfigurationHasNoFindings) {
  blackbox::WriteFile(box_.SystemDrivers(), Drivers());
  blackbox::WriteFile(box_.SystemDsn(), "[ODBC Data Sources]\na=Fake\n\n[a]\nDriver=Fake\n");
  blackbox::WriteFile(box_.UserDsn(),
                      "[ODBC Data Sources]\nb=Fake\n\n[b]\nDriver=Fake\nPassword=x\n", 0600);
  Checked r = Run({"--json"});
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_EQ(r.doc["findings"], json::array()) << r.out;
  EXPECT_EQ(r.doc["ok"], true);
  ASSERT_EQ(r.doc["files"].size(), 4u);
  EXPECT_EQ(r.doc["files"][0]["role"], "user_data_sources");
  EXPECT_EQ(r.doc["files"][0]["path"], box_.UserDsn());
  EXPECT_EQ(r.doc["files"][0]["exists"], true);
  EXPECT_EQ(r.doc["files"][2]["exists"], false);
  EXPECT_EQ(r.doc["connections"], json::array());
}

TEST_F(Check, TextNamesTheFileLineAndFixAndCountsBoth) {
  blackbox::WriteFile(box_.SystemDrivers(), Drivers() + "\n[Gone]\nDriver=/nonexistent/x.so\n");
  blackbox::WriteFile(box_.SystemDsn(), "[a]\nDriver=Gone\n");
  Checked r = Run({});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.out.find("error: " + box_.SystemDrivers() + ":9: driver 'Gone'"), std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("warning: " + box_.SystemDsn() + ":1: "), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("  fix: "), std::string::npos);
  EXPECT_NE(r.out.find("1 error, 1 warning"), std::string::npos) << r.out;
  // A scope limits the data sources: the user's file holds none.
  EXPECT_EQ(Run({"--user", "--json"}).doc["findings"].size(), 0u);
}

TEST_F(Check, AFileThatCannotBeReadIsAnError) {
  if (!box_.RunUnprivileged(HVL_ODBCADM))
    GTEST_SKIP() << "cannot run odbcadm as a user to whom file modes apply";
  blackbox::WriteFile(box_.SystemDrivers(), Drivers());
  blackbox::WriteFile(box_.SystemDsn(), "[ODBC Data Sources]\na=Fake\n\n[a]\nDriver=Fake\n", 0);
  Checked r = Run({"--json"});
  EXPECT_EQ(r.status, 1) << r.out << r.err;
  const json *f = FindingOf(r.doc, "file-unreadable");
  ASSERT_NE(f, nullptr) << r.out;
  EXPECT_EQ((*f)["file"], box_.SystemDsn());
  EXPECT_EQ(r.doc["files"][1]["exists"], true);
  EXPECT_EQ(r.doc["files"][1]["readable"], false);
}

TEST_F(Check, CommandLineMistakesExitTwo) {
  EXPECT_EQ(Run({"--bogus"}).status, 2);
  EXPECT_EQ(Run({"--user", "--system"}).status, 2);
  EXPECT_EQ(Run({""}).status, 2);
}

// Writes print what the check finds wrong with what they wrote, as warnings,
// and still write and succeed.
TEST_F(Check, AddAndConfigureWarnOfADriverThatCannotLoad) {
  blackbox::WriteFile(box_.SystemDrivers(), "[Gone]\nDriver=/nonexistent/libgone.so\n");
  blackbox::Result r = box_.Run(HVL_ODBCADM, {"add", "Gone", "DSN=x", "--no-window"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(blackbox::IniHasSection(box_.UserDsn(), "x"));
  EXPECT_NE(r.err.find("warning: " + box_.SystemDrivers() + ":2: "), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("/nonexistent/libgone.so does not exist"), std::string::npos) << r.err;
  EXPECT_EQ(r.out.find("does not exist"), std::string::npos) << r.out;

  r = box_.Run(HVL_ODBCADM, {"configure", "x", "Server=db1", "--no-window"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.err.find("does not exist"), std::string::npos) << r.err;

  // A sound data source gets no warning.
  blackbox::WriteFile(box_.SystemDrivers(), Drivers());
  r = box_.Run(HVL_ODBCADM, {"add", "Fake", "DSN=y", "--no-window"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err.find("warning"), std::string::npos) << r.err;

  // One written into a file that unixODBC ignores whole is in effect nowhere.
  blackbox::WriteFile(box_.UserDsn(), "stray\n[y]\nDriver=Fake\n", 0600);
  r = box_.Run(HVL_ODBCADM, {"add", "Fake", "DSN=z", "--no-window"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.err.find("warning: " + box_.UserDsn() + ":1: this line comes before"),
            std::string::npos)
      << r.err;
}

class CheckConnect : public Check {
protected:
  void SetUp() override {
    Check::SetUp();
    void *dm = ::dlopen("libodbc.so.2", RTLD_NOW | RTLD_LOCAL);
    if (dm == nullptr || !blackbox::Exists(kModules + "/libsqlite3odbc.so"))
      GTEST_SKIP() << "unixODBC's libodbc2 or Debian's libsqliteodbc is not installed";
    ::dlclose(dm);
    blackbox::WriteFile(box_.SystemDrivers(), "[SQLite3]\nDriver=libsqlite3odbc.so\n");
    blackbox::WriteFile(box_.SystemDsn(), "[ODBC Data Sources]\nopens=SQLite3\nfails=SQLite3\n\n"
                                          "[opens]\nDriver=SQLite3\nDatabase=" +
                                              box_.root +
                                              "/app.db\n\n[fails]\nDriver=SQLite3\n"
                                              "Database=" +
                                              box_.root + "/no/such/folder/app.db\n");
  }
};

TEST_F(CheckConnect, ReportsSuccessOrTheSqlstateAndTheDriversMessage) {
  Checked r = Run({"--connect", "--json"});
  EXPECT_EQ(r.status, 1) << r.out << r.err;
  ASSERT_EQ(r.doc["connections"].size(), 2u) << r.out;
  const json &opens = r.doc["connections"][0];
  const json &fails = r.doc["connections"][1];
  EXPECT_EQ(opens["name"], "opens");
  EXPECT_EQ(opens["ok"], true);
  EXPECT_EQ(opens["sqlstate"], nullptr);
  EXPECT_EQ(fails["name"], "fails");
  EXPECT_EQ(fails["ok"], false);
  EXPECT_TRUE(fails["sqlstate"].is_string()) << fails;
  EXPECT_FALSE(fails["message"].get<std::string>().empty());
  const json *f = FindingOf(r.doc, "connect-failed", "fails");
  ASSERT_NE(f, nullptr);
  EXPECT_EQ((*f)["severity"], "error");

  // Named, only that one is opened.
  r = Run({"opens", "--connect", "--json"});
  EXPECT_EQ(r.status, 0) << r.out;
  ASSERT_EQ(r.doc["connections"].size(), 1u);
  EXPECT_EQ(r.doc["connections"][0]["ok"], true);
}

} // namespace
