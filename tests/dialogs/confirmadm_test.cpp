// The confirmation box against the in-memory toolkit: the answers, the title
// and message in both text forms, and the failure path.
#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "dialogs/confirmation_controls.h"
#include "support/fake_toolkit.h"
#include "dialogs/confirmadm.h"
#include "support/temp_env.h"
#include "toolkit/platform.h"

namespace hvl::test {
namespace {

const HWND kParent = reinterpret_cast<HWND>(1);
// The title that the shipped definition gives the window.
const PlatformString kConfirmDefinitionTitle = u"Confirm";

class ConfirmBox : public ::testing::Test {
protected:
  void SetUp() override { SetBundleDirectory(HVL_BUNDLE_DIR); }
  void TearDown() override { SetBundleDirectory(""); }

  // Answers with the button `id` at the first wait, after noting what the
  // window showed then.
  void AnswerWith(std::int32_t id) {
    fake_.Script({[this, id](FakeToolkit &t) {
      shownTitle_ = t.Current()->title;
      shownMessage_ = t.Get(kConfirmMessage)->text;
      t.Click(t.Get(id));
    }});
  }

  TempEnv env_;
  FakeToolkit fake_;
  PlatformString shownTitle_;
  PlatformString shownMessage_;
};

TEST_F(ConfirmBox, YesAndNoInBothFormsCloseTheWindow) {
  struct Case {
    const char *what;
    bool wide;
    std::int32_t button;
    int result;
  } const cases[] = {
      {.what = "narrow, Yes", .wide = false, .button = kConfirmYes, .result = 1},
      {.what = "narrow, No", .wide = false, .button = kConfirmNo, .result = 0},
      {.what = "wide, Yes", .wide = true, .button = kConfirmYes, .result = 1},
      {.what = "wide, No", .wide = true, .button = kConfirmNo, .result = 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    fake_.log.clear();
    fake_.disposed = 0;
    AnswerWith(c.button);
    int result = c.wide ? confirmboxw(kParent, L"Halvern Generic ODBC", L"Overwrite it?")
                        : confirmbox(kParent, "Halvern Generic ODBC", "Overwrite it?");
    EXPECT_EQ(result, c.result);
    EXPECT_FALSE(fake_.exhausted) << "the button did not end the box";
    EXPECT_EQ(fake_.Current(), nullptr);
    EXPECT_EQ(fake_.disposed, 1);
    // The same title and text in both forms; the text by the tag of its form.
    EXPECT_EQ(U8(shownTitle_), "Halvern Generic ODBC");
    EXPECT_EQ(U8(shownMessage_), "Overwrite it?");
    std::vector<std::string> expected = {
        "open confirmation",
        "install hit CNTL_3000",
        "install hit CNTL_3001",
        std::string(c.wide ? "text" : "bytes") + " CNTL_3002 Overwrite it?",
        "draw CNTL_3002",
        "show window",
        "dispose",
    };
    EXPECT_EQ(fake_.log, expected);
  }
}

TEST_F(ConfirmBox, ClosingTheWindowAnswersNo) {
  // No step: the first wait closes the window as the window manager would.
  fake_.Script({});
  EXPECT_EQ(confirmbox(kParent, "d", "Overwrite it?"), 0);
  EXPECT_TRUE(fake_.exhausted);
  EXPECT_EQ(fake_.Current(), nullptr);
  EXPECT_EQ(fake_.disposed, 1);
}

TEST_F(ConfirmBox, TitlesThatAreNotSetKeepTheDefinitions) {
  struct Case {
    const char *what;
    std::function<int()> run;
  } const cases[] = {
      {"null narrow title", [] { return confirmbox(kParent, nullptr, "Overwrite it?"); }},
      {"null wide title", [] { return confirmboxw(kParent, nullptr, L"Overwrite it?"); }},
      // Taken as US-ASCII, which it is not: no string, and the box goes on.
      {"narrow title beyond ASCII",
       [] { return confirmbox(kParent, "K\xC3\xB6ln ODBC", "Overwrite it?"); }},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    AnswerWith(kConfirmYes);
    EXPECT_EQ(c.run(), 1);
    EXPECT_EQ(shownTitle_, kConfirmDefinitionTitle);
    EXPECT_EQ(U8(shownMessage_), "Overwrite it?");
  }
  // A wide title beyond ASCII is shown as it is.
  AnswerWith(kConfirmNo);
  EXPECT_EQ(confirmboxw(kParent, L"K\u00f6ln ODBC", L"Overwrite it?"), 0);
  EXPECT_EQ(U8(shownTitle_), "K\xC3\xB6ln ODBC");
}

TEST_F(ConfirmBox, NarrowMessageBytesGoAsTheyAre) {
  AnswerWith(kConfirmNo);
  EXPECT_EQ(confirmbox(kParent, "d", "\xC3\xA9t\xC3\xA9 ?"), 0);
  EXPECT_NE(std::find(fake_.log.begin(), fake_.log.end(), "bytes CNTL_3002 \xC3\xA9t\xC3\xA9 ?"),
            fake_.log.end());
}

TEST_F(ConfirmBox, MissingDefinitionAnswersNoAndSaysWhy) {
  FakeToolkit bare;
  bare.Missing(kConfirmDefinition);
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(confirmbox(kParent, "d", "Overwrite it?"), 0);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "Can't load Window. Err: " + std::to_string(kErrFileNotFound) + "\n");
  EXPECT_EQ(bare.opened, 0);
  EXPECT_TRUE(bare.log.empty()) << "a control was touched";
}

TEST_F(ConfirmBox, HandlersWithoutTheirRecordDoNothing) {
  EXPECT_EQ(confirmadm_yes_clicked(nullptr, nullptr, nullptr), noErr);
  EXPECT_EQ(confirmadm_no_clicked(nullptr, nullptr, nullptr), noErr);
  EXPECT_EQ(fake_.disposed, 0);
}

} // namespace
} // namespace hvl::test
