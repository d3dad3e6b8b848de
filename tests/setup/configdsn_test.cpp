// Adding, configuring, renaming and removing data sources, with the setup
// dialog replaced by a scripted one: each case says what the "user" does to
// the working copy and whether they confirm. The installer library is the
// recording stand-in.
#include <algorithm>
#include <cwchar>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "model/attrs.h"
#include "entry/configdsn.h"
#include "dialogs/hvlsetup.h"
#include "support/fake_inst.h"
#include "pelmarinst.h"

namespace {

struct DialogScript {
  int calls = 0;
  std::wstring shownName;   // entry 0 when the dialog opened
  std::wstring shownDriver; // the driver description it was given
  std::vector<std::wstring> shownValues;
  int add = -1;
  hvl::NameCheck check; // what the dialog asks on OK about the name
  // What the user does; returns the dialog's result.
  std::function<int(hvl::AttrEntry *)> user = [](hvl::AttrEntry *) { return 1; };
} gDialog;

// Sets an entry as the dialog's commit does: the value, and supplied unless empty.
void Commit(hvl::AttrEntry *t, int i, const wchar_t *v) {
  std::wcscpy(t[i].value, v);
  if (v[0] != 0)
    t[i].supplied = 1;
}

const HWND kWindow = reinterpret_cast<HWND>(1);
const wchar_t kDriverW[] = L"Halvern Generic ODBC";

std::vector<std::wstring> ArgsOf(const std::string &op) {
  std::vector<std::wstring> out;
  for (const auto &c : fake_inst::gCalls)
    if (c.op == op)
      out.push_back(c.args.size() > 1 ? c.args[0] + L"|" + c.args[1] +
                                            (c.args.size() > 2 ? L"=" + c.args[2] : L"")
                    : c.args.empty() ? L""
                                     : c.args[0]);
  return out;
}

class ConfigDsn : public ::testing::Test {
protected:
  void SetUp() override {
    fake_inst::Reset();
    gDialog = DialogScript{};
  }
};

TEST_F(ConfigDsn, RequestsWithoutDialog) {
  struct Case {
    const char *what;
    HWND window;
    WORD request;
    const char *list;
    BOOL result;
    int dialogs;
    std::vector<std::string> ops;
    std::vector<std::pair<unsigned, std::string>> posted;
  } cases[] = {
      {.what = "add without a window stores nothing",
       .window = nullptr,
       .request = ODBC_ADD_DSN,
       .list = "DSN=x\0HOST=h\0PORT=1\0",
       .result = TRUE,
       .dialogs = 0,
       .ops = {},
       .posted = {}},
      {.what = "configure without a window stores nothing",
       .window = nullptr,
       .request = ODBC_CONFIG_DSN,
       .list = "DSN=x\0",
       .result = TRUE,
       .dialogs = 0,
       .ops = {},
       .posted = {}},
      {.what = "request 4 is refused",
       .window = kWindow,
       .request = 4,
       .list = "DSN=x\0",
       .result = FALSE,
       .dialogs = 0,
       .ops = {"SQLPostInstallerError"},
       .posted = {{ODBC_ERROR_REQUEST_FAILED, ""}}},
      {.what = "remove without a name",
       .window = kWindow,
       .request = ODBC_REMOVE_DSN,
       .list = "HOST=h\0",
       .result = FALSE,
       .dialogs = 0,
       .ops = {},
       .posted = {}},
      {.what = "remove shows no dialog",
       .window = kWindow,
       .request = ODBC_REMOVE_DSN,
       .list = "DSN=x\0",
       .result = TRUE,
       .dialogs = 0,
       .ops = {"SQLSetConfigMode", "SQLRemoveDSNFromIniW"},
       .posted = {}},
  };
  for (const Case &c : cases) {
    SetUp();
    fake_inst::gMode = ODBC_USER_DSN;
    EXPECT_EQ(hvl::ConfigDSN_Internal(c.window, c.request, "Halvern Generic ODBC", c.list, 0),
              c.result)
        << c.what;
    EXPECT_EQ(gDialog.calls, c.dialogs) << c.what;
    std::vector<std::string> writes;
    for (const auto &op : fake_inst::Ops())
      if (op != "SQLGetConfigMode" && op != "SQLGetKeywordValueW" &&
          !(op == "SQLSetConfigMode" && c.ops.empty()))
        writes.push_back(op);
    // Reads may set the mode; what matters is that nothing is written.
    if (c.ops.empty()) {
      for (const auto &op : writes)
        EXPECT_EQ(op.find("Write"), std::string::npos) << c.what;
      EXPECT_TRUE(ArgsOf("SQLSetKeywordValue").empty()) << c.what;
      EXPECT_TRUE(ArgsOf("SQLRemoveDSNFromIniW").empty()) << c.what;
    } else {
      EXPECT_EQ(writes, c.ops) << c.what;
    }
    EXPECT_EQ(fake_inst::gPosted, c.posted) << c.what;
  }
}

TEST_F(ConfigDsn, RemoveThroughNarrowEntryUsesWideRemoval) {
  fake_inst::gMode = ODBC_SYSTEM_DSN;
  fake_inst::gRemoveResult = FALSE;
  EXPECT_EQ(hvl::ConfigDSN_Internal(kWindow, ODBC_REMOVE_DSN, "d", "DSN=K\xC3\xB6ln\0", 0), FALSE);
  ASSERT_EQ(ArgsOf("SQLRemoveDSNFromIniW"), std::vector<std::wstring>{L"K\u00F6ln"});
  EXPECT_EQ(fake_inst::gCalls.back().mode, unsigned{ODBC_SYSTEM_DSN});
}

TEST_F(ConfigDsn, AddStartsFromNoEntryAndIgnoresListedName) {
  fake_inst::gValues[L"; noentry ;"] = {{L"Host", L"template-host"}};
  gDialog.user = [](hvl::AttrEntry *t) {
    Commit(t, hvl::ATTR_DSN, L"typed");
    return 1;
  };
  EXPECT_EQ(hvl::ConfigDSN_Internal(kWindow, ODBC_ADD_DSN, "Halvern Generic ODBC",
                                    "DSN=listed\0PORT=7\0", 0),
            TRUE);
  EXPECT_EQ(gDialog.shownName, L"");
  EXPECT_EQ(gDialog.shownDriver, kDriverW);
  EXPECT_EQ(gDialog.add, 1);
  EXPECT_EQ(gDialog.shownValues[hvl::ATTR_HOST], L"template-host");
  EXPECT_EQ(gDialog.shownValues[hvl::ATTR_PORT], L"7");
  for (const auto &c : fake_inst::gCalls)
    if (c.op == "SQLGetKeywordValueW") {
      EXPECT_EQ(c.args[0], L"; noentry ;");
    }
  EXPECT_EQ(ArgsOf("SQLWriteDSNToIni"), std::vector<std::wstring>{L"typed|Halvern Generic ODBC"});
  // No removal after an add.
  EXPECT_TRUE(ArgsOf("SQLRemoveDSNFromIni").empty());
}

TEST_F(ConfigDsn, RenameWritesNewThenRemovesOld) {
  fake_inst::gMode = ODBC_USER_DSN;
  fake_inst::gValues[L"A"] = {{L"Description", L"old"},
                              {L"Password", L"secret"},
                              {L"ServerOptions", L"-q"},
                              {L"Database", L"db"}};
  gDialog.user = [](hvl::AttrEntry *t) {
    Commit(t, hvl::ATTR_DSN, L"B");
    Commit(t, hvl::ATTR_DATABASE, L""); // emptied by the user: stored empty
    return 1;
  };
  EXPECT_EQ(
      hvl::ConfigDSN_Internal(kWindow, ODBC_CONFIG_DSN, L"Halvern Generic ODBC", L"DSN=A\0", 2),
      TRUE);
  EXPECT_EQ(gDialog.shownName, L"A");
  EXPECT_EQ(gDialog.add, 0);

  // The calls after the dialog: set mode, write B; per supplied entry in table
  // order set mode and store; set mode, remove A. All in the mode read at entry.
  std::vector<std::string> after;
  bool started = false;
  for (const auto &c : fake_inst::gCalls) {
    started = started || c.op == "SQLWriteDSNToIniW";
    if (started) {
      after.push_back(c.op);
      EXPECT_EQ(c.mode, unsigned{ODBC_USER_DSN});
    }
  }
  std::vector<std::wstring> stored = ArgsOf("SQLSetKeywordValueW");
  EXPECT_EQ(stored, (std::vector<std::wstring>{
                        L"B|Description=old", L"B|FetchBufferSize=30", L"B|Host=localhost",
                        L"B|Port=5000", L"B|Database=", L"B|ReadOnly=No", L"B|Password=secret",
                        L"B|NoLoginBox=No", L"B|DeferLongFetch=Yes", L"B|ServerOptions=-q"}));
  std::vector<std::string> expected = {"SQLWriteDSNToIniW"};
  for (std::size_t i = 0; i < stored.size(); ++i) {
    expected.push_back("SQLSetConfigMode");
    expected.push_back("SQLSetKeywordValueW");
  }
  expected.push_back("SQLSetConfigMode");
  expected.push_back("SQLRemoveDSNFromIniW");
  EXPECT_EQ(after, expected);
  EXPECT_EQ(ArgsOf("SQLRemoveDSNFromIniW"), std::vector<std::wstring>{L"A"});
  // The write of B comes right after a set mode.
  for (std::size_t i = 1; i < fake_inst::gCalls.size(); ++i)
    if (fake_inst::gCalls[i].op == "SQLWriteDSNToIniW") {
      EXPECT_EQ(fake_inst::gCalls[i - 1].op, "SQLSetConfigMode");
    }
  // Lengths are in wide characters, terminator not counted.
  for (const auto &c : fake_inst::gCalls)
    if (c.op == "SQLSetKeywordValueW") {
      EXPECT_EQ(c.length, static_cast<int>(c.args[2].size()));
    }
}

TEST_F(ConfigDsn, NarrowWriteBackConvertsEveryText) {
  gDialog.user = [](hvl::AttrEntry *t) {
    Commit(t, hvl::ATTR_DSN, L"K\u00F6ln");
    Commit(t, hvl::ATTR_DESCRIPTION, L"\u20AC");
    return 1;
  };
  EXPECT_EQ(hvl::ConfigDSN_Internal(kWindow, ODBC_CONFIG_DSN, "Halvern Generic ODBC",
                                    "DSN=old\0PWD=p\0", 0),
            TRUE);
  EXPECT_EQ(ArgsOf("SQLWriteDSNToIni"),
            std::vector<std::wstring>{L"K\u00F6ln|Halvern Generic ODBC"});
  auto stored = ArgsOf("SQLSetKeywordValue");
  ASSERT_FALSE(stored.empty());
  EXPECT_EQ(stored.front(), L"K\u00F6ln|Description=\u20AC");
  EXPECT_NE(std::find(stored.begin(), stored.end(), L"K\u00F6ln|Password=p"), stored.end());
  for (const auto &c : fake_inst::gCalls)
    if (c.op == "SQLSetKeywordValue" && c.args[1] == L"Description") {
      EXPECT_EQ(c.length, 3); // bytes of the UTF-8 text
    }
  EXPECT_EQ(ArgsOf("SQLRemoveDSNFromIni"), std::vector<std::wstring>{L"old"});
}

TEST_F(ConfigDsn, CaseChangeCancelAndEmptyNames) {
  struct Case {
    const char *what;
    const wchar_t *list;
    std::function<int(hvl::AttrEntry *)> user;
    std::vector<std::wstring> written;
    std::vector<std::wstring> removed;
  } cases[] = {
      {.what = "a change of case only removes nothing",
       .list = L"DSN=a\0",
       .user =
           [](hvl::AttrEntry *t) {
             Commit(t, 0, L"A");
             return 1;
           },
       .written = {L"A|Halvern Generic ODBC"},
       .removed = {}},
      {.what = "cancel writes nothing",
       .list = L"DSN=a\0",
       .user =
           [](hvl::AttrEntry *t) {
             Commit(t, 0, L"b");
             return 0;
           },
       .written = {},
       .removed = {}},
      {.what = "OK with an empty name writes nothing",
       .list = L"DSN=a\0",
       .user =
           [](hvl::AttrEntry *t) {
             t[0].value[0] = 0;
             return 1;
           },
       .written = {},
       .removed = {}},
      {.what = "configure without a name removes the empty old name",
       .list = L"HOST=h\0",
       .user =
           [](hvl::AttrEntry *t) {
             Commit(t, 0, L"new");
             return 1;
           },
       .written = {L"new|Halvern Generic ODBC"},
       .removed = {L""}},
  };
  for (const Case &c : cases) {
    SetUp();
    gDialog.user = c.user;
    EXPECT_EQ(hvl::ConfigDSN_Internal(kWindow, ODBC_CONFIG_DSN, kDriverW, c.list, 2), TRUE)
        << c.what;
    EXPECT_EQ(ArgsOf("SQLWriteDSNToIniW"), c.written) << c.what;
    EXPECT_EQ(ArgsOf("SQLRemoveDSNFromIniW"), c.removed) << c.what;
  }
}

// A rename that the installer does not store whole keeps the data source
// under its old name and is not reported as done.
TEST_F(ConfigDsn, RefusedWritesKeepTheOldNameAndFail) {
  struct Case {
    const char *what;
    int wideFlag;
    bool refuseName;    // SQLWriteDSNToIni(W) fails, as for a name it rejects
    const wchar_t *key; // else this value is refused
  } cases[] = {
      {.what = "new name refused, wide", .wideFlag = 2, .refuseName = true, .key = L""},
      {.what = "new name refused, narrow", .wideFlag = 0, .refuseName = true, .key = L""},
      {.what = "one value refused, wide", .wideFlag = 2, .refuseName = false, .key = L"Host"},
      {.what = "one value refused, narrow", .wideFlag = 0, .refuseName = false, .key = L"Host"},
  };
  for (const Case &c : cases) {
    SetUp();
    fake_inst::gWriteDsnResult = c.refuseName ? FALSE : TRUE;
    fake_inst::gRefusedKey = c.key;
    gDialog.user = [](hvl::AttrEntry *t) {
      Commit(t, hvl::ATTR_DSN, L"B ");
      return 1;
    };
    BOOL result = c.wideFlag != 0
                      ? hvl::ConfigDSN_Internal(kWindow, ODBC_CONFIG_DSN, kDriverW, L"DSN=A\0", 2)
                      : hvl::ConfigDSN_Internal(kWindow, ODBC_CONFIG_DSN, "Halvern Generic ODBC",
                                                "DSN=A\0", 0);
    EXPECT_EQ(result, FALSE) << c.what;
    std::vector<std::string> ops = fake_inst::Ops();
    EXPECT_EQ(std::count(ops.begin(), ops.end(), "SQLRemoveDSNFromIni") +
                  std::count(ops.begin(), ops.end(), "SQLRemoveDSNFromIniW"),
              0)
        << c.what;
    std::vector<std::wstring> keys;
    for (const auto &call : fake_inst::gCalls)
      if (call.op == (c.wideFlag != 0 ? "SQLSetKeywordValueW" : "SQLSetKeywordValue"))
        keys.push_back(call.args[1]);
    if (c.refuseName) {
      // Nothing can land under a name that was not stored, and the
      // installer's own error is left for the caller.
      EXPECT_TRUE(keys.empty()) << c.what;
      EXPECT_TRUE(fake_inst::gPosted.empty()) << c.what;
    } else {
      // The values after the refused one are still stored, and the refusal
      // is named.
      auto host = std::find(keys.begin(), keys.end(), std::wstring(L"Host"));
      ASSERT_NE(host, keys.end()) << c.what;
      EXPECT_NE(host + 1, keys.end()) << c.what;
      ASSERT_EQ(fake_inst::gPosted.size(), 1u) << c.what;
      EXPECT_EQ(fake_inst::gPosted[0].first, unsigned{ODBC_ERROR_REQUEST_FAILED});
      EXPECT_NE(fake_inst::gPosted[0].second.find("\"Host\""), std::string::npos) << c.what;
    }
  }
}

TEST_F(ConfigDsn, NeverSuppliedEntriesAreNotWritten) {
  // Nothing stored and nothing in the list: only the defaults and what the
  // dialog filled are written.
  gDialog.user = [](hvl::AttrEntry *t) {
    Commit(t, 0, L"n");
    return 1;
  };
  hvl::ConfigDSN_Internal(kWindow, ODBC_ADD_DSN, kDriverW, L"\0", 2);
  std::vector<std::wstring> keys;
  for (const auto &c : fake_inst::gCalls)
    if (c.op == "SQLSetKeywordValueW")
      keys.push_back(c.args[1]);
  EXPECT_EQ(keys, (std::vector<std::wstring>{L"FetchBufferSize", L"Host", L"Port", L"ReadOnly",
                                             L"NoLoginBox", L"DeferLongFetch"}));
}

} // namespace

