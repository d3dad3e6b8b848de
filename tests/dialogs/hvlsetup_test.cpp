// The setup dialog against the in-memory toolkit: what the user does, what
// the working copy holds afterwards, and the dialog's failure paths.
#include <cstdio>
#include <cwchar>
#include <string>

#include <gtest/gtest.h>

#include "model/attrs.h"
#include "dialogs/hvlsetup.h"
#include "support/fake_toolkit.h"
#include "support/temp_env.h"
#include "toolkit/platform.h"
#include "dialogs/controls.h"
#include "dialogs/login_controls.h"

namespace hvl::test {
namespace {

const HWND kParent = reinterpret_cast<HWND>(1);

class SetupDialog : public ::testing::Test {
protected:
  // Points the bundle directory at the build's bundle so that About can load its resource file;
  // TearDown empties it again so that no later test inherits it.
  void SetUp() override {
    SetBundleDirectory(HVL_BUNDLE_DIR);
    // DSN and host start out supplied, so each test can see whether OK replaced them or Cancel
    // kept them.
    std::wcscpy(table_[ATTR_DSN].value, L"sales");
    table_[ATTR_DSN].supplied = 1;
    std::wcscpy(table_[ATTR_HOST].value, L"db");
    table_[ATTR_HOST].supplied = 1;
  }
  void TearDown() override { SetBundleDirectory(""); }

  // Every run goes through the same non-null parent, driver name and seeded table; only
  // NoParentShowsNothing calls create_hvlsetup itself, with a null parent and a last argument of
  // 1.
  std::int32_t Run() { return create_hvlsetup(kParent, table_[0].value, L"drv", table_.get(), 0); }

