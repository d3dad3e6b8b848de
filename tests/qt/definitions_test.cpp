// The bundle's window definitions against the dialogs' tables of controls,
// through the Qt front end offscreen: every control is there under its ID as
// the kind of widget its table says. And the confirmation box as the front
// end shows it: its message in both text forms, and closing it answers No.
// And the setup dialog's labels following the server type the user chooses.
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTextEdit>
#include <QTabBar>
#include <QTabWidget>
#include <QTimer>

#include <cwchar>
#include <span>

#include <gtest/gtest.h>

#include "dialogs/confirmadm.h"
#include "dialogs/confirmation_controls.h"
#include "dialogs/controls.h"
#include "dialogs/hvlsetup.h"
#include "support/temp_env.h"
#include "support/qt_app.h"
#include "toolkit/platform.h"

namespace hvl {
namespace {

// Returns the first top-level widget named "Dialog", cast to QDialog; null if there is none or if
// that widget is not a QDialog.
QDialog *OpenDialog() {
  for (QWidget *w : QApplication::topLevelWidgets())
    if (w->objectName() == "Dialog")
      return qobject_cast<QDialog *>(w);
  return nullptr;
}

// Edit and Password both need a QLineEdit and are told apart only by echo mode, so a password
// field listed as Edit fails. Tabs accepts a tab widget or a bare tab bar. Pane and Group accept
// any widget, so for them only presence under the ID is checked.
bool Fits(QWidget *w, ControlKind kind) {
  switch (kind) {
  case ControlKind::Button: return qobject_cast<QPushButton *>(w) != nullptr;
  case ControlKind::Edit:
    return qobject_cast<QLineEdit *>(w) != nullptr &&
           qobject_cast<QLineEdit *>(w)->echoMode() == QLineEdit::Normal;
  case ControlKind::Password:
    return qobject_cast<QLineEdit *>(w) != nullptr &&
           qobject_cast<QLineEdit *>(w)->echoMode() == QLineEdit::Password;
  case ControlKind::Popup: return qobject_cast<QComboBox *>(w) != nullptr;
  case ControlKind::Check: return qobject_cast<QCheckBox *>(w) != nullptr;
  case ControlKind::Label: return qobject_cast<QLabel *>(w) != nullptr;
  case ControlKind::Tabs:
    return qobject_cast<QTabWidget *>(w) != nullptr || qobject_cast<QTabBar *>(w) != nullptr;
  case ControlKind::Pane:
  case ControlKind::Group: return true;
  case ControlKind::TextBox:
    return qobject_cast<QPlainTextEdit *>(w) != nullptr || qobject_cast<QTextEdit *>(w) != nullptr;
  }
  // Reached only for a value outside the enumerators.
  return false;
}

class Definitions : public ::testing::Test {
protected:
  // Runs once for the suite: it creates the offscreen application before any window opens and
  // points bundle lookup at the build tree's bundle, so GetBundleWithIdentifier can find it.
  static void SetUpTestSuite() {
    test::OffscreenApplication("qt_definitions_test", test::Platform::AsSetElseOffscreen);
    SetBundleDirectory(HVL_BUNDLE_DIR);
  }
};

TEST_F(Definitions, EveryTableControlIsInItsDefinition) {
  struct Definition {
    const char *name;
    std::span<const ControlSpec> controls;
  } const definitions[] = {
      {"hvlsetup", kSetupControls},
      {kConfirmDefinition, kConfirmControls},
  };
  Toolkit &tk = ActiveToolkit();
  const Bundle *bundle = GetBundleWithIdentifier(kBundleIdentifier);
  ASSERT_NE(bundle, nullptr);
  for (const Definition &d : definitions) {
    SCOPED_TRACE(d.name);
    WindowRef window = nullptr;
    // Each definition is opened by name as the window "Dialog", the object name OpenDialog looks
    // for.
    ASSERT_EQ(tk.OpenWindow(bundle->resources, d.name, "Dialog", &window), noErr);
    QDialog *dialog = OpenDialog();
    ASSERT_NE(dialog, nullptr);
    for (const ControlSpec &c : d.controls) {
      SCOPED_TRACE(c.id.id);
      ControlRef ref = nullptr;
      // Both lookups must succeed: the toolkit's by ID, and Qt's by the object name that
      // ControlName derives from the same ID.
      EXPECT_EQ(tk.GetControlByID(window, c.id, &ref), noErr);
      QWidget *w = dialog->findChild<QWidget *>(QString::fromStdString(ControlName(c.id)));
      ASSERT_NE(w, nullptr);
      EXPECT_TRUE(Fits(w, c.kind)) << w->metaObject()->className();
    }
    // Disposed before the next definition opens; otherwise OpenDialog could return the earlier
    // dialog.
    tk.DisposeWindow(window);
  }
}

// Runs `step` on the box once it is shown.
void WhenShown(std::function<void(QDialog *)> step) {
  // The confirm and setup calls return only after their window is answered, so the step must run
  // from inside their event loop. A 20 ms repeating timer polls until the dialog is visible, then
  // stops and schedules its own deletion before running the step, so the step runs once.
  auto *timer = new QTimer;
  QObject::connect(timer, &QTimer::timeout, [timer, step] {
    QDialog *d = OpenDialog();
    if (d == nullptr || !d->isVisible())
      return;
    timer->stop();
    timer->deleteLater();
    step(d);
  });
  timer->start(20);
}

TEST_F(Definitions, ConfirmationBoxInTheFrontEnd) {
  struct Case {
    const char *what;
    bool wide;
    const char *press; // a button, or null to close the window
    int result;
  } const cases[] = {
      {.what = "narrow, Yes", .wide = false, .press = "CNTL_3000", .result = 1},
      {.what = "wide, No", .wide = true, .press = "CNTL_3001", .result = 0},
      {.what = "closed by the window manager", .wide = false, .press = nullptr, .result = 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    QString shownTitle, shownText;
    // Filled by reference while the box is open, before the confirm call returns.
    WhenShown([&](QDialog *d) {
      shownTitle = d->windowTitle();
      if (auto *l = d->findChild<QLabel *>("CNTL_3002"))
        shownText = l->text();
      if (c.press != nullptr)
        d->findChild<QPushButton *>(c.press)->click();
      else
        d->close();
    });
    // The narrow call passes UTF-8 bytes and the wide call wide characters. Both must show the
    // same message, and the expected titles differ ("Koln" against "Köln").
    int result = c.wide ? confirmboxw(reinterpret_cast<HWND>(1), L"K\u00f6ln", L"Sure \u00e9?")
                        : confirmbox(reinterpret_cast<HWND>(1), "Koln", "Sure \xC3\xA9?");
    EXPECT_EQ(result, c.result);
    EXPECT_EQ(shownTitle, c.wide ? QString::fromUtf8("K\xC3\xB6ln") : QString("Koln"));
    EXPECT_EQ(shownText, QString::fromUtf8("Sure \xC3\xA9?"));
    // Checked after each case: a box left open would be found by the next case's poll.
    EXPECT_EQ(OpenDialog(), nullptr) << "the box is still there";
  }
}

// The labels of the database and options fields follow the server type
// chosen in the pop-up, through its value-changed event.
TEST_F(Definitions, SetupDialogRelabelsOnTheChosenServerType) {
  test::TempEnv env;
  WorkingCopy table{MakeWorkingCopy()};
  std::wcscpy(table[ATTR_DSN].value, L"sales");
  table[ATTR_DSN].supplied = 1;
  QString database, options;
  bool optionsShown = true, optionsShownFirst = false;
  WhenShown([&](QDialog *d) {
    // Read before the type changes, to check the options field starts visible.
    optionsShownFirst = d->findChild<QWidget *>("CNTL_142")->isVisible(); // DB2: shown
    auto *types = d->findChild<QComboBox *>("CNTL_133");
    types->setFocus();
    // Chosen through the widget, as a user would, so the change reaches the dialog as a
    // value-changed event.
    types->setCurrentIndex(types->findText("Odbc"));
    // The relabelling happens in the dialog's own event wait, so the label and visibility are read
    // 200 ms later. Clicking CNTL_129 then lets create_hvlsetup return.
    QTimer::singleShot(200, d, [&, d] {
      database = d->findChild<QLabel *>("CNTL_137")->text();
      optionsShown = d->findChild<QWidget *>("CNTL_142")->isVisible();
      d->findChild<QPushButton *>("CNTL_129")->click();
    });
  });
  // Blocks until the click above; 0 is the result expected for it.
  EXPECT_EQ(create_hvlsetup(reinterpret_cast<HWND>(1), table[0].value, L"drv", table.get(), 0), 0);
  EXPECT_TRUE(optionsShownFirst);
  // After "Odbc" is chosen, the database label reads "DSN" and the options field is hidden.
  EXPECT_EQ(database, "DSN");
  EXPECT_FALSE(optionsShown);
}

} // namespace
} // namespace hvl
