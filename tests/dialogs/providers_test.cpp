// The server type list: the preference, the pop-up, the labels and the
// pop-up's value-changed handlers, against the in-memory toolkit on the
// shipped windows.
#include <algorithm>
#include <cwchar>
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "dialogs/hvllogin.h"
#include "dialogs/providers.h"
#include "support/temp_env.h"
#include "toolkit/utf16.h"
#include "dialogs/controls.h"
#include "dialogs/login_controls.h"
#include "support/fake_toolkit.h"

namespace hvl::test {
namespace {

PlatformString P(const wchar_t *w) {
  PlatformString s;
  for (; *w != 0; ++w)
    s.push_back(static_cast<char16_t>(*w));
  return s;
}

ProviderList DefaultList() {
  ProviderList list;
  for (const wchar_t *name : providerstr)
    list.emplace_back(P(name));
  return list;
}

class Providers : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_EQ(tk_.OpenWindow(ShippedWindows(), "hvlsetup", "Dialog", &window_), noErr);
    BindControls(window_, kSetupControls, &rec_, table_.get());
  }
  FakeControl *C(ControlRef c) { return tk_.Widget(c); }
  void SetType(const wchar_t *v) { std::wcscpy(table_[ATTR_SERVERTYPE].value, v); }

  // What the labels say and which of options label, database label and
  // options field are shown.
  struct Labels {
    std::string database, options;
    bool optionsLabel, databaseLabel, optionsField;
  };
  Labels Now() {
    return {U8(C(rec_.databaseLabel)->text), U8(C(rec_.optionsLabel)->text),
            C(rec_.optionsLabel)->visible, C(rec_.databaseLabel)->visible,
            C(rec_.optionsCtl)->visible};
  }

  TempEnv env_;
  FakeToolkit tk_;
  WorkingCopy table_{MakeWorkingCopy()};
  DlgControls rec_;
  WindowRef window_ = nullptr;
};

TEST_F(Providers, FirstUseStoresTheDefaultListAndLaterUsesTheStoredOne) {
  ProviderList list;
  ASSERT_EQ(OpenOrMakePrefsFile(&list), 1);
  EXPECT_EQ(list, DefaultList());
  ASSERT_EQ(list.size(), 63u);
  auto stored = nlohmann::json::parse(TempEnv::Read(env_.Prefs()));
  ASSERT_EQ(stored["Provider"].size(), 63u);
  EXPECT_EQ(stored["Provider"][9], "Ingres II");
  EXPECT_EQ(stored["Provider"][16], "Ingres II");
  EXPECT_EQ(stored["Provider"][62], "Brevant");

  // A list the user edited is used as it stands and never rewritten.
  const std::string edited = R"({"Provider": ["Zeta", "Odbc", 3]})";
  TempEnv::Write(env_.Prefs(), edited);
  ASSERT_EQ(OpenOrMakePrefsFile(&list), 1);
  ASSERT_EQ(list.size(), 3u);
  EXPECT_EQ(list[0], PlatformString(u"Zeta"));
  EXPECT_FALSE(list[2].has_value());
  EXPECT_EQ(TempEnv::Read(env_.Prefs()), edited);

  // Of the wrong type: 0 every time, nothing repaired.
  for (std::string bad : {R"({"Provider": "DB2"})", R"({"Provider": {"a": 1}})"}) {
    TempEnv::Write(env_.Prefs(), bad);
    EXPECT_EQ(OpenOrMakePrefsFile(&list), 0) << bad;
    EXPECT_EQ(OpenOrMakePrefsFile(&list), 0) << bad;
    EXPECT_TRUE(list.empty());
    EXPECT_EQ(TempEnv::Read(env_.Prefs()), bad);
  }
  EXPECT_EQ(OpenOrMakePrefsFile(nullptr), 0);
}

