// Names, keys and values that would change what a file says, to this library
// or to another ODBC program reading the same file: each is refused with an
// error whose message names the reason, and every file stays byte for byte
// as it was.
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "inst_env.h"

namespace {

const char kUserDsn[] = "[ODBC Data Sources]\nsales=Drv\n\n[sales]\nDriver=/lib/drv.so\n"
                        "Port   =   1\n\n[ODBC]\nTrace=No\n";
const char kSystemDsn[] = "[ODBC Data Sources]\nsys=Drv\n\n[sys]\nDriver=/lib/drv.so\n";
const char kSystemDrivers[] = "[ODBC Drivers]\nDrv=Installed\n\n[Drv]\nDriver=/lib/drv.so\n"
                              "UsageCount=1\n\n[ODBC]\nTrace=No\n";

// Bytes outside printable ASCII as \xNN, for the failure messages.
std::string Printable(const std::string &s) {
  std::string out;
  for (unsigned char c : s) {
    if (c >= 0x20 && c < 0x7F) {
      out += static_cast<char>(c);
    } else {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\x%02X", c);
      out += buf;
    }
  }
  return out;
}

class Hostile : public InstEnv {
protected:
  void SetUp() override {
    InstEnv::SetUp();
    Put(UserDsn(), kUserDsn);
    Put(SystemDsn(), kSystemDsn);
    Put(SystemDrivers(), kSystemDrivers);
  }
  void ExpectUnchanged() {
    EXPECT_EQ(Slurp(UserDsn()), kUserDsn);
    EXPECT_EQ(Slurp(SystemDsn()), kSystemDsn);
    EXPECT_EQ(Slurp(SystemDrivers()), kSystemDrivers);
    EXPECT_FALSE(Exists(UserDrivers()));
  }
  // The call failed with code and a message that holds part.
  static void ExpectRefused(BOOL result, DWORD code, const std::string &part,
                            const std::string &what) {
    std::string message;
    EXPECT_FALSE(result) << what;
    EXPECT_EQ(FirstError(&message), code) << what << ": " << message;
    EXPECT_NE(message.find(part), std::string::npos)
        << what << ": \"" << message << "\" lacks \"" << part << "\"";
  }
};

enum Where { kSection, kKey, kValue };

struct Row {
  Where where;
  std::string text;
  std::string message; // a part of the error's message
};

std::vector<Row> HostileRows() {
  std::vector<Row> rows = {
      // What ends a line: for every reader a line break, for other ODBC
      // programs a NUL (they read C strings) too.
      {kValue, std::string("a\0b", 3), "value holds a NUL character (U+0000)"},
      {kValue, "a\nb", "value holds a line break (U+000A, line feed)"},
      {kValue, "a\rb", "value holds a line break (U+000D, carriage return)"},
      // Other ODBC programs strip every white space character from both ends.
      {kValue, " x", "value begins with a space"},
      {kValue, "x\t", "value ends with a tab (U+0009)"},
      {kValue, "\vx", "value begins with a vertical tab (U+000B)"},
      {kValue, "x\f", "value ends with a form feed (U+000C)"},
      {kSection, " sales", "section name begins with a space"},
      {kSection, "sales ", "section name ends with a space"},
      {kKey, " Host", "key begins with a space"},
      {kKey, "Host ", "key ends with a space"},
      // A key that other programs read as a header once they strip what
      // leads it.
      {kKey, "\v[Sales]", "key holds a vertical tab (U+000B)"},
      {kKey, "\f[Sales]", "key holds a form feed (U+000C)"},
      // What the file's structure is made of.
      {kSection, "a[b", "section name holds '['"},
      {kSection, "sales]\n[evil", "section name holds a line break (U+000A, line feed)"},
      {kSection, "a]b", "section name holds ']'"},
      {kKey, "a=b", "key holds '='"},
      {kKey, ";x", "key begins with ';'"},
      {kKey, "#x", "key begins with '#'"},
      {kKey, "[x]", "key begins with '['"},
      {kSection, "", "section name is empty"},
      {kKey, "", "key is empty"},
      // Not UTF-8: a cut sequence, an overlong form, an encoded surrogate.
      {kSection, "\xC3(", "section name is not valid UTF-8 (byte 0xC3 at offset 0)"},
      {kKey, "k\xC0\xAF", "key is not valid UTF-8 (byte 0xC0 at offset 1)"},
      {kValue, "v\xED\xA0\x80", "value is not valid UTF-8 (byte 0xED at offset 1)"},
      // Lines that other ODBC programs would split: they read 999 bytes of a
      // line and take the rest for a line of its own.
      {kSection, std::string(998, 's'), "section name is too long for other ODBC programs"},
      {kKey, std::string(999, 'k'), "key is too long for other ODBC programs"},
      {kValue, std::string(995, 'v'), // "Host=" and 995 bytes
       "the value of Host is too long for other ODBC programs to read: its line would be "
       "1000 bytes"},
      {kValue, std::string(994, 'v') + "[Sales]", // its tail would be a header
       "the value of Host is too long for other ODBC programs to read: its line would be "
       "1006 bytes"},
  };
  // Every control character, in a name and in a key.
  for (int c = 1; c < 0x20; ++c) {
    if (c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r')
      continue; // named by their names; below
    char name[32];
    std::snprintf(name, sizeof name, "the control character U+%04X", c);
    rows.push_back({kSection, std::string("a") + static_cast<char>(c) + "b",
                    std::string("section name holds ") + name});
    rows.push_back(
        {kKey, std::string("a") + static_cast<char>(c) + "b", std::string("key holds ") + name});
  }
  for (Where w : {kSection, kKey}) {
    const char *what = w == kSection ? "section name holds " : "key holds ";
    rows.push_back({w, "a\tb", std::string(what) + "a tab (U+0009)"});
    rows.push_back({w, "a\nb", std::string(what) + "a line break (U+000A, line feed)"});
    rows.push_back({w, "a\vb", std::string(what) + "a vertical tab (U+000B)"});
    rows.push_back({w, "a\fb", std::string(what) + "a form feed (U+000C)"});
    rows.push_back({w, "a\rb", std::string(what) + "a line break (U+000D, carriage return)"});
    rows.push_back({w,
                    "a\x7F"
                    "b",
                    std::string(what) + "the control character DEL (U+007F)"});
  }
  return rows;
}

TEST_F(Hostile, NamesKeysAndValuesThatChangeStructureAreRefused) {
  for (const Row &r : HostileRows()) {
    std::string section = r.where == kSection ? r.text : "sales";
    std::string key = r.where == kKey ? r.text : "Host";
    std::string value = r.where == kValue ? r.text : "v";
    std::string what = std::to_string(r.where) + ":" + Printable(r.text);
    DWORD code = r.where == kSection ? ODBC_ERROR_INVALID_NAME : ODBC_ERROR_INVALID_KEYWORD_VALUE;
    if (r.text.find('\0') == std::string::npos)
      ExpectRefused(
          SQLWritePrivateProfileString(section.c_str(), key.c_str(), value.c_str(), "odbc.ini"),
          code, r.message, "SQLWritePrivateProfileString " + what);
    ExpectRefused(SQLSetKeywordValue(section.c_str(), key.c_str(), value.data(),
                                     static_cast<int>(value.size())),
                  r.where == kSection ? ODBC_ERROR_INVALID_DSN : code, r.message,
                  "SQLSetKeywordValue " + what);
    // The same through an existing entry, whose text before the value stays.
    if (r.where == kValue && r.text.size() > 900)
      ExpectRefused(SQLWritePrivateProfileString("sales", "Port", value.c_str(), "odbc.ini"), code,
                    "the value of Port is too long", "Port " + what);
  }
  // "Port   =   " leaves 988 bytes for the value, where a new entry of the
  // key would leave 994.
  ExpectRefused(
      SQLWritePrivateProfileString("sales", "Port", std::string(989, 'v').c_str(), "odbc.ini"),
      ODBC_ERROR_INVALID_KEYWORD_VALUE, "its line would be 1000 bytes", "Port 989");
  ExpectUnchanged();
}

TEST_F(Hostile, WideTextThatIsNoTextIsNamedForWhatItIs) {
  struct {
    std::wstring section, key, value;
    const char *message;
  } rows[] = {
      {L"a\xD800"
       L"b",
       L"k", L"v", "lone surrogate (U+D800 at 1)"},
      {L"sales", L"\xDC00", L"v", "lone surrogate (U+DC00 at 0)"},
      {L"sales", L"Host", L"x\xDFFF", "lone surrogate (U+DFFF at 1)"},
      {L"sales", L"Host", L"\xD83D\xDE00", "UTF-16 surrogate pair (U+D83D U+DE00 at 0)"},
      {L"sales", L"Host", std::wstring(1, static_cast<wchar_t>(0x110000)),
       "0x110000 at 0, a value outside Unicode"},
  };
  for (const auto &r : rows) {
    ExpectRefused(SQLWritePrivateProfileStringW(r.section.c_str(), r.key.c_str(), r.value.c_str(),
                                                L"odbc.ini"),
                  ODBC_ERROR_INVALID_STR, r.message, r.message);
    ExpectRefused(SQLSetKeywordValueW(r.section.c_str(), r.key.c_str(), r.value.c_str(), -1),
                  ODBC_ERROR_INVALID_STR, r.message, r.message);
  }
  // A NUL within the given length is a NUL, not a line break.
  ExpectRefused(SQLSetKeywordValueW(L"sales", L"Host", L"a\0b", 3),
                ODBC_ERROR_INVALID_KEYWORD_VALUE, "value holds a NUL character (U+0000)", "NUL");
  ExpectUnchanged();
}

TEST_F(Hostile, LinesUpToWhatOtherProgramsReadAreWritten) {
  // 999 bytes: other ODBC programs read the line whole.
  ASSERT_TRUE(
      SQLWritePrivateProfileString("sales", "Host", std::string(994, 'v').c_str(), "odbc.ini"));
  ASSERT_TRUE(
      SQLWritePrivateProfileString("sales", "Port", std::string(988, 'v').c_str(), "odbc.ini"));
  ASSERT_TRUE(SQLWritePrivateProfileString(std::string(997, 's').c_str(),
                                           std::string(998, 'k').c_str(), "", "odbc.ini"));
  std::string text = Slurp(UserDsn());
  EXPECT_NE(text.find("\nHost=" + std::string(994, 'v') + "\n"), std::string::npos);
  EXPECT_NE(text.find("\nPort   =   " + std::string(988, 'v') + "\n"), std::string::npos);
  EXPECT_NE(text.find("\n[" + std::string(997, 's') + "]\n" + std::string(998, 'k') + "=\n"),
            std::string::npos);
}

TEST_F(Hostile, ReservedSectionsAreNoDataSourceOrDriverNames) {
  for (const char *name :
       {"ODBC Data Sources", "odbc data sources", "ODBC", "Odbc", "ODBC Drivers", "odbc DRIVERS"}) {
    std::wstring wide(name, name + std::strlen(name));
    std::string list = std::string(name) + '\0' + "Driver=/x.so" + '\0';
    std::wstring wideList = wide + L'\0' + L"Driver=/x.so" + L'\0';
    char buf[64];
    wchar_t wbuf[64];
    const std::pair<const char *, std::function<BOOL()>> calls[] = {
        {"SQLWriteDSNToIni", [&] { return SQLWriteDSNToIni(name, "Drv"); }},
        {"SQLWriteDSNToIniW", [&] { return SQLWriteDSNToIniW(wide.c_str(), L"Drv"); }},
        {"SQLWriteDSNToIni (driver)", [&] { return SQLWriteDSNToIni("new", name); }},
        {"SQLWriteDSNToIniW (driver)", [&] { return SQLWriteDSNToIniW(L"new", wide.c_str()); }},
        {"SQLRemoveDSNFromIni", [&] { return SQLRemoveDSNFromIni(name); }},
        {"SQLRemoveDSNFromIniW", [&] { return SQLRemoveDSNFromIniW(wide.c_str()); }},
        {"SQLSetKeywordValue", [&] { return SQLSetKeywordValue(name, "Trace", "Yes", -1); }},
        {"SQLSetKeywordValueW",
         [&] { return SQLSetKeywordValueW(wide.c_str(), L"Trace", L"Yes", -1); }},
        {"SQLGetKeywordValue",
         [&] { return SQLGetKeywordValue(name, "sales", buf, sizeof buf, nullptr); }},
        {"SQLGetKeywordValueW",
         [&] { return SQLGetKeywordValueW(wide.c_str(), L"sales", wbuf, 64, nullptr); }},
        {"SQLInstallDriverEx",
         [&] {
           return SQLInstallDriverEx(list.c_str(), nullptr, nullptr, 0, nullptr,
                                     ODBC_INSTALL_COMPLETE, nullptr);
         }},
        {"SQLInstallDriverExW",
         [&] {
           return SQLInstallDriverExW(wideList.c_str(), nullptr, nullptr, 0, nullptr,
                                      ODBC_INSTALL_COMPLETE, nullptr);
         }},
        {"SQLRemoveDriver", [&] { return SQLRemoveDriver(name, TRUE, nullptr); }},
        {"SQLRemoveDriverW", [&] { return SQLRemoveDriverW(wide.c_str(), TRUE, nullptr); }},
        {"SQLConfigDataSource",
         [&] { return SQLConfigDataSource(nullptr, ODBC_REMOVE_DSN, name, "DSN=sales\0"); }},
        {"SQLConfigDataSourceW",
         [&] {
           return SQLConfigDataSourceW(nullptr, ODBC_REMOVE_DSN, wide.c_str(), L"DSN=sales\0");
         }},
        {"SQLConfigDriver",
         [&] {
           return SQLConfigDriver(nullptr, ODBC_CONFIG_DRIVER, name, "Trace=Yes\0", nullptr, 0,
                                  nullptr);
         }},
        {"SQLConfigDriverW",
         [&] {
           return SQLConfigDriverW(nullptr, ODBC_CONFIG_DRIVER, wide.c_str(), L"Trace=Yes\0",
                                   nullptr, 0, nullptr);
         }},
    };
    for (const auto &[call, run] : calls)
      ExpectRefused(run(), ODBC_ERROR_INVALID_NAME, "\"" + std::string(name) + "\" is a section",
                    std::string(call) + " " + name);
    // SQLValidDSN answers as unixODBC's does, for which these are names like
    // any other; only the writes above refuse them.
    EXPECT_TRUE(SQLValidDSN(name)) << name;
    EXPECT_TRUE(SQLValidDSNW(wide.c_str())) << name;
  }
  ExpectUnchanged();
  for (const char *name : {"ODBC2", "ODBC Data", "My ODBC", "ODBC Drivers 2"})
    EXPECT_TRUE(SQLValidDSN(name)) << name;
}

TEST_F(Hostile, DataSourceNamesFollowSqlValidDsn) {
  for (char c : std::string("[]{}(),;?*=!@\\")) {
    std::string name = std::string("a") + c + "b";
    EXPECT_FALSE(SQLValidDSN(name.c_str())) << name;
    ExpectRefused(SQLWriteDSNToIni(name.c_str(), "Drv"), ODBC_ERROR_INVALID_DSN,
                  "data source name holds one of", name);
  }
  // Names that SQLValidDSN lets through, as unixODBC's does, but that would
  // read back differently: refused by the write.
  for (const char *name : {"\x01x", "x\x7F", "#x", " x", "x ", "\xC3("}) {
    EXPECT_FALSE(SQLWriteDSNToIni(name, "Drv")) << Printable(name);
    EXPECT_EQ(FirstError(), static_cast<DWORD>(ODBC_ERROR_INVALID_DSN)) << Printable(name);
  }
  ExpectUnchanged();
}

} // namespace
