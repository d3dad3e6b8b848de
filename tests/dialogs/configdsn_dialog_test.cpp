// ConfigDSN_Internal with the real setup dialog on the in-memory toolkit and
// the recording installer stand-in: what a person types is what is stored.
#include <algorithm>
#include <cstring>
#include <cwchar>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "entry/configdsn.h"
#include "support/fake_inst.h"
#include "support/fake_toolkit.h"
#include "support/temp_env.h"
#include "toolkit/platform.h"
#include "dialogs/controls.h"
#include "dialogs/login_controls.h"

namespace hvl::test {
namespace {

const HWND kParent = reinterpret_cast<HWND>(1);

class ConfigDsnDialog : public ::testing::Test {
protected:
  void SetUp() override {
    fake_inst::Reset();
    SetBundleDirectory(HVL_BUNDLE_DIR);
  }
  void TearDown() override { SetBundleDirectory(""); }

  static std::vector<std::wstring> Stored() {
    std::vector<std::wstring> out;
    for (const auto &c : fake_inst::gCalls)
      if (c.op == "SQLSetKeywordValue")
        out.push_back(c.args[0] + L"|" + c.args[1] + L"=" + c.args[2]);
    return out;
  }

  TempEnv env_;
  FakeToolkit fake_;
};

TEST_F(ConfigDsnDialog, AddStoresWhatTheUserTyped) {
  fake_.Script({[](FakeToolkit &t) {
    EXPECT_EQ(U8(t.Get(131)->text), ""); // the listed name is not offered
    t.Type(t.Get(131), u"typed");
    t.Type(t.Get(132), u"K\u00F6ln");
    t.Choose(t.Get(133), 15); // "Odbc"
    t.Click(t.Get(128));
  }});
  EXPECT_EQ(ConfigDSN_Internal(kParent, ODBC_ADD_DSN, "Halvern Generic ODBC", "DSN=listed\0", 0),
            TRUE);
  EXPECT_EQ(Stored(), (std::vector<std::wstring>{
                          L"typed|Description=K\u00F6ln", L"typed|ServerType=Odbc",
                          L"typed|FetchBufferSize=30", L"typed|Host=localhost", L"typed|Port=5000",
                          L"typed|Protocol=TCP/IP", L"typed|ReadOnly=No", L"typed|NoLoginBox=No",
                          L"typed|DeferLongFetch=Yes"}));
}

// Configure shows every character whole, those beyond U+FFFF included; what
// nobody touched is not written at all, and one typed into a field is stored
// whole.
TEST_F(ConfigDsnDialog, CharactersBeyondU16ComeBackWhole) {
  fake_inst::gValues[L"a"] = {{L"Description", L"db \U0001F600 \U0001D54F"},
                              {L"Database", L"\U00010400\U00010428"}};
  fake_.Script({[](FakeToolkit &t) {
    EXPECT_EQ(t.Get(132)->text, u"db \U0001F600 \U0001D54F");
    t.Type(t.Get(140), u"\U0001F600user");
    t.Click(t.Get(128));
  }});
  EXPECT_EQ(ConfigDSN_Internal(kParent, ODBC_CONFIG_DSN, "Halvern Generic ODBC", "DSN=a\0", 0),
            TRUE);
  EXPECT_EQ(Stored(), (std::vector<std::wstring>{L"a|UserName=\U0001F600user"}));
}

// A field holding a lone surrogate (no character) stores nothing at all, not
// the rest of the fields: the dialog names the field and stays open.
TEST_F(ConfigDsnDialog, ALoneSurrogateStoresNothing) {
  fake_inst::gValues[L"a"] = {{L"Host", L"h"}};
  fake_.Script({[](FakeToolkit &t) {
                  t.Type(t.Get(135), u"changed");
                  t.Type(t.Get(132), {u'x', u'\xDE00', u'y'});
                  t.Click(t.Get(128));
                },
                [](FakeToolkit &t) {
                  ASSERT_EQ(t.alerts.size(), 1u);
                  EXPECT_NE(t.alerts[0].message.find("\"Description\""), std::string::npos)
                      << t.alerts[0].message;
                  ASSERT_NE(t.Current(), nullptr) << "the dialog closed";
                  t.Click(t.Get(129));
                }});
  EXPECT_EQ(ConfigDSN_Internal(kParent, ODBC_CONFIG_DSN, "Halvern Generic ODBC", "DSN=a\0", 0),
            TRUE);
  EXPECT_TRUE(Stored().empty());
  for (const auto &op : fake_inst::Ops())
    EXPECT_EQ(op.find("Write"), std::string::npos) << op;
}

TEST_F(ConfigDsnDialog, CancelStoresNothing) {
  fake_inst::gValues[L"a"] = {{L"Host", L"h"}};
  fake_.Script({[](FakeToolkit &t) {
    EXPECT_EQ(U8(t.Get(135)->text), "h");
    t.Type(t.Get(131), u"b");
    t.Click(t.Get(129));
  }});
  EXPECT_EQ(ConfigDSN_Internal(kParent, ODBC_CONFIG_DSN, "Halvern Generic ODBC", "DSN=a\0", 0),
            TRUE);
  for (const auto &op : fake_inst::Ops()) {
    EXPECT_EQ(op.find("Write"), std::string::npos) << op;
    EXPECT_EQ(op.find("Remove"), std::string::npos) << op;
    EXPECT_EQ(op.find("SetKeyword"), std::string::npos) << op;
  }
}

// OK on a data source configured under its own name stores what the user
// changed, nothing else: a long stored value that the store would now refuse
// to write is not written, nor is a default the dialog shows for a missing key.
TEST_F(ConfigDsnDialog, OnlyWhatTheUserChangedIsStored) {
  struct Case {
    const char *what;
    std::function<void(FakeToolkit &)> edit;
    std::vector<std::wstring> stored;
  } cases[] = {
      {.what = "Enter alone", .edit = [](FakeToolkit &) {}, .stored = {}},
      {.what = "the port changed beside a 1,000-character description",
       .edit = [](FakeToolkit &t) { t.Type(t.Get(136), u"1234"); },
       .stored = {L"a|Port=1234"}},
      {.what = "a default typed over is a change",
       .edit = [](FakeToolkit &t) { t.Type(t.Get(140), u"scott"); },
       .stored = {L"a|UserName=scott"}},
  };
  for (const Case &c : cases) {
    fake_inst::Reset();
    // No ServerType, Protocol, Port, ...: the dialog shows their defaults.
    fake_inst::gValues[L"a"] = {{L"Description", std::wstring(1000, L'd')}, {L"Host", L"h"}};
    fake_inst::gRefusedKey = L"Description"; // as the store refuses a line that long
    fake_.Script({[&](FakeToolkit &t) {
      c.edit(t);
      t.Click(t.Get(128));
    }});
    EXPECT_EQ(ConfigDSN_Internal(kParent, ODBC_CONFIG_DSN, "Halvern Generic ODBC", "DSN=a\0", 0),
              TRUE)
        << c.what;
    EXPECT_EQ(Stored(), c.stored) << c.what;
  }
}

// A value the caller's attributes give is stored though the user leaves it.
TEST_F(ConfigDsnDialog, AGivenValueIsStoredUntouched) {
  fake_inst::gValues[L"a"] = {{L"Host", L"h"}};
  fake_.Script({[](FakeToolkit &t) { t.Click(t.Get(128)); }});
  EXPECT_EQ(ConfigDSN_Internal(kParent, ODBC_CONFIG_DSN, "Halvern Generic ODBC",
                               "DSN=a\0Host=given\0", 0),
            TRUE);
  EXPECT_EQ(Stored(), (std::vector<std::wstring>{L"a|Host=given"}));
}

// A stored pop-up value that is no item is shown as one of its own; a user
// who picks an item gets that item, also after trying another.
TEST_F(ConfigDsnDialog, AChosenPopupItemIsTaken) {
  struct Case {
    const char *what;
    int control;
    std::vector<int> picks;
    std::vector<std::wstring> stored;
  } cases[] = {
      {.what = "protocol untouched", .control = 134, .picks = {}, .stored = {}},
      {.what = "TCP/IP chosen", .control = 134, .picks = {1}, .stored = {L"a|Protocol=TCP/IP"}},
      {.what = "another, then TCP/IP",
       .control = 134,
       .picks = {2, 1},
       .stored = {L"a|Protocol=TCP/IP"}},
      {.what = "server type DB2 chosen",
       .control = 133,
       .picks = {1},
       .stored = {L"a|ServerType=DB2"}},
  };
  for (const Case &c : cases) {
    fake_inst::Reset();
    fake_inst::gValues[L"a"] = {{L"Protocol", L"SPX/IPX"}, {L"ServerType", L"Teradata 16"}};
    fake_.Script({[&](FakeToolkit &t) {
      FakeControl *protocol = t.Get(134);
      FakeControl *server = t.Get(133);
      ASSERT_GT(protocol->value, 0);
      EXPECT_EQ(U8(protocol->items.at(static_cast<std::size_t>(protocol->value - 1))), "SPX/IPX")
          << c.what;
      ASSERT_GT(server->value, 0);
      EXPECT_EQ(U8(server->items.at(static_cast<std::size_t>(server->value - 1))), "Teradata 16")
          << c.what;
      for (int pick : c.picks)
        t.Choose(t.Get(c.control), pick);
      t.Click(t.Get(128));
    }});
    EXPECT_EQ(ConfigDSN_Internal(kParent, ODBC_CONFIG_DSN, "Halvern Generic ODBC", "DSN=a\0", 0),
              TRUE)
        << c.what;
    EXPECT_EQ(Stored(), c.stored) << c.what;
  }
}

// A value that the store refuses is named in an alert while the dialog, and
// every edit in it, is still open; OK again stores it once it can be.
TEST_F(ConfigDsnDialog, ARefusedValueKeepsTheDialogOpen) {
  fake_inst::gValues[L"a"] = {{L"Host", L"h"}};
  fake_inst::gRefusedKey = L"Description";
  fake_.Script({[](FakeToolkit &t) {
                  t.Type(t.Get(135), u"kept");
                  t.Type(t.Get(132), u"refused for now");
                  t.Click(t.Get(128));
                },
                [](FakeToolkit &t) {
                  ASSERT_NE(t.Current(), nullptr) << "the dialog closed";
                  ASSERT_EQ(t.alerts.size(), 1u);
                  EXPECT_NE(t.alerts[0].message.find("\"Description\""), std::string::npos)
                      << t.alerts[0].message;
                  EXPECT_EQ(U8(t.Get(135)->text), "kept");
                  fake_inst::gRefusedKey.clear(); // the user made room, say
                  t.Click(t.Get(128));
                }});
  EXPECT_EQ(ConfigDSN_Internal(kParent, ODBC_CONFIG_DSN, "Halvern Generic ODBC", "DSN=a\0", 0),
            TRUE);
  std::vector<std::wstring> stored = Stored();
  EXPECT_NE(std::find(stored.begin(), stored.end(), L"a|Description=refused for now"),
            stored.end());
  EXPECT_NE(std::find(stored.begin(), stored.end(), L"a|Host=kept"), stored.end());
}

// A name the store would refuse, or another data source's (its names fold
// ASCII letters only, so "K\u00D6LN" is not "k\u00F6ln" and the Kelvin sign is
// not "k"), is refused in the open dialog: an alert names it, the edits stay,
// and a good name then stores them.
TEST_F(ConfigDsnDialog, ARefusedNameKeepsTheDialogOpen) {
  struct Case {
    const char *what;
    const char *dsn;        // the data source configured, UTF-8
    const wchar_t *stored;  // and as the fake store keeps it
    std::u16string typed;   // the name typed
    const wchar_t *listed;  // another data source's name, or null
    const char *alertHolds; // what the alert says
  } cases[] = {
      {.what = "trailing space",
       .dsn = "a",
       .stored = L"a",
       .typed = u"b ",
       .listed = nullptr,
       .alertHolds = "\"b \""},
      {.what = "40 characters typed, as many as the field takes",
       .dsn = "a",
       .stored = L"a",
       .typed = std::u16string(40, u'n'),
       .listed = nullptr,
       .alertHolds = "at most 32"},
      {.what = "a bracket",
       .dsn = "a",
       .stored = L"a",
       .typed = u"b[1]",
       .listed = nullptr,
       .alertHolds = "\"b[1]\""},
      {.what = "a case variant beyond ASCII is another data source",
       .dsn = "k\xC3\xB6ln",
       .stored = L"k\u00F6ln",
       .typed = u"K\u00D6LN",
       .listed = L"K\u00D6LN",
       .alertHolds = "exists already"},
      {.what = "the Kelvin sign is not k",
       .dsn = "kelvin",
       .stored = L"kelvin",
       .typed = u"\u212Aelvin",
       .listed = L"\u212Aelvin",
       .alertHolds = "exists already"},
  };
  for (const Case &c : cases) {
    fake_inst::Reset();
    fake_inst::gValues[c.stored] = {{L"Host", L"h"}};
    if (c.listed != nullptr)
      fake_inst::gProfile[L"ODBC Data Sources"][c.listed] = L"SQLite3";
    const std::size_t alerts = fake_.alerts.size(); // of the rows before
    fake_.Script({[&](FakeToolkit &t) {
                    t.Type(t.Get(135), u"kept");
                    t.Type(t.Get(131), c.typed);
                    t.Click(t.Get(128));
                  },
                  [&](FakeToolkit &t) {
                    ASSERT_NE(t.Current(), nullptr) << c.what << ": the dialog closed";
                    ASSERT_EQ(t.alerts.size(), alerts + 1) << c.what;
                    EXPECT_NE(t.alerts.back().message.find(c.alertHolds), std::string::npos)
                        << c.what << ": " << t.alerts.back().message;
                    EXPECT_EQ(U8(t.Get(135)->text), "kept") << c.what;
                    t.Type(t.Get(131), u"good");
                    t.Click(t.Get(128));
                  }});
    std::string attributes = std::string("DSN=") + c.dsn;
    attributes.push_back('\0');
    EXPECT_EQ(
        ConfigDSN_Internal(kParent, ODBC_CONFIG_DSN, "Halvern Generic ODBC", attributes.c_str(), 0),
        TRUE)
        << c.what;
    std::vector<std::wstring> stored = Stored();
    EXPECT_NE(std::find(stored.begin(), stored.end(), L"good|Host=kept"), stored.end()) << c.what;
    for (const auto &call : fake_inst::gCalls)
      if (call.op == "SQLWriteDSNToIni" || call.op == "SQLWriteDSNToIniW") {
        EXPECT_EQ(call.args.at(0), L"good") << c.what;
      }
  }
}

} // namespace
} // namespace hvl::test