// A damaged file (cut short) no longer stops every dialog: it is kept aside,
// said once, and the default list is handed out and stored in a new file.
TEST_F(Providers, ADamagedFileIsKeptAsideAndTheDefaultListTakesOver) {
  const std::string cut = R"({"Provider": ["DB2", "Odb)";
  TempEnv::Write(env_.Prefs(), cut);
  ProviderList list;
  ::testing::internal::CaptureStderr();
  ASSERT_EQ(OpenOrMakePrefsFile(&list), 1);
  ASSERT_EQ(OpenOrMakePrefsFile(&list), 1);
  std::string said = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(list, DefaultList());
  EXPECT_EQ(nlohmann::json::parse(TempEnv::Read(env_.Prefs()))["Provider"].size(), 63u);
  // Said once, naming the file and where it was kept, which holds it whole.
  ASSERT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;
  std::size_t at = said.find(env_.Prefs() + ".damaged-");
  ASSERT_NE(at, std::string::npos) << said;
  std::string aside = said.substr(at, said.find(',', at) - at);
  EXPECT_EQ(TempEnv::Read(aside), cut);
}

TEST_F(Providers, ADefaultListThatCannotBeStoredIsStillHandedOut) {
  // The config folder is a file: nothing can be written under it.
  TempEnv::Write(env_.Dir() + "/config", "not a folder");
  ProviderList list;
  EXPECT_EQ(OpenOrMakePrefsFile(&list), 1);
  EXPECT_EQ(list.size(), 63u);
}

TEST_F(Providers, EveryDefaultNameGetsItsRowOfLabels) {
  SetUpProviderList(&rec_, DefaultList());
  const Labels row1{"Name", "Server/Adapter", true, true, true};
  const Labels row2{"Driver name", "JDBC URL", true, true, true};
  const Labels row3{"Name", "Server name", true, true, true};
  const Labels row5{"Name", "Ingres Net (vnode)", true, true, true};
  const Labels row6{"Name", "Net 9 Service Name", true, true, true};
  const Labels row7{"Name", "Net 8 Service Name", true, true, true};
  const Labels row8{"Name", "SQL *Net Alias", true, true, true};
  const Labels row9{"Name", "Server", true, true, true};
  const Labels row11{"Name", "Connection options", true, true, true};
  auto expected = [&](const std::string &name) -> Labels {
    auto starts = [&](const char *p) { return name.rfind(p, 0) == 0; };
    if (name == "DB2")
      return row1;
    if (starts("Jdbc"))
      return row2;
    if (starts("Informix"))
      return row3;
    if (name == "Odbc")
      return {"DSN", "", false, true, false};
    if (starts("Ingres"))
      return row5;
    if (starts("Oracle 9"))
      return row6;
    if (starts("Oracle 8"))
      return row7;
    if (starts("Oracle"))
      return row8;
    if (name == "Proxy" || name == "Solid" || starts("SQLServer") || starts("Sybase") ||
        name == "Unify 2000" || name == "Velocis")
      return row9;
    if (name == "Brevant")
      return {"Host:port", "", false, true, false};
    return row11; // MySQL, OpenIngres, PostgreSQL, Postgres 95, Progress
  };
  for (std::int16_t item = 1; item <= 63; ++item) {
    std::string name = U8(P(providerstr[item - 1]));
    Labels want = expected(name);
    // Rows without an options label keep the old text: start from a known one.
    C(rec_.optionsLabel)->text = u"";
    ChangeDatabaseLabels(&rec_, item);
    Labels got = Now();
    EXPECT_EQ(got.database, want.database) << name;
    EXPECT_EQ(got.options, want.options) << name;
    EXPECT_EQ(got.optionsLabel, want.optionsLabel) << name;
    EXPECT_EQ(got.databaseLabel, want.databaseLabel) << name;
    EXPECT_EQ(got.optionsField, want.optionsField) << name;
    EXPECT_TRUE(C(rec_.databaseCtl)->visible) << name; // never hidden
  }
}

TEST_F(Providers, KeysMatchByTheirLengthOnlyAndInTableOrder) {
  struct Case {
    const char16_t *item;
    const char *database, *options;
  } cases[] = {
      {u"open ingres 2", "Name", "Ingres Net (vnode)"}, // second key of row 5
      {u"INGRESX", "Name", "Ingres Net (vnode)"},       // a key and anything after it
      {u"Oracle 10", "Name", "SQL *Net Alias"},
      {u"oracle 9i", "Name", "Net 9 Service Name"},
      {u"Orac", "Name", "Connection options"}, // shorter than every key
      {u"db", "Name", "Connection options"},
      {u"Sybase", "Name", "Server"},
      {u"odbc2", "DSN", "kept"},
      {u"", "Name", "Connection options"},
  };
  ProviderList list;
  for (const auto &c : cases)
    list.emplace_back(c.item);
  SetUpProviderList(&rec_, list);
  std::int16_t item = 0;
  for (const auto &c : cases) {
    C(rec_.optionsLabel)->text = u"kept";
    ChangeDatabaseLabels(&rec_, ++item);
    EXPECT_EQ(U8(C(rec_.databaseLabel)->text), c.database) << U8(c.item);
    EXPECT_EQ(U8(C(rec_.optionsLabel)->text), c.options) << U8(c.item);
  }
  // An item without text changes nothing.
  tk_.log.clear();
  ChangeDatabaseLabels(&rec_, 99);
  ChangeDatabaseLabels(&rec_, 0);
  EXPECT_TRUE(tk_.log.empty());
}

