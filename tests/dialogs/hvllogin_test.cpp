// The login dialog against the in-memory toolkit: its pages, what the user
// does, what the working copy holds afterwards, and its failure paths.
#include <algorithm>
#include <cstdio>
#include <cwchar>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "dialogs/hvllogin.h"
#include "support/fake_toolkit.h"
#include "support/temp_env.h"
#include "toolkit/platform.h"
#include "dialogs/controls.h"
#include "dialogs/login_controls.h"

namespace hvl::test {
namespace {

const HWND kParent = reinterpret_cast<HWND>(1);

class LoginDialog : public ::testing::Test {
protected:
  // Each test starts from a data source "sales" whose user name is given and whose password is
  // empty. The focus therefore begins in the password field. Description and NoLoginBox hold
  // values the dialog never shows, so later tests can check that they pass through untouched.
  void SetUp() override {
    SetBundleDirectory(HVL_BUNDLE_DIR);
    Set(ATTR_DSN, L"sales");
    Set(ATTR_DESCRIPTION, L"not shown");
    Set(ATTR_HOST, L"db");
    Set(ATTR_USERNAME, L"scott");
    Set(ATTR_NOLOGINBOX, L"No");
    Set(ATTR_READONLY, L"Yes");
    Set(ATTR_DEFERLONGFETCH, L"No");
  }
  // Clears the bundle directory so that no later test inherits the one set here.
  void TearDown() override { SetBundleDirectory(""); }

  // The supplied flag follows the value: 1 for any non-empty text, 0 for an empty one. The text
  // must fit the entry's value array, because wcscpy copies without a bound.
  void Set(int i, const wchar_t *v) {
    std::wcscpy(table_[i].value, v);
    table_[i].supplied = v[0] != 0 ? 1 : 0;
  }
  // Passes the first entry's value as the name and the whole working copy. The tests below expect
  // 1 after OK, and 0 after cancel or a failure to open.
  std::int32_t Run() { return create_hvllogin(kParent, table_[0].value, nullptr, table_.get()); }

  // Which of the three panes are shown, as "110".
  static std::string Panes(FakeToolkit &t) {
    // Reads the visible flag of each pane in page order, so "010" means only the second pane is
    // shown.
    std::string s;
    for (std::int32_t pane : {kLoginPage1, kLoginPage2, kLoginPage3})
      s += t.Get(pane, kSigTabs)->visible ? '1' : '0';
    return s;
  }
  // Gives "none" when no window is current or nothing has the focus; otherwise it gives the
  // control's name, such as "CNTL_142".
  static std::string Focus(FakeToolkit &t) {
    FakeWindow *w = t.Current();
    return w != nullptr && w->focus != nullptr ? w->focus->Name() : "none";
  }