// The scripted dialog stands in for the real one at link time.
std::int32_t hvl::create_hvlsetup(HWND parent, wchar_t *dsn, const wchar_t *driver,
                                  hvl::AttrEntry *table, std::int32_t add, hvl::NameCheck check,
                                  hvl::OkStore) {
  ++gDialog.calls;
  gDialog.check = std::move(check);
  EXPECT_NE(parent, nullptr);
  EXPECT_EQ(dsn, table[0].value);
  gDialog.shownName = dsn;
  gDialog.shownDriver = driver != nullptr ? driver : L"(null)";
  gDialog.add = add;
  gDialog.shownValues.clear();
  for (int i = 0; i < hvl::kAttrCount; ++i)
    gDialog.shownValues.push_back(table[i].value);
  return gDialog.user(table);
}

namespace {

// Text that is not UTF-8, in the list or stored, and a stored value longer
// than a value can be, are refused before the dialog opens: shown and
// confirmed, they would be stored changed. A bad data source name is an
// invalid name; any other bad text an invalid value.
TEST_F(ConfigDsn, TextThatIsNotUtf8IsRefused) {
  fake_inst::gValues[L"sales"] = {{L"Host", L"db"}};
  fake_inst::gRawValues[L"stray"][L"Host"] = "d\xFF";
  fake_inst::gValues[L"long"] = {{L"Options", std::wstring(2000, L'o')}};
  struct Case {
    const char *what;
    WORD request;
    std::string list;
    std::pair<unsigned, std::string> posted;
  } cases[] = {
      {.what = "name",
       .request = ODBC_REMOVE_DSN,
       .list = std::string("DSN=k\xF6ln\0\0", 10),
       .posted = {ODBC_ERROR_INVALID_NAME,
                  "The value of \"DSN\" is not valid UTF-8 (byte 0xF6 at offset 1)."}},
      {.what = "value on add",
       .request = ODBC_ADD_DSN,
       .list = std::string("DSN=sales\0Host=\xC0\xBB\0\0", 19),
       .posted = {ODBC_ERROR_INVALID_KEYWORD_VALUE,
                  "The value of \"Host\" is not valid UTF-8 (byte 0xC0 at offset 0)."}},
      {.what = "stored value",
       .request = ODBC_CONFIG_DSN,
       .list = std::string("DSN=stray\0\0", 11),
       .posted = {ODBC_ERROR_INVALID_KEYWORD_VALUE,
                  "The stored value of \"Host\" of the data source "
                  "\"stray\" is not valid UTF-8 (byte 0xFF at offset 1)."}},
      // Longer than a value can be: cut, it would be stored changed.
      {.what = "stored value too long",
       .request = ODBC_CONFIG_DSN,
       .list = std::string("DSN=long\0\0", 10),
       .posted = {ODBC_ERROR_INVALID_KEYWORD_VALUE,
                  "The stored value of \"Options\" of the data source \"long\" is 2000 "
                  "characters long; at most 1026 can be used."}},
      // The same for a value of the list; a name cut would be another one.
      {.what = "value too long on configure",
       .request = ODBC_CONFIG_DSN,
       .list =
           std::string("DSN=sales\0Host=", 15) + std::string(1027, 'h') + std::string("\0\0", 2),
       .posted = {ODBC_ERROR_INVALID_KEYWORD_VALUE,
                  "The value of \"Host\" is longer than 1026 characters; it is refused, not "
                  "cut."}},
      {.what = "name too long on remove",
       .request = ODBC_REMOVE_DSN,
       .list = "DSN=" + std::string(1027, 's') + std::string("\0\0", 2),
       .posted = {ODBC_ERROR_INVALID_NAME,
                  "The value of \"DSN\" is longer than 1026 characters; it is refused, not cut."}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    fake_inst::gCalls.clear();
    fake_inst::gPosted.clear();
    gDialog = DialogScript{};
    EXPECT_EQ(hvl::ConfigDSN_Internal(kWindow, c.request, "Halvern Generic ODBC", c.list.data(), 0),
              FALSE);
    EXPECT_EQ(gDialog.calls, 0);
    EXPECT_EQ(fake_inst::gPosted, (std::vector<std::pair<unsigned, std::string>>{c.posted}));
    for (const fake_inst::Call &call : fake_inst::gCalls)
      EXPECT_EQ(call.op.find("Write"), std::string::npos) << call.op;
    EXPECT_TRUE(ArgsOf("SQLRemoveDSNFromIniW").empty());
  }
}

// A name that another data source has is refused on OK, so that neither a
// rename nor an add takes it over: its driver and listing would be replaced
// and the keys of both merged. The data source's own name, in any letter
// case, stays allowed.
TEST_F(ConfigDsn, TheDialogRefusesAnotherDataSourcesName) {
  fake_inst::gProfile[L"ODBC Data Sources"] = {{L"prod", L"SQLite3"}, {L"sales", L"Halvern"}};
  fake_inst::gProfile[L"unlisted"] = {{L"Driver", L"/usr/lib/libx.so"}, {L"Database", L"d"}};
  fake_inst::gProfile[L"bare"] = {{L"Database", L"d"}};
  struct Case {
    const char *what;
    WORD request;
    const wchar_t *list;
    const wchar_t *name;    // what the user gives
    std::string alert = ""; // empty: the name is taken
  } const cases[] = {
      {.what = "rename onto a listed data source",
       .request = ODBC_CONFIG_DSN,
       .list = L"DSN=sales\0",
       .name = L"prod",
       .alert = "A data source named \"prod\" exists already (driver \"SQLite3\"). Choose "
                "another name, or remove that data source first."},
      {.what = "rename onto a section without a listing",
       .request = ODBC_CONFIG_DSN,
       .list = L"DSN=sales\0",
       .name = L"unlisted",
       .alert = "A data source named \"unlisted\" exists already (driver "
                "\"/usr/lib/libx.so\"). Choose another name, or remove that data source first."},
      {.what = "rename onto a section without a driver",
       .request = ODBC_CONFIG_DSN,
       .list = L"DSN=sales\0",
       .name = L"bare",
       .alert = "A data source named \"bare\" exists already. Choose another name, or remove "
                "that data source first."},
      {.what = "add under a taken name",
       .request = ODBC_ADD_DSN,
       .list = L"\0",
       .name = L"sales",
       .alert = "A data source named \"sales\" exists already (driver \"Halvern\"). Choose "
                "another name, or remove that data source first."},
      {.what = "the same data source",
       .request = ODBC_CONFIG_DSN,
       .list = L"DSN=sales\0",
       .name = L"sales"},
      {.what = "a change of letter case",
       .request = ODBC_CONFIG_DSN,
       .list = L"DSN=sales\0",
       .name = L"SALES"},
      {.what = "a free name", .request = ODBC_CONFIG_DSN, .list = L"DSN=sales\0", .name = L"new"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    fake_inst::gCalls.clear();
    std::string alert = "(not asked)";
    gDialog.user = [&](hvl::AttrEntry *) {
      if (gDialog.check)
        alert = gDialog.check(c.name);
      return 0; // cancelled afterwards: nothing is written here
    };
    EXPECT_EQ(hvl::ConfigDSN_Internal(kWindow, c.request, kDriverW, c.list, 2), TRUE);
    EXPECT_EQ(alert, c.alert);
    // Looking writes nothing.
    for (const fake_inst::Call &call : fake_inst::gCalls)
      EXPECT_EQ(call.op.find("Write"), std::string::npos) << call.op;
  }
}

} // namespace
