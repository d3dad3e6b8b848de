// odbcadm with Debian's own drivers (libsqliteodbc, odbc-postgresql) and
// unixODBC's tools and pyodbc as the readers: the data sources written here
// must be the ones every ODBC program on the machine opens. The drivers are
// registered as Debian's packages register them, with bare library names,
// in a temporary configuration.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "support/blackbox.h"
#include "pelmarinst.h"

namespace {

const std::string kModules = HVL_ODBC_MODULE_DIR;
const std::string kIsql = "/usr/bin/isql";
const std::string kOdbcinst = "/usr/bin/odbcinst";
const std::string kPython = "/usr/bin/python3";

// Debian 12's registrations, as the packages' own scripts write them.
const char kDebianDrivers[] = "[PostgreSQL Unicode]\n"
                              "Description=PostgreSQL ODBC driver (Unicode version)\n"
                              "Driver=psqlodbcw.so\n"
                              "Setup=libodbcpsqlS.so\n"
                              "Debug=0\n"
                              "CommLog=1\n"
                              "UsageCount=1\n"
                              "\n"
                              "[SQLite3]\n"
                              "Description=SQLite3 ODBC Driver\n"
                              "Driver=libsqlite3odbc.so\n"
                              "Setup=libsqlite3odbc.so\n"
                              "UsageCount=1\n";

class RealDrivers : public ::testing::Test {
protected:
  void SetUp() override {
    for (const std::string &needed :
         {kModules + "/libsqlite3odbc.so", kModules + "/psqlodbcw.so", kIsql, kOdbcinst}) {
      if (!blackbox::Exists(needed)) {
        GTEST_SKIP() << needed << " is missing (scripts/bootstrap installs libsqliteodbc, "
                     << "odbc-postgresql, unixodbc and odbcinst)";
      }
    }
    blackbox::WriteFile(box_.SystemDrivers(), kDebianDrivers);
    db_ = box_.root + "/app.sqlite";
  }

  blackbox::Result Run(const std::vector<std::string> &args) { return box_.Run(HVL_ODBCADM, args); }
  blackbox::Result Sh(const std::string &command) { return box_.Run("/bin/sh", {"-c", command}); }

  // select 40+2 through unixODBC's isql and through pyodbc.
  void Answers(const std::string &dsn) {
    SCOPED_TRACE(dsn);
    blackbox::Result isql = Sh("echo 'select 40+2' | " + kIsql + " -b -v " + dsn);
    EXPECT_EQ(isql.status, 0) << isql.out << isql.err;
    EXPECT_NE(isql.out.find("42"), std::string::npos) << isql.out;
    if (!blackbox::Exists(kPython) || Sh(kPython + " -c 'import pyodbc'").status != 0) {
      std::printf("pyodbc is missing (package python3-pyodbc): not tried\n");
      return;
    }
    blackbox::Result py = box_.Run(
        kPython,
        {"-c",
         "import pyodbc, sys\n"
         "print(pyodbc.connect('DSN=' + sys.argv[1]).execute('select 40+2').fetchone()[0])",
         dsn});
    EXPECT_EQ(py.status, 0) << py.err;
    EXPECT_EQ(py.out, "42\n");
  }

