// Every window definition of the bundle against its dialog's table of
// controls: each control the dialog looks up is there, of the widget class
// its kind needs, inside the pane of its page (or outside every tab control
// when it has none). A definition without a table fails, so that a new
// window cannot go unchecked.
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QUiLoader>

#include <map>
#include <memory>
#include <span>
#include <string>

#include <gtest/gtest.h>

#include "dialogs/controls.h"
#include "dialogs/confirmation_controls.h"
#include "dialogs/login_controls.h"
#include "support/qt_app.h"

namespace hvl {
namespace {

// The table each window definition is held against, by file name.
const std::map<std::string, std::span<const ControlSpec>> kTables = {
    {"hvlsetup.ui", kSetupControls},
    {"hvllogin.ui", kLoginControls},
    {"confirmation.ui", kConfirmControls},
};

QString Name(ControlID id) {
  return QString::fromStdString(ControlName(id));
}

// Why the widget is not of the kind, or empty.
std::string WrongClass(QWidget *w, ControlKind kind) {
  auto *edit = qobject_cast<QLineEdit *>(w);
  switch (kind) {
  case ControlKind::Button:
    return qobject_cast<QPushButton *>(w) != nullptr ? "" : "not a QPushButton";
  case ControlKind::Edit:
    if (edit == nullptr)
      return "not a QLineEdit";
    return edit->echoMode() == QLineEdit::Normal ? "" : "hides what is typed";
  case ControlKind::Password:
    if (edit == nullptr)
      return "not a QLineEdit";
    return edit->echoMode() == QLineEdit::Password ? "" : "shows what is typed";
  case ControlKind::Popup: return qobject_cast<QComboBox *>(w) != nullptr ? "" : "not a QComboBox";
  case ControlKind::Check: return qobject_cast<QCheckBox *>(w) != nullptr ? "" : "not a QCheckBox";
  case ControlKind::Label: return qobject_cast<QLabel *>(w) != nullptr ? "" : "not a QLabel";
  case ControlKind::Tabs: return qobject_cast<QTabWidget *>(w) != nullptr ? "" : "not a QTabWidget";
  case ControlKind::Pane: return ""; // any widget: where it sits is what counts
  case ControlKind::TextBox:
    return qobject_cast<QPlainTextEdit *>(w) != nullptr ? "" : "not a QPlainTextEdit";
  case ControlKind::Group: return "";
  }
  return "unknown kind";
}

// The nearest control above `w` that is named 'tabs': its pane or tab control.
QWidget *Holder(QWidget *w, QWidget *top) {
  for (QWidget *p = w->parentWidget(); p != nullptr && p != top; p = p->parentWidget())
    if (p->objectName().startsWith(QLatin1String("tabs_")))
      return p;
  return nullptr;
}

class UiFiles : public ::testing::Test {
protected:
  static void SetUpTestSuite() { hvl::test::OffscreenApplication("ui_files_test"); }
};

TEST_F(UiFiles, EveryControlOfItsTableInItsPane) {
  QDir dir(QStringLiteral(HVL_RESOURCES_SOURCE));
  QStringList files = dir.entryList({QStringLiteral("*.ui")}, QDir::Files, QDir::Name);
  ASSERT_FALSE(files.isEmpty());
  for (const QString &file : files) {
    SCOPED_TRACE(file.toStdString());
    auto table = kTables.find(file.toStdString());
    if (table == kTables.end()) {
      ADD_FAILURE() << "no table of controls for " << file.toStdString()
                    << ": add its dialog's table to kTables";
      continue;
    }
    QFile ui(dir.filePath(file));
    ASSERT_TRUE(ui.open(QIODevice::ReadOnly));
    QUiLoader loader;
    std::unique_ptr<QWidget> top(loader.load(&ui, nullptr));
    ASSERT_NE(top, nullptr) << loader.errorString().toStdString();
    EXPECT_EQ(top->objectName(), "Dialog");

    std::map<std::int32_t, int> pagesSeen; // tab control -> panes met in table order
    for (const ControlSpec &c : table->second) {
      QString name = Name(c.id);
      SCOPED_TRACE(name.toStdString());
      QList<QWidget *> found = top->findChildren<QWidget *>(name);
      ASSERT_EQ(found.size(), 1) << "the control is missing or named twice";
      QWidget *w = found.front();
      EXPECT_EQ(WrongClass(w, c.kind), "") << w->metaObject()->className();
      QWidget *holder = Holder(w, top.get());
      if (c.pane == 0) {
        EXPECT_EQ(holder, nullptr)
            << "inside " << holder->objectName().toStdString() << ", but it belongs to no pane";
        continue;
      }
      ASSERT_NE(holder, nullptr) << "outside every tab control";
      EXPECT_EQ(holder->objectName(), Name({kSigTabs, c.pane}));
      if (c.kind == ControlKind::Pane) {
        // The panes are the tab control's pages, in the table's order.
        auto *tabs = qobject_cast<QTabWidget *>(holder);
        ASSERT_NE(tabs, nullptr);
        EXPECT_EQ(tabs->indexOf(w), pagesSeen[c.pane]++);
      }
    }
    for (const auto &[tabsId, pages] : pagesSeen) {
      auto *tabs = top->findChild<QTabWidget *>(Name({kSigTabs, tabsId}));
      ASSERT_NE(tabs, nullptr);
      EXPECT_EQ(tabs->count(), pages) << "a page without its pane in the table";
      EXPECT_EQ(tabs->currentIndex(), 0) << "saved on another page than the first";
    }

    // Every mnemonic of a label leads somewhere, and the safe answer is the
    // default button: OK of the dialogs, No of the confirmation box.
    for (QLabel *label : top->findChildren<QLabel *>())
      if (label->text().contains(QLatin1Char('&'))) {
        EXPECT_NE(label->buddy(), nullptr) << label->objectName().toStdString();
      }
    const char *defaultButton = file == "confirmation.ui" ? "CNTL_3001" : "CNTL_128";
    auto *button = top->findChild<QPushButton *>(QString::fromLatin1(defaultButton));
    ASSERT_NE(button, nullptr) << defaultButton;
    EXPECT_TRUE(button->isDefault()) << defaultButton;
  }
}

} // namespace
} // namespace hvl
