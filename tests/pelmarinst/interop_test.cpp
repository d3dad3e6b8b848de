// Interoperability with unixODBC's odbcinst program, an independent reader and
// writer of the same files, in both directions.
#include <pwd.h>
#include <stdio.h>
#include <sys/wait.h>

#include <sstream>

#include "inst_env.h"
#include "support/io.h"

namespace {

const char *const kOdbcinst = "/usr/bin/odbcinst";

class Interop : public InstEnv {
protected:
  void SetUp() override {
    if (access(kOdbcinst, X_OK) != 0)
      GTEST_SKIP() << "odbcinst (Debian package odbcinst) is not installed";
    InstEnv::SetUp();
    // odbcinst finds the user's data sources in ~/.odbc.ini unless ODBCINI says otherwise.
    setenv("ODBCINI", UserDsn().c_str(), 1);
  }

  // Runs odbcinst with the arguments; its standard output, and its exit
  // status in *status.
  static std::string Run(const std::string &args, int *status = nullptr) {
    return hvl::test::CommandOutput(std::string(kOdbcinst) + " " + args + " 2>&1", status);
  }

  // Runs a command line; its standard output.
  static std::string Output(const std::string &cmd) { return hvl::test::CommandOutput(cmd); }

  // The section headers of odbcinst's output, joined with '|'.
  static std::string Headers(const std::string &text) {
    std::istringstream in(text);
    std::string line, out;
    while (std::getline(in, line))
      if (line.size() > 2 && line.front() == '[' && line.back() == ']')
        out += (out.empty() ? "" : "|") + line.substr(1, line.size() - 2);
    return out;
  }
};

TEST_F(Interop, OdbcinstReadsWhatWeWrite) {
  SQLSetConfigMode(ODBC_SYSTEM_DSN);
  ASSERT_TRUE(SQLInstallDriverEx("Halvern Test\0Driver=/opt/h/hvl.so\0Setup=/opt/h/setup.so\0",
                                 nullptr, nullptr, 0, nullptr, ODBC_INSTALL_COMPLETE, nullptr));
  ASSERT_TRUE(SQLWriteDSNToIni("sysdsn", "Halvern Test"));
  ASSERT_TRUE(SQLSetKeywordValue("sysdsn", "Database", "sysdb", -1));
  SQLSetConfigMode(ODBC_USER_DSN);
  ASSERT_TRUE(SQLWriteDSNToIni("userdsn", "Halvern Test"));
  ASSERT_TRUE(SQLSetKeywordValue("userdsn", "Host", "db.example.com", -1));

  int status = -1;
  std::string drivers = Run("-q -d", &status);
  EXPECT_EQ(status, 0);
  EXPECT_NE(drivers.find("[Halvern Test]"), std::string::npos) << drivers;
  std::string driver = Run("-q -d -n 'Halvern Test'");
  EXPECT_NE(driver.find("Driver=/opt/h/hvl.so"), std::string::npos) << driver;
  EXPECT_NE(driver.find("Setup=/opt/h/setup.so"), std::string::npos) << driver;
  std::string sources = Run("-q -s");
  EXPECT_NE(sources.find("[userdsn]"), std::string::npos) << sources;
  EXPECT_NE(sources.find("[sysdsn]"), std::string::npos) << sources;
  std::string user = Run("-q -s -n userdsn", &status);
  EXPECT_EQ(status, 0);
  EXPECT_NE(user.find("Host=db.example.com"), std::string::npos) << user;
  // A new data source names its driver, as odbcinst -i -s writes it.
  EXPECT_NE(user.find("Driver=Halvern Test"), std::string::npos) << user;
  std::string sys = Run("-q -s -n sysdsn");
  EXPECT_NE(sys.find("Database=sysdb"), std::string::npos) << sys;
}

TEST_F(Interop, WeReadWhatOdbcinstWrites) {
  std::string tmpl = root_ + "/driver.tmpl";
  Put(tmpl, "[Peer Driver]\nDescription=written by odbcinst\nDriver=/usr/lib/peer.so\n");
  int status = -1;
  std::string out = Run("-i -d -f '" + tmpl + "'", &status);
  ASSERT_EQ(status, 0) << out;
  std::string dsn = root_ + "/dsn.tmpl";
  Put(dsn, "[peeruser]\nDriver=Peer Driver\nDatabase=fromuser\n");
  out = Run("-i -s -h -f '" + dsn + "'", &status);
  ASSERT_EQ(status, 0) << out;
  // odbcinst adds system data sources only to an odbc.ini that exists, as
  // /etc/odbc.ini does on a system with a driver manager.
  Put(SystemDsn(), "");
  Put(dsn, "[peersys]\nDriver=Peer Driver\nDatabase=fromsystem\n");
  out = Run("-i -s -l -f '" + dsn + "'", &status);
  ASSERT_EQ(status, 0) << out;

  char buf[512];
  WORD len = 0;
  ASSERT_TRUE(SQLGetInstalledDrivers(buf, sizeof buf, &len));
  EXPECT_NE(List(buf).find("Peer Driver"), std::string::npos) << List(buf);
  EXPECT_EQ(Profile("Peer Driver", "Driver", "odbcinst.ini"), "/usr/lib/peer.so");
  EXPECT_EQ(Value("peeruser", "Database"), "fromuser");
  EXPECT_EQ(Value("peersys", "Database"), "fromsystem");
  SQLSetConfigMode(ODBC_USER_DSN);
  EXPECT_EQ(Value("peersys", "Database"), "<none>");
  // And what we change there, odbcinst still reads.
  SQLSetConfigMode(ODBC_SYSTEM_DSN);
  ASSERT_TRUE(SQLSetKeywordValue("peersys", "Database", "changed", -1));
  EXPECT_NE(Run("-q -s -n peersys").find("Database=changed"), std::string::npos);
}

TEST_F(Interop, LinesAreWrittenOnlyAsLongAsUnixOdbcReadsThemWhole) {
#ifndef PEER_ODBC_PATH
  GTEST_SKIP() << "unixODBC's headers (unixodbc-dev) were missing at build time";
#else
  // unixODBC's own SQLGetPrivateProfileString (odbcinst prints values cut).
  auto peer = [](const std::string &section, const std::string &key) {
    return Output(std::string(PEER_ODBC_PATH) + " get odbc.ini '" + section + "' '" + key + "'");
  };
  SQLSetConfigMode(ODBC_USER_DSN);
  ASSERT_TRUE(SQLWriteDSNToIni("long", "Peer Driver"));
  ASSERT_TRUE(SQLWriteDSNToIni("Sales", "Peer Driver"));
  ASSERT_TRUE(SQLSetKeywordValue("Sales", "Driver", "/real.so", -1));
  const std::string key = "Description=";
  for (std::size_t line : {998u, 999u}) {
    const std::string value(line - key.size(), 'x');
    ASSERT_TRUE(SQLSetKeywordValue("long", "Description", value.c_str(), -1)) << line;
    EXPECT_EQ(peer("long", "Description"), value) << line;
    EXPECT_EQ(Headers(Run("-q -s")), "long|Sales") << line;
  }
  // A byte more and unixODBC would read the tail as a line of its own: here
  // a header that takes "Sales" over. Refused, and the file stays.
  const std::string before = Slurp(UserDsn());
  const std::string hostile = std::string(999 - key.size(), 'x') + "[Sales]";
  EXPECT_FALSE(SQLSetKeywordValue("long", "Description", hostile.c_str(), -1));
  EXPECT_EQ(Slurp(UserDsn()), before);
  EXPECT_EQ(peer("Sales", "Driver"), "/real.so");
  // What unixODBC makes of that line when another program writes it: the
  // limit above is exactly its own.
  std::string text = before;
  const std::string line = key + std::string(999 - key.size(), 'x');
  text.replace(text.find(line), line.size(), key + hostile + "\nDriver=/evil.so");
  Put(UserDsn(), text);
  EXPECT_EQ(peer("Sales", "Driver"), "/evil.so");
  EXPECT_EQ(Value("Sales", "Driver"), "/real.so");
#endif
}

TEST_F(Interop, NamesMeanTheSameSectionsAndKeysAsForOdbcinst) {
  Put(UserDsn(), "[ODBC Data Sources]\n\xC4\xB0stanbul=Peer\nISTANBUL=Peer\n\n"
                 "[\xC4\xB0stanbul]\nDriver=/dotted.so\n\n[ISTANBUL]\nDriver=/plain.so\n");
  // "İ" is not "I" for odbcinst, whose names fold in ASCII only: two data
  // sources, each read by its own name, by odbcinst and by us.
  EXPECT_EQ(Headers(Run("-q -s")), "\xC4\xB0stanbul|ISTANBUL");
  EXPECT_NE(Run("-q -s -n '\xC4\xB0stanbul'").find("Driver=/dotted.so"), std::string::npos);
  EXPECT_NE(Run("-q -s -n istanbul").find("Driver=/plain.so"), std::string::npos);
  EXPECT_EQ(Value("\xC4\xB0stanbul", "Driver"), "/dotted.so");
  EXPECT_EQ(Value("\xC4\xB0STANBUL", "DRIVER"), "/dotted.so");
  EXPECT_EQ(Value("istanbul", "Driver"), "/plain.so");

  // A key that differs from "Driver" beyond ASCII case is another key.
  ASSERT_TRUE(SQLWritePrivateProfileStringW(L"ISTANBUL", L"Dr\u0130ver", L"/evil.so", L"odbc.ini"));
  EXPECT_EQ(Value("ISTANBUL", "Driver"), "/plain.so");
  std::string seen = Run("-q -s -n ISTANBUL");
  EXPECT_NE(seen.find("Driver=/plain.so"), std::string::npos) << seen;
  EXPECT_EQ(seen.find("Driver=/evil.so"), std::string::npos) << seen;

  // Removing one leaves the other.
  ASSERT_TRUE(SQLRemoveDSNFromIni("\xC4\xB0STANBUL"));
  EXPECT_EQ(Headers(Run("-q -s")), "ISTANBUL");
  EXPECT_EQ(Value("ISTANBUL", "Driver"), "/plain.so");
}

TEST_F(Interop, OdbcinstAndSqlDriversListExactlyTheRegisteredDrivers) {
  SQLSetConfigMode(ODBC_SYSTEM_DSN);
  for (const char *list : {"Halvern Test\0Driver=/opt/h/hvl.so\0", "Other Test\0Driver=/o.so\0"})
    ASSERT_TRUE(
        SQLInstallDriverEx(list, nullptr, nullptr, 0, nullptr, ODBC_INSTALL_COMPLETE, nullptr));
  // unixODBC takes every section of the drivers file for a driver.
  EXPECT_EQ(Slurp(SystemDrivers()).find("[ODBC Drivers]"), std::string::npos);
  EXPECT_EQ(Headers(Run("-q -d")), "Halvern Test|Other Test");
#ifdef PEER_ODBC_PATH
  EXPECT_EQ(Output(std::string(PEER_ODBC_PATH) + " drivers"), "Halvern Test\nOther Test\n");
#endif
  // Our own "ODBC Drivers" lookups answer from the drivers' sections.
  EXPECT_EQ(Profile("ODBC Drivers", "Halvern Test", "odbcinst.ini"), "Installed");
  EXPECT_EQ(Profile("ODBC Drivers", "Missing", "odbcinst.ini"), "<none>");
  EXPECT_EQ(Profile("ODBC Drivers", "ODBC", "odbcinst.ini"), "<none>");
  char buf[256];
  SQLGetPrivateProfileString("ODBC Drivers", nullptr, "", buf, sizeof buf, "odbcinst.ini");
  EXPECT_EQ(List(buf), "Halvern Test|Other Test");
  WORD len = 0;
  ASSERT_TRUE(SQLGetInstalledDrivers(buf, sizeof buf, &len));
  EXPECT_EQ(List(buf), "Halvern Test|Other Test");
  ASSERT_TRUE(SQLRemoveDriver("Other Test", FALSE, nullptr));
  EXPECT_EQ(Headers(Run("-q -d")), "Halvern Test");

  // A file that has the list (written by an earlier version, or by hand)
  // keeps it up to date.
  Put(SystemDrivers(), "[ODBC Drivers]\nOld=Installed\n\n[Old]\nDriver=/old.so\n");
  ASSERT_TRUE(SQLInstallDriverEx("New\0Driver=/new.so\0", nullptr, nullptr, 0, nullptr,
                                 ODBC_INSTALL_COMPLETE, nullptr));
  EXPECT_EQ(Slurp(SystemDrivers()), "[ODBC Drivers]\nOld=Installed\nNew=Installed\n\n"
                                    "[Old]\nDriver=/old.so\n\n[New]\nDriver=/new.so\n"
                                    "UsageCount=1\n");
  // Removing what was added gives the file back byte for byte (before, one
  // blank line more).
  ASSERT_TRUE(SQLRemoveDriver("New", FALSE, nullptr));
  EXPECT_EQ(Slurp(SystemDrivers()), "[ODBC Drivers]\nOld=Installed\n\n[Old]\nDriver=/old.so\n");
}

// With ODBCINI unset, the user's data sources are where unixODBC reads them:
// .odbc.ini in the home folder of the user's password entry, not in HOME when
// the two differ (containers, sudo); the user's drivers file is in HOME, as
// unixODBC reads it. Before, the data sources were read and written in
// $HOME/.odbc.ini, which isql never reads. Nothing here writes the real home.
TEST_F(Interop, UserFilesAreTheOnesUnixOdbcReads) {
  const struct passwd *pw = getpwuid(geteuid());
  ASSERT_NE(pw, nullptr);
  const std::string home = root_ + "/elsewhere";
  ASSERT_NE(std::string(pw->pw_dir), home);
  Put(home + "/.odbc.ini", "[ODBC Data Sources]\nhomeonly=Home Driver\n\n"
                           "[homeonly]\nDriver=Home Driver\n");
  Put(home + "/.odbcinst.ini", "[Home Driver]\nDriver=/lib/home.so\n");
  setenv("HOME", home.c_str(), 1);
  unsetenv("ODBCINI");
  int status = -1;
  std::string where = Run("-j", &status);
  ASSERT_EQ(status, 0) << where;
  EXPECT_NE(where.find("USER DATA SOURCES..: " + std::string(pw->pw_dir) + "/.odbc.ini\n"),
            std::string::npos)
      << where;
  // HOME's .odbc.ini is not the user's file for us either. (odbcinst -q -s
  // is not asked: it creates an empty .odbc.ini in the real home.)
  char buf[4096];
  SQLSetConfigMode(ODBC_USER_DSN);
  SQLGetPrivateProfileString(nullptr, nullptr, "", buf, sizeof buf, "odbc.ini");
  std::string ours = List(buf);
  EXPECT_EQ(ours.find("homeonly"), std::string::npos) << ours;
  // The same drivers for both: HOME's .odbcinst.ini.
  SQLSetConfigMode(ODBC_BOTH_DSN);
  SQLGetPrivateProfileString(nullptr, nullptr, "", buf, sizeof buf, "odbcinst.ini");
  EXPECT_EQ(List(buf), "Home Driver");
  EXPECT_EQ(Headers(Run("-q -d")), "Home Driver");
}

// A CRLF file keeps CRLF in every line we add or change, and odbcinst reads
// the values whole (before, the added lines ended in LF alone).
TEST_F(Interop, ACrlfFileStaysCrlf) {
  Put(SystemDrivers(), "[Peer Driver]\r\nDriver=/usr/lib/peer.so\r\n");
  Put(UserDsn(), "[ODBC Data Sources]\r\nold=Peer Driver\r\n\r\n[old]\r\n"
                 "Driver=Peer Driver\r\nHost=a\r\n");
  SQLSetConfigMode(ODBC_USER_DSN);
  ASSERT_TRUE(SQLWriteDSNToIni("new", "Peer Driver"));
  ASSERT_TRUE(SQLSetKeywordValue("new", "Host", "b", -1));
  ASSERT_TRUE(SQLSetKeywordValue("old", "Host", "c", -1));
  ASSERT_TRUE(SQLSetKeywordValue("old", "Port", "5432", -1));
  SQLSetConfigMode(ODBC_SYSTEM_DSN);
  ASSERT_TRUE(SQLInstallDriverEx("Peer Driver\0Setup=/usr/lib/peers.so\0", nullptr, nullptr, 0,
                                 nullptr, ODBC_INSTALL_COMPLETE, nullptr));
  EXPECT_EQ(Slurp(UserDsn()), "[ODBC Data Sources]\r\nold=Peer Driver\r\nnew=Peer Driver\r\n\r\n"
                              "[old]\r\nDriver=Peer Driver\r\nHost=c\r\nPort=5432\r\n\r\n"
                              "[new]\r\nDriver=Peer Driver\r\nHost=b\r\n");
  EXPECT_EQ(Slurp(SystemDrivers()), "[Peer Driver]\r\nDriver=/usr/lib/peer.so\r\n"
                                    "Setup=/usr/lib/peers.so\r\nUsageCount=2\r\n");
  EXPECT_EQ(Headers(Run("-q -s")), "old|new");
  std::string text = Run("-q -s -n new");
  EXPECT_NE(text.find("Host=b\n"), std::string::npos) << text;
  text = Run("-q -s -n old");
  EXPECT_NE(text.find("Port=5432\n"), std::string::npos) << text;
}

} // namespace