  TempEnv env_;
  FakeToolkit fake_;
  WorkingCopy table_{MakeWorkingCopy()};
};

TEST_F(SetupDialog, NoParentShowsNothing) {
  // With no parent the call returns 1 at once: no window opens and the seeded values stay.
  EXPECT_EQ(create_hvlsetup(nullptr, table_[0].value, L"drv", table_.get(), 1), 1);
  EXPECT_EQ(fake_.opened, 0);
  EXPECT_STREQ(table_[ATTR_DSN].value, L"sales");
  EXPECT_STREQ(table_[ATTR_HOST].value, L"db");
}

TEST_F(SetupDialog, OkReadsTheControlsAndCloses) {
  // Script runs one step per wait of the dialog's loop, in order; a script that runs out closes
  // the window, which sets exhausted.
  fake_.Script({[](FakeToolkit &t) {
    // The ids as these tests use them: 131 name, 132 description, 135 host, 143 read-only check,
    // 128 OK, 129 Cancel, 130 About.
    EXPECT_EQ(U8(t.Get(131)->text), "sales");
    EXPECT_EQ(U8(t.Get(135)->text), "db");
    t.Type(t.Get(135), u"other-host");
    // Checking 143 makes OK store "Yes" for read-only and mark it supplied.
    t.Toggle(t.Get(143));
    t.Click(t.Get(128));
  }});
  EXPECT_EQ(Run(), 1);
  EXPECT_STREQ(table_[ATTR_HOST].value, L"other-host");
  EXPECT_STREQ(table_[ATTR_READONLY].value, L"Yes");
  EXPECT_EQ(table_[ATTR_READONLY].supplied, 1);
  // The first server type of the default list was chosen: nothing was stored.
  EXPECT_STREQ(table_[ATTR_SERVERTYPE].value, L"DB2");
  // The OK click ended the loop before the script ran out.
  EXPECT_FALSE(fake_.exhausted);
  // One dispose, and afterwards no entry of the table still points at a control.
  EXPECT_EQ(fake_.disposed, 1);
  for (int i = 0; i < kAttrCount; ++i)
    EXPECT_EQ(table_[i].control, nullptr) << i;
}

TEST_F(SetupDialog, OkWithEmptyNameStaysOpenThenCancel) {
  fake_.Script({
      [](FakeToolkit &t) {
        t.Type(t.Get(131), u"");
        t.Type(t.Get(132), u"typed before the refused OK");
        t.Click(t.Get(128));
      },
      [](FakeToolkit &t) {
        // ASSERT stops this step if the refused OK closed the window.
        ASSERT_NE(t.Current(), nullptr) << "OK with an empty name closed the dialog";
        t.Type(t.Get(135), u"typed after");
        t.Click(t.Get(129));
      },
  });
  EXPECT_EQ(Run(), 0);
  // The empty name is refused without an alert.
  EXPECT_TRUE(fake_.alerts.empty());
  // The refused OK committed the controls; Cancel reads nothing.
  EXPECT_STREQ(table_[ATTR_DSN].value, L"");
  EXPECT_STREQ(table_[ATTR_DESCRIPTION].value, L"typed before the refused OK");
  EXPECT_STREQ(table_[ATTR_HOST].value, L"db");
}

TEST_F(SetupDialog, CancelKeepsTheWorkingCopy) {
  fake_.Script({[](FakeToolkit &t) {
    t.Type(t.Get(135), u"changed");
    t.Click(t.Get(129));
  }});
  EXPECT_EQ(Run(), 0);
  EXPECT_STREQ(table_[ATTR_HOST].value, L"db");
  EXPECT_EQ(fake_.disposed, 1);
}

TEST_F(SetupDialog, WindowClosedByTheUserCountsAsCancel) {
  fake_.Script({}); // the first wait closes the window as the window manager would
  EXPECT_EQ(Run(), 0);
  EXPECT_TRUE(fake_.exhausted);
}

TEST_F(SetupDialog, AboutShowsAlert1001OfTheBundlesResourceFile) {
  fake_.Script({
      [](FakeToolkit &t) { t.Click(t.Get(130)); },
      [](FakeToolkit &t) { t.Click(t.Get(130)); },
      [](FakeToolkit &t) { t.Click(t.Get(129)); },
  });
  EXPECT_EQ(Run(), 0);
  // Each of the two clicks shows alert 1001 again, loaded from the bundle's resource file.
  ASSERT_EQ(fake_.alerts.size(), 2u);
  for (const AlertDefinition &a : fake_.alerts) {
    EXPECT_EQ(a.id, 1001);
    EXPECT_NE(a.message.find("Halvern Generic ODBC Driver Setup"), std::string::npos);
    EXPECT_NE(a.informative.find("4.2"), std::string::npos);
  }
}

// Without its resource file the About button says so and shows nothing.
TEST_F(SetupDialog, AboutWithoutTheResourceFileShowsNothing) {
  // An empty bundle has no resource file; the handler, called directly with null arguments, still
  // returns noErr and reports the full path and kErrFileNotFound.
  SetBundleDirectory(env_.Dir() + "/Empty.bundle");
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(hvlsetup_about_clicked(nullptr, nullptr, nullptr), noErr);
  std::string said = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(said.find("Can't load the About box from " + env_.Dir() +
                      "/Empty.bundle/Contents/Resources/Halvern Generic ODBC Driver.rsrc. Err: " +
                      std::to_string(kErrFileNotFound)),
            std::string::npos)
      << said;
  EXPECT_TRUE(fake_.alerts.empty());
}

// The failure paths write their message to standard error and return 0.
TEST_F(SetupDialog, FailuresToOpen) {
  struct Case {
    const char *what;
    const char *prefs;      // preferences file text, or null for none
    const char *definition; // the window definition the toolkit knows
    std::string message;
  } cases[] = {
      {.what = "preference of the wrong type",
       .prefs = R"({"Provider": "DB2"})",
       .definition = "hvlsetup",
       .message = "Problem opening prefs file\n"},
      {.what = "no window definition",
       .prefs = nullptr,
       .definition = "other",
       .message = "Can't load Window. Err: " + std::to_string(kErrFileNotFound) + "\n"},
  };
  for (const Case &c : cases) {
    FakeToolkit local;
    // The second case makes the hvlsetup window definition unknown, so loading the window fails.
    if (std::string(c.definition) != "hvlsetup")
      local.Missing("hvlsetup");
    if (c.prefs != nullptr)
      TempEnv::Write(env_.Prefs(), c.prefs);
    // The failure repeats the same way on a second run: the wrong-typed preference is not repaired
    // in between.
    for (int attempt = 0; attempt < 2; ++attempt) {
      ::testing::internal::CaptureStderr();
      EXPECT_EQ(Run(), 0) << c.what;
      EXPECT_EQ(::testing::internal::GetCapturedStderr(), c.message) << c.what;
    }
    // Neither failure opens a window.
    EXPECT_EQ(local.opened, 0) << c.what;
    // Clears the preferences file so the next case starts without one.
    std::remove(env_.Prefs().c_str());
  }
}

} // namespace
} // namespace hvl::test