TEST_F(Providers, LabelsHideThenShowInOrder) {
  SetUpProviderList(&rec_, {PlatformString(u"DB2")});
  tk_.log.clear();
  ChangeDatabaseLabels(&rec_, 1);
  std::vector<std::string> want = {
      "vis CNTL_141 0",
      "vis CNTL_142 0",
      "vis CNTL_137 0",
      "text CNTL_137 Name",
      "text CNTL_141 Server/Adapter",
      "vis CNTL_141 1",
      "vis CNTL_137 1",
      "vis CNTL_142 1",
  };
  EXPECT_EQ(tk_.log, want);
}

TEST_F(Providers, StoredTypeSelectsTheLastEqualItemIgnoringCase) {
  struct Case {
    const wchar_t *stored;
    std::int32_t item;
    const char *why;
  } cases[] = {
      {L"oracle 8.1.X", 21, "case differs"},
      {L"Ingres II", 17, "two equal items: the last"},
      {L"DB2", 1, "first item"},
      {L"Brevant", 63, "last item"},
      // A server type that no item equals is shown as an item of its own,
      // the 64th, so that choosing any item of the list is a change.
      {L"Oracle 8", 64, "a prefix is not equal"},
      {L"Nowhere", 64, "not in the list"},
      {L"\u212Aingbase", 64, "the Kelvin sign is no K"},
      {L"", 1, "empty"},
      {L" DB2", 64, "begins with a space"},
      {L"\x01"
       L"DB2",
       64, "begins with a control character"},
  };
  for (const auto &c : cases) {
    SetType(c.stored);
    SetUpProviderList(&rec_, DefaultList());
    EXPECT_EQ(C(rec_.serverTypeCtl)->value, c.item) << c.why;
    if (c.item == 64) {
      EXPECT_EQ(U8(C(rec_.serverTypeCtl)->items.back()),
                U8(PlatformString(c.stored, c.stored + std::wcslen(c.stored))))
          << c.why;
      EXPECT_EQ(tk_.GetControlMaximum(rec_.serverTypeCtl), 64) << c.why;
    }
  }
  SetType(L"");
  SetUpProviderList(&rec_, DefaultList());
  EXPECT_EQ(C(rec_.serverTypeCtl)->items.size(), 63u); // the definition's item replaced
  EXPECT_EQ(tk_.GetControlMaximum(rec_.serverTypeCtl), 63);
  EXPECT_EQ(C(rec_.serverTypeCtl)->items[0], u"DB2");

  SetType(L"oracle 8.1.X");
  SetUpProviderList(&rec_, DefaultList());
  EXPECT_EQ(Now().options, "Net 8 Service Name");
  EXPECT_EQ(Now().database, "Name");
  // Confirming stores the chosen item's own spelling.
  CommitOptions(&rec_);
  EXPECT_EQ(std::wstring(table_[ATTR_SERVERTYPE].value), L"Oracle 8.1.x");
}

TEST_F(Providers, UnusualListsFillThePopupWithoutChoosingTheUnreadable) {
  SetType(L"Odbc");
  ProviderList list = {std::nullopt, PlatformString(u"Odbc"), std::nullopt};
  SetUpProviderList(&rec_, list);
  EXPECT_EQ(C(rec_.serverTypeCtl)->items, (std::vector<PlatformString>{u"", u"Odbc", u""}));
  EXPECT_EQ(C(rec_.serverTypeCtl)->value, 2);

  // An empty list: the stored type is the one item, labelled for it, and
  // kept.
  C(rec_.databaseLabel)->text = u"Database";
  SetUpProviderList(&rec_, {});
  EXPECT_EQ(C(rec_.serverTypeCtl)->items, (std::vector<PlatformString>{u"Odbc"}));
  EXPECT_EQ(tk_.GetControlMaximum(rec_.serverTypeCtl), 1);
  EXPECT_EQ(U8(C(rec_.databaseLabel)->text), "DSN");
  EXPECT_TRUE(C(rec_.serverTypeCtl)->visible);
  CommitOptions(&rec_);
  EXPECT_EQ(std::wstring(table_[ATTR_SERVERTYPE].value), L"Odbc");

  // No pop-up in the window: nothing to fill, nothing breaks.
  DlgControls bare;
  bare.attrTable = table_.get();
  SetUpProviderList(&bare, DefaultList());
  ChangeDatabaseLabels(&bare, 1);
}