  // Gives the test its own environment, whose Prefs() path FailuresToOpen writes to and then
  // removes.
  TempEnv env_;
  FakeToolkit fake_;
  WorkingCopy table_{MakeWorkingCopy()};
};

// Without a parent the call returns 1 at once: no window is opened and the working copy keeps its
// host.
TEST_F(LoginDialog, NoParentShowsNothing) {
  EXPECT_EQ(create_hvllogin(nullptr, table_[0].value, nullptr, table_.get()), 1);
  EXPECT_EQ(fake_.opened, 0);
  EXPECT_STREQ(table_[ATTR_HOST].value, L"db");
}

TEST_F(LoginDialog, FocusStartsInTheFirstMissingLoginPart) {
  struct {
    const wchar_t *user, *password;
    const char *focus;
  } const cases[] = {
      {L"", L"", "CNTL_141"},           // nothing: the user name first
      {L"", L"tiger", "CNTL_141"},      // only the user name missing
      {L"scott", L"", "CNTL_142"},      // only the password missing: type it, press Enter
      {L"scott", L"tiger", "CNTL_140"}, // both given: the first text field
  };
  // Each pass sets both login parts, then installs a fresh one-step script whose cancel click ends
  // that run.
  for (const auto &c : cases) {
    Set(ATTR_USERNAME, c.user);
    Set(ATTR_PASSWORD, c.password);
    std::string seen;
    fake_.Script({[&](FakeToolkit &t) {
      seen = Focus(t);
      t.Click(t.Get(kLoginCancel));
    }});
    EXPECT_EQ(Run(), 0);
    EXPECT_EQ(seen, c.focus) << "case " << (&c - cases);
  }
}

TEST_F(LoginDialog, OpensOnPageOneWithTheValuesShown) {
  // A definition saved on another page still opens on the first.
  fake_.Adjust("hvllogin", [](FakeWindow &w) { w.Find(kLoginTabs, kSigTabs)->value = 2; });
  fake_.Script({[](FakeToolkit &t) {
                  EXPECT_EQ(t.Get(kLoginTabs, kSigTabs)->value, 1);
                  EXPECT_EQ(Panes(t), "100");
                  EXPECT_EQ(Focus(t), "CNTL_142"); // the password, the one login part missing
                  EXPECT_EQ(U8(t.Get(140)->text), "sales");
                  EXPECT_EQ(U8(t.Get(141)->text), "scott");
                  EXPECT_EQ(U8(t.Get(155)->text), "db");
                  EXPECT_EQ(t.Get(159)->value, 1);
                  EXPECT_EQ(t.Get(158)->value, 0);
                  EXPECT_EQ(t.Get(150)->items.size(), 63u); // the server type list
                  // The click on tab 3 is made before cancel so that the second Run can show that
                  // the page chosen here is not carried over.
                  t.ClickTab(t.Get(kLoginTabs, kSigTabs), 3);
                },
                [](FakeToolkit &t) { t.Click(t.Get(kLoginCancel)); }});
  EXPECT_EQ(Run(), 0);
  // The handlers, in the order installed.
  std::vector<std::string> installs;
  // Only log lines beginning with "install" are kept, in the order the dialog installed its
  // handlers.
  for (const std::string &line : fake_.log)
    if (line.rfind("install", 0) == 0)
      installs.push_back(line);
  ASSERT_GE(installs.size(), 4u);
  EXPECT_EQ(std::vector<std::string>(installs.begin(), installs.begin() + 4),
            (std::vector<std::string>{"install hit CNTL_128", "install hit CNTL_129",
                                      "install change CNTL_150", "install hit tabs_128"}));

  // Nothing of the page survives: the next dialog opens on page 1 again.
  fake_.Script({[](FakeToolkit &t) {
    EXPECT_EQ(t.Get(kLoginTabs, kSigTabs)->value, 1);
    EXPECT_EQ(Panes(t), "100");
    t.Click(t.Get(kLoginCancel));
  }});
  EXPECT_EQ(Run(), 0);
}

TEST_F(LoginDialog, TabsSwitchPanesAndFocus) {
  fake_.Script({
      [](FakeToolkit &t) {
        // Another tab: only its pane, the focus into its first field.
        t.ClickTab(t.Get(kLoginTabs, kSigTabs), 2);
      },
      [](FakeToolkit &t) {
        EXPECT_EQ(Panes(t), "010");
        EXPECT_EQ(Focus(t), "CNTL_155");
        // Move the focus on by hand; a click on the tab shown keeps it.
        t.Current()->focus = t.Get(157);
        t.log.clear();
        t.ClickTab(t.Get(kLoginTabs, kSigTabs), 2);
      },
      [](FakeToolkit &t) {
        EXPECT_EQ(Panes(t), "010");
        EXPECT_EQ(Focus(t), "CNTL_157");
        // The panes were still redrawn.
        EXPECT_NE(std::find(t.log.begin(), t.log.end(), "vis tabs_130 1"), t.log.end());
        EXPECT_NE(std::find(t.log.begin(), t.log.end(), "draw tabs_128"), t.log.end());
        t.ClickTab(t.Get(kLoginTabs, kSigTabs), 3);
      },
      [](FakeToolkit &t) {
        EXPECT_EQ(Panes(t), "001");
        EXPECT_EQ(Focus(t), "CNTL_160");
        t.ClickTab(t.Get(kLoginTabs, kSigTabs), 1);
      },
      [](FakeToolkit &t) {
        EXPECT_EQ(Panes(t), "100");
        EXPECT_EQ(Focus(t), "CNTL_140");
        t.Click(t.Get(kLoginCancel));
      },
  });
  EXPECT_EQ(Run(), 0);
  // False here means the cancel click closed the dialog while the script still held steps, not
  // that the script ran out.
  EXPECT_FALSE(fake_.exhausted);
}

// DisplayTabControl is called directly on an opened window. For page 0, 4 or -1 every pane is
// hidden. In each case the log still ends with the redraw of the tab control.
TEST_F(LoginDialog, PageOutsideOneToThreeHidesEveryPane) {
  WindowRef w = nullptr;
  ASSERT_EQ(fake_.OpenWindow(ShippedWindows(), "hvllogin", "Dialog", &w), noErr);
  ControlRef tabs = nullptr;
  ASSERT_EQ(fake_.GetControlByID(w, {kSigTabs, kLoginTabs}, &tabs), noErr);
  struct Case {
    std::int32_t page;
    const char *shown;
  } cases[] = {{2, "010"}, {0, "000"}, {4, "000"}, {-1, "000"}, {1, "100"}, {3, "001"}};
  for (const Case &c : cases) {
    fake_.log.clear();
    DisplayTabControl(c.page, tabs, w, kLoginPanes);
    EXPECT_EQ(Panes(fake_), c.shown) << c.page;
    EXPECT_EQ(fake_.log.back(), "draw tabs_128") << c.page;
  }
  fake_.DisposeWindow(w);
}

// The values and supplied flags are saved before the dialog opens. After cancel, each entry must
// match its saved state and hold no control, and the window is disposed exactly once.
TEST_F(LoginDialog, CancelAfterEditingKeepsTheWorkingCopy) {
  std::vector<std::wstring> before;
  for (int i = 0; i < kAttrCount; ++i)
    before.emplace_back(table_[i].value);
  std::vector<std::int32_t> suppliedBefore;
  for (int i = 0; i < kAttrCount; ++i)
    suppliedBefore.push_back(table_[i].supplied);
  fake_.Script({[](FakeToolkit &t) {
    t.Type(t.Get(140), u"");
    t.Type(t.Get(142), u"typed");
    t.Type(t.Get(155), u"elsewhere");
    t.Toggle(t.Get(159));
    t.Choose(t.Get(150), 15);
    t.Click(t.Get(kLoginCancel));
  }});
  EXPECT_EQ(Run(), 0);
  for (int i = 0; i < kAttrCount; ++i) {
    EXPECT_EQ(std::wstring(table_[i].value), before[static_cast<std::size_t>(i)]) << i;
    EXPECT_EQ(table_[i].supplied, suppliedBefore[static_cast<std::size_t>(i)]) << i;
    EXPECT_EQ(table_[i].control, nullptr) << i;
  }
  EXPECT_EQ(fake_.disposed, 1);
}

// OK copies every shown field back, including an emptied data source name. That name keeps its
// supplied flag of 1, because a flag is never cleared here.
TEST_F(LoginDialog, OkTakesEverythingEvenAnEmptyName) {
  fake_.Script({[](FakeToolkit &t) {
    t.Type(t.Get(140), u"");
    t.Type(t.Get(142), u"s\u00E9cret");
    t.Type(t.Get(160), u"1234567"); // more than its 6 characters: what the field holds
    t.Toggle(t.Get(159));
    // Item 2 of control 156 is the one that stores "Named pipes" as the protocol.
    t.Choose(t.Get(156), 2);
    t.Click(t.Get(kLoginOk));
  }});
  EXPECT_EQ(Run(), 1);
  EXPECT_STREQ(table_[ATTR_DSN].value, L"");
  EXPECT_EQ(table_[ATTR_DSN].supplied, 1); // it was, and stays so
  EXPECT_STREQ(table_[ATTR_PASSWORD].value, L"s\u00E9cret");
  EXPECT_EQ(table_[ATTR_PASSWORD].supplied, 1);
  EXPECT_STREQ(table_[ATTR_FETCHBUFFERSIZE].value, L"1234567");
  // Read-only was stored as "Yes"; toggling its box once before OK gives "No".
  EXPECT_STREQ(table_[ATTR_READONLY].value, L"No");
  EXPECT_STREQ(table_[ATTR_DEFERLONGFETCH].value, L"No");
  EXPECT_STREQ(table_[ATTR_PROTOCOL].value, L"Named pipes");
  EXPECT_STREQ(table_[ATTR_SERVERTYPE].value, L"DB2");
  // What the dialog does not show passes through.
  EXPECT_STREQ(table_[ATTR_DESCRIPTION].value, L"not shown");
  EXPECT_STREQ(table_[ATTR_NOLOGINBOX].value, L"No");
  for (int i = 0; i < kAttrCount; ++i)
    EXPECT_EQ(table_[i].control, nullptr) << i;
}

// The box is checked only when the stored value begins with a capital Y. After an OK with the box
// untouched, the stored text is kept as it was, for example "yes" stays "yes".
TEST_F(LoginDialog, ReadOnlyBoxFollowsACapitalY) {
  struct Case {
    const wchar_t *stored;
    std::int32_t checked;
    const wchar_t *afterOk;
  } cases[] = {// The box shows a capital Y as yes; OK alone keeps the stored value.
               {L"Yes", 1, L"Yes"},
               {L"yes", 0, L"yes"},
               {L"No", 0, L"No"},
               {L"Y", 1, L"Y"}};
  for (const Case &c : cases) {
    Set(ATTR_READONLY, c.stored);
    std::int32_t seen = -1;
    fake_.Script({[&seen](FakeToolkit &t) {
      seen = t.Get(159)->value;
      t.Click(t.Get(kLoginOk));
    }});
    EXPECT_EQ(Run(), 1);
    EXPECT_EQ(seen, c.checked) << static_cast<const void *>(c.stored);
    EXPECT_STREQ(table_[ATTR_READONLY].value, c.afterOk);
  }
}

// With an empty script the toolkit has no steps to play, so the window ends without OK and the
// call returns 0, as a cancel does.
TEST_F(LoginDialog, WindowClosedByTheUserCountsAsCancel) {
  fake_.Script({});
  EXPECT_EQ(Run(), 0);
  EXPECT_TRUE(fake_.exhausted);
}

// Each handler, given no record, returns noErr and touches nothing.
TEST_F(LoginDialog, HandlersWithoutRecordDoNothing) {
  EXPECT_EQ(hvllogin_switch_page(nullptr, nullptr, nullptr), noErr);
  EXPECT_EQ(hvllogin_ok_clicked(nullptr, nullptr, nullptr), noErr);
  EXPECT_EQ(hvllogin_cancel_clicked(nullptr, nullptr, nullptr), noErr);
}

// The failure paths write their message to standard error and return 0.
TEST_F(LoginDialog, FailuresToOpen) {
  struct Case {
    const char *what;
    const char *prefs;      // preferences file text, or null for none
    const char *definition; // the window definition the toolkit knows
    std::string message;
  } cases[] = {
      {.what = "preference of the wrong type",
       .prefs = R"({"Provider": "DB2"})",
       .definition = "hvllogin",
       .message = "Problem opening prefs file\n"},
      {.what = "no window definition",
       .prefs = nullptr,
       .definition = "hvlsetup",
       .message = "Can't load Window. Err: " + std::to_string(kErrFileNotFound) + "\n"},
  };
  // Each case uses its own toolkit, whose opened count must stay 0 because the dialog never
  // reaches the point of showing a window.
  for (const Case &c : cases) {
    FakeToolkit local;
    if (std::string(c.definition) != "hvllogin")
      local.Missing("hvllogin");
    // The preference file maps "Provider" to a value of the wrong type, which gives the prefs
    // message.
    if (c.prefs != nullptr)
      TempEnv::Write(env_.Prefs(), c.prefs);
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(Run(), 0) << c.what;
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), c.message) << c.what;
    EXPECT_EQ(local.opened, 0) << c.what;
    // A failure to open must leave the working copy as it was.
    EXPECT_STREQ(table_[ATTR_HOST].value, L"db");
    // The preference file is removed so the next case starts without one.
    std::remove(env_.Prefs().c_str());
  }
}

} // namespace
} // namespace hvl::test
