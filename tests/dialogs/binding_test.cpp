// Binding controls to the working copy, showing its values and reading them
// back, against the in-memory toolkit.
#include <cwchar>
#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "dialogs/binding.h"
#include "dialogs/controls.h"
#include "dialogs/login_controls.h"
#include "support/fake_toolkit.h"

namespace hvl::test {
namespace {

class Binding : public ::testing::Test {
protected:
  void Open(const char *which) {
    ASSERT_EQ(tk_.OpenWindow(ShippedWindows(), which, "Dialog", &window_), noErr);
    if (std::string(which) == "hvlsetup")
      BindControls(window_, kSetupControls, &rec_, table_.get());
    else
      BindControls(window_, kLoginControls, &rec_, table_.get());
  }
  FakeControl *C(ControlRef c) { return tk_.Widget(c); }
  void Set(int i, const wchar_t *v, int supplied = 1) {
    std::wcscpy(table_[i].value, v);
    table_[i].supplied = supplied;
  }

  FakeToolkit tk_;
  WorkingCopy table_{MakeWorkingCopy()};
  DlgControls rec_;
  WindowRef window_ = nullptr;
};

TEST_F(Binding, EachDialogBindsItsOwnColumn) {
  Open("hvlsetup");
  for (int i = 0; i < kAttrCount; ++i) {
    bool bound = i != ATTR_PASSWORD && i != ATTR_SERVEROPTIONS;
    EXPECT_EQ(table_[i].control != nullptr, bound) << i;
  }
  EXPECT_EQ(C(rec_.userNameCtl)->name, "CNTL_140");
  EXPECT_EQ(C(rec_.extraCtl)->name, "CNTL_139");
  EXPECT_EQ(rec_.passwordCtl, nullptr);

  WorkingCopy login{MakeWorkingCopy()};
  DlgControls lrec;
  WindowRef lw = nullptr;
  ASSERT_EQ(tk_.OpenWindow(ShippedWindows(), "hvllogin", "Dialog", &lw), noErr);
  BindControls(lw, kLoginControls, &lrec, login.get());
  for (int i = 0; i < kAttrCount; ++i) {
    bool bound = i != ATTR_DESCRIPTION && i != ATTR_NOLOGINBOX && i != ATTR_SERVEROPTIONS;
    EXPECT_EQ(login[i].control != nullptr, bound) << i;
  }
  EXPECT_EQ(C(lrec.dsnCtl)->name, "CNTL_140"); // same number, other field
  EXPECT_EQ(C(lrec.tabCtl)->name, "tabs_128");

  // Every control field is cleared, each by its name, whatever dialog bound
  // it; the window stays.
  ClearControls(&lrec);
  for (ControlRef DlgControls::*field :
       {&DlgControls::dsnCtl, &DlgControls::descriptionCtl, &DlgControls::serverTypeCtl,
        &DlgControls::protocolCtl, &DlgControls::hostCtl, &DlgControls::portCtl,
        &DlgControls::databaseCtl, &DlgControls::userNameCtl, &DlgControls::databaseLabel,
        &DlgControls::extraCtl, &DlgControls::optionsLabel, &DlgControls::optionsCtl,
        &DlgControls::readOnlyCtl, &DlgControls::noLoginBoxCtl, &DlgControls::deferLongFetchCtl,
        &DlgControls::fetchBufferSizeCtl, &DlgControls::passwordCtl, &DlgControls::tabCtl})
    EXPECT_EQ(lrec.*field, nullptr);
  EXPECT_EQ(lrec.window, lw);
  EXPECT_EQ(lrec.attrTable, login.get());
  ClearControls(nullptr);
}

TEST_F(Binding, LoadShowsValuesByKind) {
  Open("hvllogin");
  Set(ATTR_DSN, L"sales");
  Set(ATTR_HOST, L""); // empties the field
  C(rec_.hostCtl)->text = u"was here";
  Set(ATTR_PASSWORD, L"s3cret");
  Set(ATTR_PROTOCOL, L"SPX/IPX");    // no such item: shown as an item of its own
  Set(ATTR_USERNAME, L"\U0001F600"); // beyond U+FFFF: its surrogate pair
  struct {
    const wchar_t *value;
    int checked;
  } yesno[] = {
      {L"Yes", 1}, {L"Y", 1},  {L"Yikes", 1}, // a capital Y is enough
      {L"yes", 0}, {L"No", 0}, {L"", 0},      {L"1", 0}, {L" Yes", 0},
  };
  for (const auto &c : yesno) {
    Set(ATTR_READONLY, c.value);
    LoadOptions(&rec_);
    EXPECT_EQ(C(rec_.readOnlyCtl)->value, c.checked)
        << U8(PlatformString(c.value, c.value + std::wcslen(c.value)));
  }
  EXPECT_EQ(C(rec_.dsnCtl)->text, u"sales");
  EXPECT_EQ(C(rec_.hostCtl)->text, u"");
  EXPECT_EQ(C(rec_.passwordCtl)->text, u"s3cret"); // through the password tag
  EXPECT_EQ(C(rec_.userNameCtl)->text, u"\U0001F600");
  EXPECT_EQ(C(rec_.protocolCtl)->value, 5);
  EXPECT_EQ(C(rec_.protocolCtl)->items,
            (std::vector<PlatformString>{u"TCP/IP", u"Named pipes", u"Shared memory", u"IPX/SPX",
                                         u"SPX/IPX"}));

  LoadOptions(nullptr); // nothing to do, nothing breaks
  DlgControls empty;
  LoadOptions(&empty);
}

// What a field holds is stored whole, also beyond the entry's maxLen: the
// front end keeps typing within the field's bound, and a field may hold a
// longer stored value whole. Before, it was cut to maxLen with a success (a
// 200-character host that the user shortened by one became 81 characters).
TEST_F(Binding, CommitReadsBackWholeAndNeverUnsupplies) {
  Open("hvlsetup");
  LoadOptions(&rec_);
  tk_.Type(C(rec_.dsnCtl), PlatformString(40, u'x')); // 40 held, 40 kept
  tk_.Type(C(rec_.descriptionCtl), u"");              // emptied, was supplied
  Set(ATTR_DESCRIPTION, L"old", 1);
  tk_.Type(C(rec_.hostCtl), u""); // empty and never supplied
  Set(ATTR_HOST, L"", 0);
  Set(ATTR_PASSWORD, L"kept", 0); // not bound here
  Set(ATTR_SERVEROPTIONS, L"so", 1);
  C(rec_.readOnlyCtl)->value = 0;
  C(rec_.noLoginBoxCtl)->value = 7; // any non-zero value is a check
  Set(ATTR_SERVERTYPE, L"before");
  C(rec_.serverTypeCtl)->items = {u"DB2", u"Odbc"};
  C(rec_.serverTypeCtl)->value = 2;
  CommitOptions(&rec_);

  EXPECT_EQ(std::wstring(table_[ATTR_DSN].value), std::wstring(40, L'x'));
  EXPECT_EQ(table_[ATTR_DSN].supplied, 1);
  EXPECT_EQ(std::wstring(table_[ATTR_DESCRIPTION].value), L"");
  EXPECT_EQ(table_[ATTR_DESCRIPTION].supplied, 1);
  EXPECT_EQ(table_[ATTR_HOST].supplied, 0);
  EXPECT_EQ(std::wstring(table_[ATTR_READONLY].value), L"No");
  EXPECT_EQ(table_[ATTR_READONLY].supplied, 1); // yes/no is never empty
  EXPECT_EQ(std::wstring(table_[ATTR_NOLOGINBOX].value), L"Yes");
  EXPECT_EQ(std::wstring(table_[ATTR_SERVERTYPE].value), L"Odbc");
  EXPECT_EQ(std::wstring(table_[ATTR_PROTOCOL].value), L"TCP/IP"); // the definition's choice
  EXPECT_EQ(std::wstring(table_[ATTR_PASSWORD].value), L"kept");
  EXPECT_EQ(table_[ATTR_PASSWORD].supplied, 0);
  EXPECT_EQ(std::wstring(table_[ATTR_SERVEROPTIONS].value), L"so");
}

TEST_F(Binding, CommitKeepsWhatCannotBeReadAndPassesOverMissingControls) {
  ASSERT_EQ(tk_.OpenWindow(HVL_DIALOG_FIXTURES, "sparse", "Dialog", &window_), noErr);
  BindControls(window_, kSetupControls, &rec_, table_.get());
  EXPECT_EQ(rec_.descriptionCtl, nullptr);
  EXPECT_EQ(table_[ATTR_DESCRIPTION].control, nullptr);
  Set(ATTR_DSN, L"name", 0);
  Set(ATTR_SERVERTYPE, L"DB2", 0);
  Set(ATTR_DESCRIPTION, L"untouched", 0);
  CommitOptions(&rec_);
  EXPECT_EQ(std::wstring(table_[ATTR_DSN].value), L"name");
  EXPECT_EQ(table_[ATTR_DSN].supplied, 1); // the value stayed, and is not empty
  EXPECT_EQ(std::wstring(table_[ATTR_SERVERTYPE].value), L"DB2");
  EXPECT_EQ(table_[ATTR_DESCRIPTION].supplied, 0);
  // The options entry bound to a control without text: the value stays.
  Set(ATTR_OPTIONS, L"opt", 0);
  CommitOptions(&rec_);
  EXPECT_EQ(std::wstring(table_[ATTR_OPTIONS].value), L"opt");
}

TEST_F(Binding, LoginReadsThePasswordThroughItsOwnTag) {
  Open("hvllogin");
  tk_.Type(C(rec_.passwordCtl), u"typed");
  tk_.Type(C(rec_.dsnCtl), u"");
  Set(ATTR_DESCRIPTION, L"desc", 1);
  CommitOptions(&rec_);
  EXPECT_EQ(std::wstring(table_[ATTR_PASSWORD].value), L"typed");
  EXPECT_EQ(std::wstring(table_[ATTR_DSN].value), L"");
  EXPECT_EQ(std::wstring(table_[ATTR_DESCRIPTION].value), L"desc");
}

// A control that reads back what it was shown keeps its entry's value byte
// for byte, whatever the control could show of it; a changed control gives
// the value, and the entry is marked changed. Before, OK alone turned a
// lowercase "yes" into "No", an unknown protocol or server type into the
// pop-up's choice, and a long host into its first 81 characters.
TEST_F(Binding, AnUnchangedControlKeepsTheValueItCouldNotShow) {
  using Act = std::function<void(FakeToolkit &, DlgControls &)>;
  const Act nothing = [](FakeToolkit &, DlgControls &) {};
  const Act checkReadOnly = [](FakeToolkit &tk, DlgControls &r) {
    tk.Widget(r.readOnlyCtl)->value = 1;
  };
  const Act chooseSecondProtocol = [](FakeToolkit &tk, DlgControls &r) {
    tk.Widget(r.protocolCtl)->value = 2;
  };
  const Act chooseFirstProtocol = [](FakeToolkit &tk, DlgControls &r) {
    tk.Widget(r.protocolCtl)->value = 1;
  };
  const Act typeHost = [](FakeToolkit &tk, DlgControls &r) {
    tk.Type(tk.Widget(r.hostCtl), u"db2");
  };
  const std::wstring longHost(200, L'h');
  struct Row {
    const char *what;
    int entry;
    std::wstring stored;
    Act user;
    std::wstring after;
    int changed = 0;
    std::int32_t shownState = -1; // the control's value once shown; -1: not checked
  } const rows[] = {
      {.what = "lowercase yes",
       .entry = ATTR_READONLY,
       .stored = L"yes",
       .user = nothing,
       .after = L"yes",
       .shownState = 0},
      {.what = "capital Y",
       .entry = ATTR_NOLOGINBOX,
       .stored = L"Y",
       .user = nothing,
       .after = L"Y",
       .shownState = 1},
      {.what = "lowercase yes, checked",
       .entry = ATTR_READONLY,
       .stored = L"yes",
       .user = checkReadOnly,
       .after = L"Yes",
       .changed = 1},
      {.what = "no value: the box's",
       .entry = ATTR_DEFERLONGFETCH,
       .stored = L"",
       .user = nothing,
       .after = L"No"},
      {.what = "unknown protocol, shown as an item of its own",
       .entry = ATTR_PROTOCOL,
       .stored = L"SPX/IPX",
       .user = nothing,
       .after = L"SPX/IPX",
       .shownState = 5},
      {.what = "unknown protocol, the first item chosen",
       .entry = ATTR_PROTOCOL,
       .stored = L"SPX/IPX",
       .user = chooseFirstProtocol,
       .after = L"TCP/IP",
       .changed = 1},
      {.what = "a protocol item, other case",
       .entry = ATTR_PROTOCOL,
       .stored = L"tcp/ip",
       .user = nothing,
       .after = L"tcp/ip",
       .shownState = 1},
      {.what = "unknown protocol, another item chosen",
       .entry = ATTR_PROTOCOL,
       .stored = L"SPX/IPX",
       .user = chooseSecondProtocol,
       .after = L"Named pipes",
       .changed = 1},
      {.what = "no protocol: the pop-up's",
       .entry = ATTR_PROTOCOL,
       .stored = L"",
       .user = nothing,
       .after = L"TCP/IP"},
      {.what = "unknown server type",
       .entry = ATTR_SERVERTYPE,
       .stored = L"MariaDB 10",
       .user = nothing,
       .after = L"MariaDB 10"},
      {.what = "host over its field's bound",
       .entry = ATTR_HOST,
       .stored = longHost,
       .user = nothing,
       .after = longHost},
      {.what = "host over its bound, edited",
       .entry = ATTR_HOST,
       .stored = longHost,
       .user = typeHost,
       .after = L"db2",
       .changed = 1},
      {.what = "beyond U+FFFF",
       .entry = ATTR_DESCRIPTION,
       .stored = L"db \U0001F600",
       .user = nothing,
       .after = L"db \U0001F600"},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.what);
    FakeToolkit tk;
    WindowRef window = nullptr;
    ASSERT_EQ(tk.OpenWindow(ShippedWindows(), "hvlsetup", "Dialog", &window), noErr);
    WorkingCopy table{MakeWorkingCopy()};
    DlgControls rec;
    BindControls(window, kSetupControls, &rec, table.get());
    tk.Widget(rec.hostCtl)->maxLength = 81; // as the window's field
    tk.Widget(rec.serverTypeCtl)->items = {u"DB2", u"Odbc"};
    tk.Widget(rec.serverTypeCtl)->value = 1;
    std::wcscpy(table[row.entry].value, row.stored.c_str());
    table[row.entry].supplied = row.stored.empty() ? 0 : 1;
    LoadOptions(&rec);
    if (row.shownState >= 0) {
      EXPECT_EQ(tk.Widget(table[row.entry].control)->value, row.shownState);
    }
    row.user(tk, rec);
    CommitOptions(&rec);
    EXPECT_EQ(std::wstring(table[row.entry].value), row.after);
    EXPECT_EQ(table[row.entry].changed, row.changed);
    EXPECT_EQ(table[row.entry].supplied, 1);
  }
}

// An OK that the dialog refuses (no name, or a taken one) has committed the
// controls already; a control put back as it was shown then gives back the
// value it could not show, not what the first commit took from it.
TEST_F(Binding, AControlPutBackKeepsTheValueAgain) {
  Open("hvlsetup");
  Set(ATTR_READONLY, L"yes");
  Set(ATTR_PROTOCOL, L"SPX/IPX");
  LoadOptions(&rec_);
  C(rec_.readOnlyCtl)->value = 1;
  C(rec_.protocolCtl)->value = 2;
  CommitOptions(&rec_);
  EXPECT_EQ(std::wstring(table_[ATTR_READONLY].value), L"Yes");
  EXPECT_EQ(std::wstring(table_[ATTR_PROTOCOL].value), L"Named pipes");
  C(rec_.readOnlyCtl)->value = 0;
  C(rec_.protocolCtl)->value = 5; // its own item, as shown
  CommitOptions(&rec_);
  EXPECT_EQ(std::wstring(table_[ATTR_READONLY].value), L"yes");
  EXPECT_EQ(std::wstring(table_[ATTR_PROTOCOL].value), L"SPX/IPX");
  EXPECT_EQ(table_[ATTR_READONLY].changed, 0);
}

} // namespace
} // namespace hvl::test