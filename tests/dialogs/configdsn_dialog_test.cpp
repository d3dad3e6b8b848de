// ConfigDSN_Internal with the real setup dialog on the in-memory toolkit and
// the recording installer stand-in: what a person types is what is stored.
#include <algorithm>
#include <cwchar>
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

// Configure and OK with nothing touched gives every character back whole,
// those beyond U+FFFF included; one typed into a field is stored whole.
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
  std::vector<std::wstring> stored = Stored();
  const wchar_t *const wanted[] = {L"a|Description=db \U0001F600 \U0001D54F",
                                   L"a|Database=\U00010400\U00010428",
                                   L"a|UserName=\U0001F600user"};
  for (const wchar_t *want : wanted)
    EXPECT_NE(std::find(stored.begin(), stored.end(), want), stored.end())
        << "row " << (&want - wanted);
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

} // namespace
} // namespace hvl::test
