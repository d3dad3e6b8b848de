// The terminal dialogs as a user on a text terminal meets them, with the
// values they show and store: adding, configuring, connecting, the About
// box, the pages, and stored values kept byte for byte.
#include "tmux_session.h"

namespace hvl::test {
namespace {

TEST_F(TerminalDialogs, AddTypesTheNameAndEnterStoresIt) {
  Run({"add", kDriver});
  std::string s = WaitFor("Data Source Setup");
  EXPECT_NE(s.find("Data source name:"), std::string::npos) << s;
  EXPECT_NE(s.find("[ OK ]"), std::string::npos) << s;
  Type("sales");
  WaitFor("[sales");
  Keys("Enter");
  EXPECT_EQ(Status(), 0) << Stderr();
  std::string ini = TempConfig::Read(UserIni());
  EXPECT_NE(ini.find("[sales]"), std::string::npos) << ini;
  EXPECT_NE(ini.find("ServerType=DB2"), std::string::npos) << ini;
  // The host's output stays free of the terminal's drawing.
  EXPECT_EQ(Stdout().find('\033'), std::string::npos) << testing::PrintToString(Stdout());
  EXPECT_EQ(Stderr().find('\033'), std::string::npos);
  ExpectTerminalRestored();
}

TEST_F(TerminalDialogs, AboutShowsTheAlertAsAMessageBox) {
  Run({"add", kDriver});
  WaitFor("Data Source Setup");
  Keys("M-a");
  std::string s = WaitFor("Version 4.2");
  EXPECT_NE(s.find("Halvern Generic ODBC Driver Setup"), std::string::npos) << s;
  Keys("Enter"); // back in the dialog, which goes on
  for (int i = 0; i < 100 && Screen().find("Version 4.2") != std::string::npos; ++i)
    std::this_thread::sleep_for(50ms);
  EXPECT_EQ(Screen().find("Version 4.2"), std::string::npos);
  // The focus stayed on About...: Alt+D takes it to the name, the buddy of
  // "&Data source name:".
  Keys("M-d");
  Type("sales");
  WaitFor("[sales");
  Keys("Enter");
  EXPECT_EQ(Status(), 0);
  EXPECT_NE(TempConfig::Read(UserIni()).find("[sales]"), std::string::npos);
  ExpectTerminalRestored();
}

TEST_F(TerminalDialogs, EscapeStoresNothing) {
  Run({"add", kDriver});
  WaitFor("Data Source Setup");
  Type("sales");
  WaitFor("[sales");
  Keys("Escape");
  Status(); // a cancelled dialog is no error of the request
  EXPECT_FALSE(TempConfig::Exists(UserIni())) << TempConfig::Read(UserIni());
  ExpectTerminalRestored();
}

TEST_F(TerminalDialogs, ConfigureShowsTheStoredValuesInTheirWidths) {
  TempConfig::Write(UserIni(), "[ODBC Data Sources]\nsales=" + kDriver +
                                   "\n\n[sales]\nDriver=" + kDriver +
                                   "\nDescription=Köln 東京\nHost=db1.example.com\nPort=6000\n"
                                   "UserName=scott\nReadOnly=Yes\n");
  std::string before = TempConfig::Read(UserIni());
  Run({"configure", "sales"});
  std::string s = WaitFor("db1.example.com");
  for (const char *shown : {"[sales ", "[Köln 東京 ", "[scott ", "[6000 ", "[x] Read only"})
    EXPECT_NE(s.find(shown), std::string::npos) << shown << "\n" << s;
  // Two cells for each of 東 and 京: the field ends where the name's does.
  auto lineWith = [&](const std::string &text) {
    std::size_t at = s.find(text);
    std::size_t start = s.rfind('\n', at) + 1;
    return s.substr(start, s.find('\n', at) - start);
  };
  auto cells = [](const std::string &line) {
    int n = 0;
    for (std::size_t i = 0; i < line.size(); ++i) {
      auto b = static_cast<unsigned char>(line[i]);
      if ((b & 0xC0) == 0x80)
        continue;
      n += b >= 0xE3 && b <= 0xE9 ? 2 : 1; // the CJK block takes two cells
    }
    return n;
  };
  std::string name = lineWith("[sales"), description = lineWith("Köln");
  EXPECT_EQ(cells(name.substr(0, name.rfind(']'))),
            cells(description.substr(0, description.rfind(']'))))
      << name << "\n"
      << description;
  Keys("Escape");
  Status();
  EXPECT_EQ(TempConfig::Read(UserIni()), before);
  ExpectTerminalRestored();
}

TEST_F(TerminalDialogs, ConnectAsksForTheMissingPasswordWithoutShowingIt) {
  TempConfig::Write(UserIni(), "[ODBC Data Sources]\nsales=" + kDriver + "\n\n[sales]\nDriver=" +
                                   kDriver + "\nHost=db1\nUserName=scott\n");
  Run({"connect", "sales"});
  std::string s = WaitFor("Password:");
  EXPECT_NE(s.find("[scott "), std::string::npos) << s;
  // The focus is in the password field already: typing goes there.
  Type("s3cr;t");
  s = WaitFor("[******");
  EXPECT_EQ(s.find("s3cr"), std::string::npos) << s;
  Keys("Enter");
  EXPECT_EQ(Status(), 0) << Stderr();
  EXPECT_NE(Stdout().find("UID=scott;PWD={s3cr;t}"), std::string::npos) << Stdout();
  EXPECT_EQ(Stdout().find('\033'), std::string::npos);
  EXPECT_EQ(Screen().find("s3cr"), std::string::npos);
  ExpectTerminalRestored();
}

// Characters beyond U+FFFF: shown whole (the emoji in two cells), left
// byte for byte by Enter alone, which writes nothing (not even the defaults
// shown for the missing keys), and typed into a field, stored whole.
TEST_F(TerminalDialogs, CharactersBeyondU16ComeBackWhole) {
  const std::string description = "db \xF0\x9F\x98\x80 \xF0\x9D\x95\x8F";
  const std::string before = "[ODBC Data Sources]\nsales=" + kDriver +
                             "\n\n[sales]\nDriver=" + kDriver + "\nDescription=" + description +
                             "\nHost=db1\n";
  TempConfig::Write(UserIni(), before);
  Run({"configure", "sales"});
  WaitFor("[" + description + " ");
  Keys("Enter");
  EXPECT_EQ(Status(), 1) << Stderr();
  EXPECT_NE(Stderr().find("changed nothing"), std::string::npos) << Stderr();
  EXPECT_EQ(TempConfig::Read(UserIni()), before);
  ExpectTerminalRestored();

  Restart();
  TempConfig::Write(UserIni(), "[ODBC Data Sources]\nsales=" + kDriver + "\n\n[sales]\nDriver=" +
                                   kDriver + "\nHost=db1\nUserName=scott\n");
  Run({"connect", "sales"});
  WaitFor("Password:");
  Type("p\xF0\x9F\x98\x80\xF0\x9D\x95\x8F");
  WaitFor("[***");
  Keys("Enter");
  EXPECT_EQ(Status(), 0) << Stderr();
  EXPECT_NE(Stdout().find("UID=scott;PWD=p\xF0\x9F\x98\x80\xF0\x9D\x95\x8F;"), std::string::npos)
      << Stdout();
  ExpectTerminalRestored();
}

// The terminal goes through the same dialog code: a stored protocol without
// an item is shown as itself, and a rename to a case variant beyond ASCII,
// which the store takes for another data source, is refused in an alert
// while the dialog stays open; Escape then leaves the file as it was.
TEST_F(TerminalDialogs, ARenameToAnotherDataSourcesNameIsRefused) {
  const std::string before = "[ODBC Data Sources]\nk\xC3\xB6ln=" + kDriver +
                             "\nK\xC3\x96LN=SQLite3\n\n[k\xC3\xB6ln]\nDriver=" + kDriver +
                             "\nProtocol=SPX/IPX\n\n[K\xC3\x96LN]\nDriver=SQLite3\n"
                             "Database=/var/lib/k.db\n";
  TempConfig::Write(UserIni(), before);
  Run({"configure", "k\xC3\xB6ln"});
  std::string s = WaitFor("[SPX/IPX");
  Keys("M-d");
  Keys("C-u");
  Type("K\xC3\x96LN");
  WaitFor("[K\xC3\x96LN");
  Keys("Enter");
  s = WaitFor("exists already");
  EXPECT_NE(s.find("SQLite3"), std::string::npos) << s;
  Keys("Enter");
  for (int i = 0; i < 100 && Screen().find("exists already") != std::string::npos; ++i)
    std::this_thread::sleep_for(50ms);
  s = Screen();
  EXPECT_NE(s.find("Data Source Setup"), std::string::npos) << s;
  EXPECT_NE(s.find("[K\xC3\x96LN"), std::string::npos) << s;
  Keys("Escape");
  Status();
  EXPECT_EQ(TempConfig::Read(UserIni()), before);
  ExpectTerminalRestored();
}

TEST_F(TerminalDialogs, LoginPagesFollowCtrlPageDownAndTheirMnemonics) {
  TempConfig::Write(UserIni(), "[ODBC Data Sources]\nsales=" + kDriver + "\n\n[sales]\nDriver=" +
                                   kDriver + "\nHost=db1\nUserName=scott\n");
  Run({"connect", "sales"});
  WaitFor("Password:");
  Keys("C-NPage");
  std::string s = WaitFor("[Server]");
  EXPECT_NE(s.find("[db1 "), std::string::npos) << s;
  EXPECT_EQ(s.find("Password:"), std::string::npos) << s;
  Keys("M-p");
  s = WaitFor("[Options]");
  EXPECT_NE(s.find("Fetch buffer size:"), std::string::npos) << s;
  Keys("Escape");
  EXPECT_NE(Status(), 0);
  ExpectTerminalRestored();
}

// The stored values of the round trips below: every key of a data source,
// one of them replaced by `key`=`value`, and the user name left out where
// `withUser` is false (so that connect asks for it).
std::vector<std::pair<std::string, std::string>>
StoredKeys(const std::string &key, const std::string &value, bool withUser) {
  std::vector<std::pair<std::string, std::string>> keys = {
      {"Description", "Sales"},  {"ServerType", "PostgreSQL"},
      {"FetchBufferSize", "30"}, {"Host", "db1"},
      {"Port", "5432"},          {"Database", "sales"},
      {"Protocol", "TCP/IP"},    {"Options", "opt"},
      {"ReadOnly", "No"},        {"UserName", "scott"},
      {"Password", "tiger"},     {"NoLoginBox", "No"},
      {"DeferLongFetch", "Yes"}};
  std::vector<std::pair<std::string, std::string>> out;
  for (auto &[k, v] : keys) {
    if (k == "UserName" && !withUser)
      continue;
    out.emplace_back(k, k == key ? value : v);
  }
  return out;
}

std::string IniOf(const std::vector<std::pair<std::string, std::string>> &keys) {
  std::string text =
      "[ODBC Data Sources]\nsales=" + kDriver + "\n\n[sales]\nDriver=" + kDriver + "\n";
  for (const auto &[k, v] : keys)
    text += k + "=" + v + "\n";
  return text;
}

// Stored values that the controls cannot show exactly, for both dialogs.
struct Unshowable {
  const char *key;
  std::string value;
} const kUnshowable[] = {
    {"Description", "db \xF0\x9F\x98\x80 \xF0\x9D\x95\x8F"}, // beyond U+FFFF
    {"Password", "p\xF0\x9F\x98\x80ss"},
    {"ReadOnly", "yes"},
    {"DeferLongFetch", "YES"},
    {"Protocol", "SPX/IPX"},
    {"Protocol", "named PIPES"},
    {"ServerType", "MariaDB 10"},
    {"Host", std::string(200, 'h')},    // over its bound of 81
    {"Options", std::string(900, 'o')}, // over 256, within a line's 999 bytes
};

// Configure, then Enter alone: the file is byte for byte what it was.
TEST_F(TerminalDialogs, SetupEnterAloneKeepsEveryStoredValue) {
  for (const Unshowable &row : kUnshowable) {
    SCOPED_TRACE(std::string(row.key) + "=" + row.value.substr(0, 20));
    std::string before = IniOf(StoredKeys(row.key, row.value, true));
    TempConfig::Write(UserIni(), before);
    Run({"configure", "sales"});
    WaitFor("Data Source Setup");
    Keys("Enter");
    // odbcadm says so when the file did not change; anything else is a
    // refusal.
    int status = Status();
    EXPECT_TRUE(status == 0 || Stderr().find("changed nothing") != std::string::npos) << Stderr();
    EXPECT_EQ(TempConfig::Read(UserIni()), before);
    ExpectTerminalRestored();
    Restart();
  }
}

// Connect without a stored user name, then Enter alone: every stored value
// reaches the connection string whole.
TEST_F(TerminalDialogs, LoginEnterAloneHandsOnEveryStoredValue) {
  for (const Unshowable &row : kUnshowable) {
    SCOPED_TRACE(std::string(row.key) + "=" + row.value.substr(0, 20));
    auto keys = StoredKeys(row.key, row.value, false);
    TempConfig::Write(UserIni(), IniOf(keys));
    Run({"connect", "sales"});
    WaitFor("Password:");
    Keys("Enter");
    EXPECT_EQ(Status(), 0) << Stderr();
    auto value = [&](const std::string &key) {
      for (const auto &[k, v] : keys)
        if (k == key)
          return v;
      return std::string();
    };
    std::string expected = "DSN=sales;SVT=" + value("ServerType") +
                           ";FBS=30;HOST=" + value("Host") +
                           ";PORT=5432;DATABASE=sales;PROTO=" + value("Protocol") +
                           ";OPTIONS=" + value("Options") + ";READONLY=" + value("ReadOnly") +
                           ";PWD=" + value("Password") + ";NLB=No;DLF=" + value("DeferLongFetch");
    EXPECT_EQ(Stdout(), expected + "\n");
    ExpectTerminalRestored();
    Restart();
  }
}

} // namespace
} // namespace hvl::test
