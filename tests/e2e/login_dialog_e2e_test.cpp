// The connection prompt end to end: libpelmarinst on a temporary
// configuration, the setup library loaded from the build tree's bundle as a
// driver manager loads it, and its login dialog in the Qt front end
// (offscreen), driven with the mouse and the keyboard from timers that fire
// while the dialog waits for events.
#include <dlfcn.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

#include "pelmarinst.h"
#include "support/dialog_script.h"
#include "support/qt_app.h"
#include "support/qt_script.h"
#include "support/temp_config.h"

namespace fs = std::filesystem;

namespace {

using hvl::test::Control;
using hvl::test::DialogWindow;

const HWND kWindow = reinterpret_cast<HWND>(1);
const char kDriver[] = "Halvern Generic ODBC";
using Prompt = RETCODE (*)(HWND, char *, std::uint32_t, std::int32_t *, unsigned, UWORD *);

void ClickTab(QDialog *d, int index) {
  QTabBar *bar = Control<QTabWidget>(d, "tabs_128")->tabBar();
  QTest::mouseClick(bar, Qt::LeftButton, {}, bar->tabRect(index).center());
}

using hvl::test::Script;
using hvl::test::TypeText;

class LoginDialogEndToEnd : public ::testing::Test {
protected:
  static void SetUpTestSuite() {
    hvl::test::OffscreenApplication("e2e");
    void *library = dlopen(HVL_SETUP_PATH, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(library, nullptr) << dlerror();
    gPrompt = reinterpret_cast<Prompt>(dlsym(library, "_pelmardm_drvconn_dialbox"));
    ASSERT_NE(gPrompt, nullptr);
  }

  void SetUp() override {
    config_.emplace(hvl::test::TempConfig::kHomeAndEtc, "hvl-login-e2e");
    dir_ = config_->Root();
    // A stored data source with everything but the password.
    SQLSetConfigMode(ODBC_USER_DSN);
    ASSERT_TRUE(SQLWriteDSNToIni("sales", kDriver));
    for (auto [key, value] : {std::pair{"Host", "db.example.com"},
                              {"Port", "1521"},
                              {"ServerType", "Odbc"},
                              {"Database", "SALES"},
                              {"UserName", "scott"},
                              {"ReadOnly", "Yes"}})
      ASSERT_TRUE(SQLSetKeywordValue("sales", key, value, -1));
    SQLSetConfigMode(ODBC_BOTH_DSN);
  }
  void TearDown() override { config_.reset(); }

  static Prompt gPrompt;
  std::optional<hvl::test::TempConfig> config_;
  fs::path dir_;
};
Prompt LoginDialogEndToEnd::gPrompt = nullptr;

TEST_F(LoginDialogEndToEnd, PagesByMouseThenPasswordAndOk) {
  Script script({
      [] {
        QDialog *d = DialogWindow();
        if (d == nullptr)
          return false;
        auto *tabs = Control<QTabWidget>(d, "tabs_128");
        EXPECT_EQ(tabs->currentIndex(), 0);
        EXPECT_TRUE(Control<QWidget>(d, "tabs_129")->isVisible());
        EXPECT_EQ(Control<QLineEdit>(d, "CNTL_140")->text(), "sales");
        EXPECT_EQ(Control<QLineEdit>(d, "CNTL_141")->text(), "scott");
        EXPECT_EQ(Control<QLineEdit>(d, "CNTL_142")->echoMode(), QLineEdit::Password);
        // A stored user name and no password: the focus is in the password.
        EXPECT_EQ(d->focusWidget(), Control<QWidget>(d, "CNTL_142"));
        ClickTab(d, 1);
        return true;
      },
      [] {
        QDialog *d = DialogWindow();
        // The second page, its pane shown and the focus in it, once the
        // dialog's handler ran.
        if (d == nullptr || !Control<QWidget>(d, "CNTL_155")->hasFocus())
          return false;
        EXPECT_FALSE(Control<QWidget>(d, "tabs_129")->isVisible());
        EXPECT_TRUE(Control<QWidget>(d, "tabs_130")->isVisible());
        EXPECT_EQ(Control<QComboBox>(d, "CNTL_150")->currentText(), "Odbc");
        EXPECT_EQ(Control<QLineEdit>(d, "CNTL_155")->text(), "db.example.com");
        // "Odbc" keeps only the database field, labelled DSN.
        EXPECT_FALSE(Control<QWidget>(d, "CNTL_154")->isVisibleTo(d));
        ClickTab(d, 2);
        return true;
      },
      [] {
        QDialog *d = DialogWindow();
        if (d == nullptr || !Control<QWidget>(d, "tabs_131")->isVisible())
          return false;
        EXPECT_TRUE(Control<QCheckBox>(d, "CNTL_159")->isChecked());
        ClickTab(d, 0);
        return true;
      },
      [] {
        QDialog *d = DialogWindow();
        if (d == nullptr || !Control<QWidget>(d, "CNTL_140")->hasFocus())
          return false;
        QLineEdit *password = Control<QLineEdit>(d, "CNTL_142");
        password->setFocus();
        QTest::keyClicks(password, "t;ger");
        QTest::keyClick(password, Qt::Key_Return); // OK is the default button
        return true;
      },
  });
  std::vector<char> buffer(8192, '\0');
  std::string list("DSN=sales\0", 11);
  std::memcpy(buffer.data(), list.data(), list.size());
  std::int32_t state = -7;
  UWORD mode = ODBC_BOTH_DSN;
  EXPECT_EQ(gPrompt(kWindow, buffer.data(), 8192, &state, 1, &mode), SQL_SUCCESS);
  EXPECT_TRUE(script.Finished());
  EXPECT_EQ(std::string(buffer.data()),
            "DSN=sales;SVT=Odbc;FBS=30;HOST=db.example.com;PORT=1521;DATABASE=SALES;"
            "PROTO=TCP/IP;READONLY=Yes;UID=scott;PWD={t;ger};NLB=No;DLF=Yes");
  EXPECT_EQ(state, -7);
}

// A password beyond U+FFFF typed into the dialog arrives as its UTF-8.
TEST_F(LoginDialogEndToEnd, EmojiPasswordArrivesWhole) {
  Script script({[] {
    QDialog *d = DialogWindow();
    if (d == nullptr || !Control<QWidget>(d, "CNTL_142")->hasFocus())
      return false;
    QLineEdit *password = Control<QLineEdit>(d, "CNTL_142");
    TypeText(password, QString::fromUtf8("p\xF0\x9F\x98\x80\xF0\x9D\x95\x8F"));
    QTest::keyClick(password, Qt::Key_Return);
    return true;
  }});
  std::vector<char> buffer(8192, '\0');
  std::string list("DSN=sales\0", 11);
  std::memcpy(buffer.data(), list.data(), list.size());
  std::int32_t state = -7;
  UWORD mode = ODBC_BOTH_DSN;
  EXPECT_EQ(gPrompt(kWindow, buffer.data(), 8192, &state, 1, &mode), SQL_SUCCESS);
  EXPECT_TRUE(script.Finished());
  std::string out(buffer.data());
  EXPECT_NE(out.find(";UID=scott;PWD=p\xF0\x9F\x98\x80\xF0\x9D\x95\x8F;"), std::string::npos)
      << out;
}

// A paste that would take a field beyond its bound, or put a line end into
// it, is refused whole: never cut to what fits.
TEST_F(LoginDialogEndToEnd, APasteThatDoesNotFitIsRefusedWhole) {
  Script script({[] {
    QDialog *d = DialogWindow();
    if (d == nullptr)
      return false;
    QLineEdit *password = Control<QLineEdit>(d, "CNTL_142"); // 41 characters at most
    password->setFocus();
    auto paste = [&](const QString &text) {
      QApplication::clipboard()->setText(text);
      QTest::keyClick(password, Qt::Key_V, Qt::ControlModifier);
    };
    paste(QString(60, u'p'));
    EXPECT_EQ(password->text(), "");
    paste("line\nend");
    EXPECT_EQ(password->text(), "");
    paste(QString(40, u'q'));
    EXPECT_EQ(password->text(), QString(40, u'q'));
    QTest::keyClicks(password, "rs"); // the 42nd character is refused
    EXPECT_EQ(password->text(), QString(40, u'q') + "r");
    QTest::keyClick(password, Qt::Key_Return);
    return true;
  }});
  std::vector<char> buffer(8192, '\0');
  std::string list("DSN=sales\0", 11);
  std::memcpy(buffer.data(), list.data(), list.size());
  std::int32_t state = 0;
  UWORD mode = ODBC_BOTH_DSN;
  EXPECT_EQ(gPrompt(kWindow, buffer.data(), 8192, &state, 1, &mode), SQL_SUCCESS);
  EXPECT_TRUE(script.Finished());
  EXPECT_NE(std::string(buffer.data()).find(";PWD=" + std::string(40, 'q') + "r;"),
            std::string::npos)
      << buffer.data();
}

TEST_F(LoginDialogEndToEnd, CancelLeavesTheBuffer) {
  Script script({[] {
    QDialog *d = DialogWindow();
    if (d == nullptr)
      return false;
    QTest::keyClicks(Control<QLineEdit>(d, "CNTL_142"), "typed");
    QTest::mouseClick(Control<QPushButton>(d, "CNTL_129"), Qt::LeftButton);
    return true;
  }});
  std::vector<char> buffer(512, '#');
  std::string list("DSN=sales\0\0", 11);
  std::memcpy(buffer.data(), list.data(), list.size());
  std::vector<char> before = buffer;
  std::int32_t state = -7;
  UWORD mode = ODBC_BOTH_DSN;
  EXPECT_EQ(gPrompt(kWindow, buffer.data(), 512, &state, 1, &mode), SQL_NO_DATA);
  EXPECT_TRUE(script.Finished());
  EXPECT_EQ(buffer, before);
  EXPECT_EQ(state, -7);
}

// Stored values that the login dialog's controls cannot show exactly reach
// the connection string whole when the user only presses Enter: before, a
// lowercase "yes" became "No", a protocol or server type without an item
// became the pop-up's first, and a host longer than its field was cut to 81
// characters, with SQL_SUCCESS.
TEST_F(LoginDialogEndToEnd, EnterAloneHandsOnEveryStoredValue) {
  struct Row {
    const char *key;
    std::string value;
  } const rows[] = {
      {"Password", "p\xF0\x9F\x98\x80ss"}, // beyond U+FFFF
      {"Database", "db \xF0\x9D\x95\x8F"}, {"ReadOnly", "yes"},
      {"DeferLongFetch", "YES"},           {"Protocol", "SPX/IPX"},
      {"Protocol", "named PIPES"},         {"ServerType", "MariaDB 10"},
      {"Host", std::string(200, 'h')},    // over its bound of 81
      {"Options", std::string(900, 'o')}, // over 256, within a line's 999 bytes
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(std::string(row.key) + "=" + row.value.substr(0, 20));
    // Every key but the user name, so that the dialog opens.
    std::vector<std::pair<std::string, std::string>> keys = {{"ServerType", "PostgreSQL"},
                                                             {"FetchBufferSize", "30"},
                                                             {"Host", "db1"},
                                                             {"Port", "5432"},
                                                             {"Database", "sales"},
                                                             {"Protocol", "TCP/IP"},
                                                             {"Options", "opt"},
                                                             {"ReadOnly", "No"},
                                                             {"Password", "tiger"},
                                                             {"NoLoginBox", "No"},
                                                             {"DeferLongFetch", "Yes"}};
    std::string ini = std::string("[ODBC Data Sources]\nsales=") + kDriver +
                      "\n\n[sales]\nDriver=" + kDriver + "\n";
    for (auto &[k, v] : keys) {
      if (k == row.key)
        v = row.value;
      ini += k + "=" + v + "\n";
    }
    hvl::test::TempConfig::Write((dir_ / "home/.odbc.ini").string(), ini);
    Script script({[] {
      QDialog *d = DialogWindow();
      if (d == nullptr)
        return false;
      QTest::keyClick(d->focusWidget() != nullptr ? d->focusWidget() : d, Qt::Key_Return);
      return true;
    }});
    std::vector<char> buffer(8192, '\0');
    std::string list("DSN=sales\0", 11);
    std::memcpy(buffer.data(), list.data(), list.size());
    std::int32_t state = -7;
    UWORD mode = ODBC_BOTH_DSN;
    EXPECT_EQ(gPrompt(kWindow, buffer.data(), 8192, &state, 1, &mode), SQL_SUCCESS);
    EXPECT_TRUE(script.Finished());
    auto value = [&](const std::string &key) {
      for (auto &[k, v] : keys)
        if (k == key)
          return v;
      return std::string();
    };
    std::string expected =
        "DSN=sales;SVT=" + value("ServerType") + ";FBS=30;HOST=" + value("Host") +
        ";PORT=5432;DATABASE=" + value("Database") + ";PROTO=" + value("Protocol") +
        ";OPTIONS=" + value("Options") + ";READONLY=" + value("ReadOnly") +
        ";PWD=" + value("Password") + ";NLB=No;DLF=" + value("DeferLongFetch");
    EXPECT_EQ(std::string(buffer.data()), expected);
  }
}

// A stored value longer than any value can be is refused with its key,
// never cut with a success.
TEST_F(LoginDialogEndToEnd, AStoredValueTooLongIsRefused) {
  // As a text editor would write it: the kit itself writes no line that
  // long.
  hvl::test::TempConfig::Write(
      (dir_ / "home/.odbc.ini").string(),
      std::string("[ODBC Data Sources]\nsales=") + kDriver + "\n\n[sales]\nDriver=" + kDriver +
          "\nHost=" + std::string(1027, 'h') + "\nUserName=scott\nPassword=tiger\n");
  std::vector<char> buffer(8192, '\0');
  std::string list("DSN=sales\0", 11);
  std::memcpy(buffer.data(), list.data(), list.size());
  std::int32_t state = -7;
  UWORD mode = ODBC_BOTH_DSN;
  EXPECT_EQ(gPrompt(kWindow, buffer.data(), 8192, &state, 0, &mode), SQL_ERROR);
  EXPECT_NE(state, -7);
  DWORD code = 0;
  char message[512] = {};
  EXPECT_EQ(SQLInstallerError(1, &code, message, sizeof message, nullptr), SQL_SUCCESS);
  EXPECT_EQ(code, DWORD{ODBC_ERROR_INVALID_KEYWORD_VALUE});
  EXPECT_NE(std::string(message).find("\"Host\""), std::string::npos) << message;
}

} // namespace