// The value-changed handler follows the user's choices and the program's,
// installed once; a draw of the pop-up relabels nothing.
void FollowChoices(FakeToolkit &tk, DlgControls &rec, EventHandlerProc handler) {
  FakeControl *popup = tk.Widget(rec.serverTypeCtl);
  FakeControl *database = tk.Widget(rec.databaseLabel);
  const std::string popupName = popup->name; // the widgets go with the window
  ASSERT_EQ(tk.InstallEventHandler(rec.serverTypeCtl, EventKind::ControlValueChanged, handler, &rec,
                                   nullptr),
            noErr);
  tk.ShowWindow(rec.window);
  tk.Script({
      [&](FakeToolkit &t) { t.Choose(popup, 15); }, // Odbc
      [&](FakeToolkit &t) {
        EXPECT_EQ(U8(database->text), "DSN");
        EXPECT_FALSE(t.Widget(rec.optionsCtl)->visible);
        EXPECT_FALSE(t.Widget(rec.optionsLabel)->visible);
        database->text = u"kept";
        t.Draw1Control(rec.serverTypeCtl); // a draw is no choice
        t.Choose(popup, 15);               // nor is the item already chosen
      },
      [&](FakeToolkit &t) {
        EXPECT_EQ(U8(database->text), "kept");
        t.SetControlValue(rec.serverTypeCtl, 63); // the program's choice: Brevant
      },
      [&](FakeToolkit &t) {
        EXPECT_EQ(U8(database->text), "Host:port");
        t.Choose(popup, 1); // DB2
      },
      [&](FakeToolkit &t) {
        EXPECT_EQ(U8(database->text), "Name");
        EXPECT_EQ(U8(t.Widget(rec.optionsLabel)->text), "Server/Adapter");
        EXPECT_TRUE(t.Widget(rec.optionsCtl)->visible);
      },
  });
  int waits = 0;
  while (tk.IsWindowVisible(rec.window) && ++waits < 50)
    tk.WaitNextEvent(60);
  EXPECT_TRUE(tk.exhausted);
  EXPECT_LT(waits, 50);
  EXPECT_EQ(std::count(tk.log.begin(), tk.log.end(), "install change " + popupName), 1);
  EXPECT_EQ(std::count(tk.log.begin(), tk.log.end(), "remove"), 0);
}

TEST_F(Providers, SetupPopupRelabelsOnValueChanges) {
  SetUpProviderList(&rec_, DefaultList());
  FollowChoices(tk_, rec_, hvlsetup_providers_clicked);
}

TEST_F(Providers, LoginPopupRelabelsOnValueChanges) {
  WorkingCopy login{MakeWorkingCopy()};
  DlgControls lrec;
  WindowRef lw = nullptr;
  ASSERT_EQ(tk_.OpenWindow(ShippedWindows(), "hvllogin", "Dialog", &lw), noErr);
  BindControls(lw, kLoginControls, &lrec, login.get());
  DisplayTabControl(2, lrec.tabCtl, lw, kLoginPanes); // the page that holds the pop-up
  tk_.SetControlValue(lrec.tabCtl, 2);
  SetUpProviderList(&lrec, DefaultList());
  FollowChoices(tk_, lrec, hvllogin_providers_clicked);
}

TEST_F(Providers, HandlersWithoutARecordDoNothing) {
  tk_.log.clear();
  EXPECT_EQ(hvlsetup_providers_clicked(nullptr, nullptr, nullptr), noErr);
  EXPECT_EQ(hvllogin_providers_clicked(nullptr, nullptr, nullptr), noErr);
  EXPECT_TRUE(tk_.log.empty());
}

} // namespace
} // namespace hvl::test