  blackbox::Sandbox box_;
  std::string db_;
};

TEST_F(RealDrivers, SqliteDataSourcesAnswerThroughUnixOdbcAndPyodbc) {
  blackbox::Result r = Run({"add", "SQLite3", "DSN=sq1", "Database=" + db_, "--no-window"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.err.find("written directly"), std::string::npos) << r.err;
  // The driver by its name: unixODBC resolves that through the registration,
  // and not the bare library name.
  EXPECT_EQ(blackbox::IniValue(box_.UserDsn(), "sq1", "Driver"), "SQLite3");
  Answers("sq1");

  // The same through the installer library's own SQLWriteDSNToIni.
  ::setenv("HOME", box_.home.c_str(), 1);
  ::setenv("ODBCINI", box_.UserDsn().c_str(), 1);
  ::setenv("ODBCSYSINI", box_.sys.c_str(), 1);
  SQLSetConfigMode(ODBC_USER_DSN);
  ASSERT_TRUE(SQLWriteDSNToIni("sq2", "SQLite3"));
  ASSERT_TRUE(SQLWritePrivateProfileString("sq2", "Database", db_.c_str(), "odbc.ini"));
  SQLSetConfigMode(ODBC_BOTH_DSN);
  EXPECT_EQ(blackbox::IniValue(box_.UserDsn(), "sq2", "Driver"), "SQLite3");
  Answers("sq2");

  // The driver's setup library is found in the module folder; it has no
  // ConfigDSN, so the data source is removed directly.
  r = Run({"remove", "sq1"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.err.find("has no ConfigDSN"), std::string::npos) << r.err;
  EXPECT_FALSE(blackbox::IniHasSection(box_.UserDsn(), "sq1"));
  EXPECT_NE(Sh("echo 'select 1' | " + kIsql + " -b sq1").status, 0);
}

// A data source as many real odbc.ini files hold one: listed with free text,
// its Driver key a library path, CRLF line ends. configure keeps the Driver
// key (before, it became the listing line's text, and isql failed with
// IM002) and the file's line ends (before, added lines ended in LF alone);
// import names the driver of a new data source, as unixODBC writes it, also
// for a registration with an absolute path (before, that path).
TEST_F(RealDrivers, DataSourcesKeepTheirDriverKeyAndLineEnds) {
  const std::string library = kModules + "/libsqlite3odbc.so";
  blackbox::WriteFile(box_.SystemDrivers(),
                      std::string(kDebianDrivers) + "\n[SQLite3 Path]\nDriver=" + library + "\n");
  const std::string head = "[ODBC Data Sources]\r\nsq = SQLite3 ODBC Driver DSN\r\n";
  const std::string sq = "\r\n[sq]\r\nDriver = " + library + "\r\nDatabase = " + db_ + "\r\n";
  blackbox::WriteFile(box_.UserDsn(), head + sq);
  blackbox::Result r = Run({"configure", "sq", "Timeout=2000", "--no-window"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(blackbox::ReadFile(box_.UserDsn()), head + sq + "Timeout=2000\r\n");
  Answers("sq");

  const std::string tmpl = box_.root + "/sources.ini";
  blackbox::WriteFile(tmpl, "[sqp]\nDriver = SQLite3 Path\nDatabase = " + db_ + "\n");
  r = Run({"import", tmpl});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "sqp: added\n");
  EXPECT_EQ(blackbox::ReadFile(box_.UserDsn()),
            head + "sqp=SQLite3 Path\r\n" + sq + "Timeout=2000\r\n\r\n[sqp]\r\n" +
                "Driver=SQLite3 Path\r\nDatabase=" + db_ + "\r\n");
  Answers("sqp");
}

// Debian's drivers show no dialog: the PostgreSQL registration names a setup
// library that is not installed, the SQLite3 one a library without
// ConfigDSN. add and configure write their data sources directly, also
// without --no-window. Before, both failed for want of a display.
TEST_F(RealDrivers, DriversWithoutADialogAreWrittenWithoutNoWindow) {
  for (const auto &[driver, dsn] :
       {std::pair<std::string, std::string>{"SQLite3", "sqd"}, {"PostgreSQL Unicode", "pgd"}}) {
    SCOPED_TRACE(driver);
    blackbox::Result r = Run({"add", driver, "DSN=" + dsn, "Database=" + db_});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("written directly"), std::string::npos) << r.err;
    r = Run({"configure", dsn, "Description=direct"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(box_.Run(kOdbcinst, {"-q", "-s", "-n", dsn}).out.find("Description=direct"),
              std::string::npos);
  }
  Answers("sqd");
}

TEST_F(RealDrivers, PostgresDataSourceAndDriverKeysAsOdbcinstReadsThem) {
  blackbox::Result r = Run(
      {"add", "PostgreSQL Unicode", "DSN=pg1", "Servername=db1", "Database=app", "--no-window"});
  ASSERT_EQ(r.status, 0) << r.err;
  blackbox::Result q = box_.Run(kOdbcinst, {"-q", "-s", "-n", "pg1"});
  EXPECT_EQ(q.status, 0) << q.err;
  EXPECT_NE(q.out.find("Driver=PostgreSQL Unicode"), std::string::npos) << q.out;
  EXPECT_NE(q.out.find("Servername=db1"), std::string::npos) << q.out;

  r = Run({"driver", "configure", "SQLite3", "Threading=2", "--system"});
  EXPECT_EQ(r.status, 0) << r.err;
  q = box_.Run(kOdbcinst, {"-q", "-d", "-n", "SQLite3"});
  EXPECT_NE(q.out.find("Threading=2"), std::string::npos) << q.out;

  r = Run({"drivers", "--json"});
  EXPECT_NE(r.out.find("\"driver_path\": \"" + kModules + "/psqlodbcw.so\""), std::string::npos)
      << r.out;
}

TEST_F(RealDrivers, TemplatesImportOnceAndRoundTrip) {
  const std::string tmpl = box_.root + "/sources.ini";
  blackbox::WriteFile(tmpl, "[sq1]\nDriver = SQLite3\nDatabase = " + db_ +
                                "\nDescription = app\n\n[pg1]\nDriver = PostgreSQL Unicode\n"
                                "Servername = db1\n");
  blackbox::Result r = Run({"import", tmpl});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "sq1: added\npg1: added\n");
  Answers("sq1");

  auto files = [&] {
    std::string all;
    for (const std::string &f :
         {box_.UserDsn(), box_.SystemDsn(), box_.UserDrivers(), box_.SystemDrivers()})
      all += f + ":\n" + blackbox::ReadFile(f);
    return all;
  };
  const std::string once = files();
  r = Run({"import", tmpl});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "sq1: unchanged\npg1: unchanged\n");
  EXPECT_EQ(files(), once);

  // export, then import into an empty configuration, gives the same export.
  blackbox::Result exported = Run({"export"});
  ASSERT_EQ(exported.status, 0) << exported.err;
  EXPECT_EQ(exported.out, "[sq1]\nDriver=SQLite3\nDatabase=" + db_ +
                              "\nDescription=app\n\n[pg1]\nDriver=PostgreSQL Unicode\n"
                              "Servername=db1\n");
  blackbox::Sandbox other;
  blackbox::WriteFile(other.SystemDrivers(), kDebianDrivers);
  blackbox::WriteFile(other.root + "/exported.ini", exported.out);
  r = other.Run(HVL_ODBCADM, {"import", other.root + "/exported.ini"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(other.Run(HVL_ODBCADM, {"export"}).out, exported.out);
  // unixODBC's odbcinst takes the same template.
  blackbox::Sandbox third;
  blackbox::WriteFile(third.SystemDrivers(), kDebianDrivers);
  blackbox::WriteFile(third.root + "/exported.ini", exported.out);
  r = third.Run(kOdbcinst, {"-i", "-s", "-f", third.root + "/exported.ini"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(blackbox::IniValue(third.UserDsn(), "pg1", "Servername"), "db1");
}

// Templates as projects publish them, imported side by side with odbcadm
// import and unixODBC's odbcinst -i -s -f / -i -d -f into two fresh
// configurations: unixODBC reads the same sections from both, and a second
// import changes no byte. Before, odbcadm refused every template that held
// [ODBC Data Sources], [ODBC] or [Default], a name such as "ClickHouse DSN
// (ANSI)", or a data source without a Driver key. Each fixture is a small
// one in the shape of its source:
//   ClickHouse/clickhouse-odbc, its odbc.ini sample (listing, names with
//     spaces and parentheses);
//   postgresql/psqlodbc, test/odbcini-gen.sh ([ODBC] Trace settings);
//   duckdb's ODBC linux_setup.sh ([ODBC] Trace in the drivers template, a
//     driver library given by a build path);
//   taosdata's ODBC CI script (a data source naming a driver that is not
//     registered, a driver template);
//   rytsh/dock images/db/ingres.Dockerfile (odbcinst -i -d -f of a driver
//     template with its [ODBC Drivers] listing).
TEST_F(RealDrivers, TemplatesGoInAsOdbcinstTakesThem) {
  struct Case {
    const char *what;
    std::string text;
    bool drivers = false;
    std::vector<std::string> names = {}; // the sections unixODBC reads back
    std::string warns = {};              // in odbcadm's standard error
    std::string refused = {};            // odbcadm's error: nothing written
    std::string opens = {};              // a data source isql opens afterwards
    std::string unlisted = {};           // a listing line that is not written
  };
  const std::string db = db_;
  const std::vector<Case> cases = {
      {.what = "vendor sample: listing, names outside the ODBC rules",
       .text = "# Insert this into ~/.odbc.ini\n[ODBC Data Sources]\n"
               "ClickHouse DSN (ANSI)    = SQLite3\nClickHouse DSN (Unicode) = SQLite3\n\n"
               "[ClickHouse DSN (ANSI)]\nDriver      = SQLite3\n"
               "Description = DSN (localhost) for the ANSI driver\nDatabase = " +
               db + "\n\n[ClickHouse DSN (Unicode)]\nDriver = SQLite3\nDatabase = " + db + "\n",
       .names = {"ClickHouse DSN (ANSI)", "ClickHouse DSN (Unicode)", "ODBC Data Sources"},
       .warns = "outside the ODBC rules",
       .opens = "ClickHouse DSN (ANSI)"},
      {.what = "driver manager settings in a data source template",
       .text =
           "[ODBC]\nTrace = on\nTraceFile = ./logs/trace.log\nDebug = 1\n\n[psqlodbc_test_dsn]\n"
           "Driver = PostgreSQL Unicode\nServername = localhost\n"
           "Database = contrib_regression\n",
       .names = {"ODBC", "psqlodbc_test_dsn"}},
      {.what = "the default data source",
       .text = "[Default]\nDriver = SQLite3\nDatabase = " + db + "\n",
       .names = {"Default"},
       .opens = "Default"},
      {.what = "a data source without a Driver key",
       .text = "[later]\nDescription = driver chosen later\nDatabase = " + db + "\n",
       .names = {"later"},
       .warns = "has no Driver key"},
      {.what = "a listing line for no data source",
       .text = "[ODBC Data Sources]\nsq = SQLite3\nghost = SQLite3\n\n[sq]\nDriver = SQLite3\n"
               "Database = " +
               db + "\n",
       .names = {"sq"},
       .warns = "lists 'ghost'",
       .opens = "sq",
       .unlisted = "ghost"},
      {.what = "a data source of a driver that is not registered",
       .text = "[TAOS_DSN]\nDescription=Connection to TAOS\nDriver=TAOS\n",
       .names = {"TAOS_DSN"},
       .warns = "which no registration has"},
      {.what = "a driver template with its listing",
       .text = "[ODBC Drivers]\nSQLite3 Copy = Installed\n\n[SQLite3 Copy]\n"
               "Description = SQLite3 ODBC Driver, again\nDriver = libsqlite3odbc.so\n"
               "Setup = libsqlite3odbc.so\n",
       .drivers = true,
       .names = {"SQLite3 Copy", "ODBC Drivers"}},
      {.what = "driver manager settings and a library that is not there",
       .text = "[ODBC]\nTrace = yes\nTraceFile = /tmp/odbctrace\n\n[DuckDB Driver]\n"
               "Driver = /nonexistent/build/libduckdb_odbc.so\n",
       .drivers = true,
       .names = {"ODBC", "DuckDB Driver"},
       .warns = "DuckDB Driver"},
      {.what = "[ODBC] that would be a data source",
       .text = "[ODBC]\nTrace = no\nDriver = SQLite3\n",
       .refused = "a Driver key there"},
      {.what = "a name that breaks its listing line",
       .text = "[a=b]\nDriver = SQLite3\n",
       .refused = "holds '='"},
      {.what = "text after ]",
       .text = "[sq] old\nDriver = SQLite3\n",
       .refused = "a section header is [NAME]"},
      {.what = "a section given twice",
       .text = "[sq]\nDriver = SQLite3\n[sq]\nDriver = SQLite3\n",
       .refused = "given twice"},
      {.what = "a key given twice",
       .text = "[sq]\nDriver = SQLite3\nDatabase = a\nDATABASE = b\n",
       .refused = "given twice"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    blackbox::Sandbox ours;
    blackbox::Sandbox theirs;
    for (blackbox::Sandbox *box : {&ours, &theirs}) {
      blackbox::WriteFile(box->SystemDrivers(), kDebianDrivers);
      blackbox::WriteFile(box->root + "/template.ini", c.text);
    }
    auto files = [&] {
      std::string all;
      for (const std::string &f :
           {ours.UserDsn(), ours.SystemDsn(), ours.UserDrivers(), ours.SystemDrivers()})
        all += f + ":\n" + (blackbox::Exists(f) ? blackbox::ReadFile(f) : "(none)\n");
      return all;
    };
    const std::string untouched = files();
    std::vector<std::string> import = {"import", ours.root + "/template.ini"};
    if (c.drivers)
      import.insert(import.begin() + 1, {"--drivers", "--system"});
    blackbox::Result r = ours.Run(HVL_ODBCADM, import);
    if (!c.refused.empty()) {
      EXPECT_EQ(r.status, 1) << r.out << r.err;
      EXPECT_NE(r.err.find(c.refused), std::string::npos) << r.err;
      EXPECT_NE(r.err.find("nothing was written"), std::string::npos) << r.err;
      EXPECT_EQ(files(), untouched);
      continue;
    }
    ASSERT_EQ(r.status, 0) << r.err;
    if (c.warns.empty()) {
      EXPECT_EQ(r.err.find("warning"), std::string::npos) << r.err;
    } else {
      EXPECT_NE(r.err.find(c.warns), std::string::npos) << r.err;
    }
    blackbox::Result peer =
        theirs.Run(kOdbcinst, {"-i", c.drivers ? "-d" : "-s", "-f", theirs.root + "/template.ini"});
    ASSERT_EQ(peer.status, 0) << peer.err;

    // What unixODBC reads back: the same sections, each with the same keys.
    const std::string kind = c.drivers ? "-d" : "-s";
    auto sorted = [&](blackbox::Sandbox &box) {
      blackbox::Result q = box.Run(kOdbcinst, {"-q", kind});
      std::vector<std::string> lines;
      for (std::size_t at = 0; at < q.out.size();) {
        std::size_t end = q.out.find('\n', at);
        lines.push_back(q.out.substr(at, end - at));
        at = end == std::string::npos ? q.out.size() : end + 1;
      }
      std::sort(lines.begin(), lines.end());
      return lines;
    };
    EXPECT_EQ(sorted(ours), sorted(theirs));
    for (const std::string &name : c.names) {
      SCOPED_TRACE(name);
      blackbox::Result a = ours.Run(kOdbcinst, {"-q", kind, "-n", name});
      blackbox::Result b = theirs.Run(kOdbcinst, {"-q", kind, "-n", name});
      EXPECT_EQ(a.status, b.status);
      // odbcinst -i -d counts every section of a driver template as an
      // installed driver, [ODBC] and its listing included (UsageCount=1);
      // import writes what the template says.
      std::string peerOut = b.out;
      if (std::size_t at = peerOut.find("UsageCount=1\n"); c.drivers && at != std::string::npos)
        peerOut.erase(at, std::string("UsageCount=1\n").size());
      EXPECT_EQ(a.out, peerOut);
    }
    if (!c.unlisted.empty()) {
      blackbox::Result listing = ours.Run(kOdbcinst, {"-q", kind, "-n", "ODBC Data Sources"});
      EXPECT_EQ(listing.out.find(c.unlisted), std::string::npos) << listing.out;
    }
    if (!c.opens.empty()) {
      blackbox::Result isql =
          ours.Run("/bin/sh", {"-c", "echo 'select 40+2' | " + kIsql + " -b -v \"$0\"", c.opens});
      EXPECT_EQ(isql.status, 0) << isql.out << isql.err;
      EXPECT_NE(isql.out.find("42"), std::string::npos) << isql.out;
    }

    // A second import changes no byte and says so.
    const std::string once = files();
    r = ours.Run(HVL_ODBCADM, import);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out.find(": added"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find(": changed"), std::string::npos) << r.out;
    EXPECT_EQ(files(), once);
  }
}

// list, export and isql agree on which data sources there are and which
// driver each loads: the section's Driver key, not the listing line; a name
// only listed, or a file with a line before its first section, opens nothing.
TEST_F(RealDrivers, ListAndExportFollowWhatUnixOdbcLoads) {
  blackbox::WriteFile(box_.UserDsn(), "[ODBC Data Sources]\nsq = MyODBC 5.1 Driver DSN\n"
                                      "ghost = SQLite3\n\n[sq]\nDriver = " +
                                          kModules + "/libsqlite3odbc.so\nDatabase = " + db_ +
                                          "\n");
  blackbox::WriteFile(box_.SystemDsn(), "Database = " + db_ +
                                            "\n[ignored]\nDriver = SQLite3\nDatabase = " + db_ +
                                            "\n");
  Answers("sq");
  EXPECT_NE(Sh("echo 'select 1' | " + kIsql + " -b ghost").status, 0);
  EXPECT_NE(Sh("echo 'select 1' | " + kIsql + " -b ignored").status, 0);
  blackbox::Result r = Run({"list"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "user\tsq\tSQLite3\tlisted as MyODBC 5.1 Driver DSN\n");

  // What export writes opens the same database through the same driver.
  blackbox::Result exported = Run({"export"});
  ASSERT_EQ(exported.status, 0) << exported.err;
  blackbox::Sandbox other;
  blackbox::WriteFile(other.SystemDrivers(), kDebianDrivers);
  blackbox::WriteFile(other.root + "/exported.ini", exported.out);
  r = other.Run(HVL_ODBCADM, {"import", other.root + "/exported.ini"});
  EXPECT_EQ(r.status, 0) << r.err;
  blackbox::Result isql =
      other.Run("/bin/sh", {"-c", "echo 'select 40+2' | " + kIsql + " -b -v sq"});
  EXPECT_EQ(isql.status, 0) << isql.out << isql.err;
  EXPECT_NE(isql.out.find("42"), std::string::npos) << isql.out;
}

} // namespace
