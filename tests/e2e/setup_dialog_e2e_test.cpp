// The kit end to end: libpelmarinst on a temporary configuration, the driver
// registered with its "Setup" path at the setup library in the build tree,
// SQLConfigDataSource with a window, and the setup dialog of the Qt front end
// (offscreen) driven as a person would, from timers that fire while the
// dialog waits for events.
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

#include "support/dialog_script.h"
#include "support/ini_sections.h"
#include "support/io.h"
#include "pelmarinst.h"
#include "support/qt_app.h"
#include "support/qt_script.h"
#include "support/temp_config.h"

namespace fs = std::filesystem;
using namespace hvl::test;

namespace {

using hvl::test::Script;

const HWND kWindow = reinterpret_cast<HWND>(1);
const char kDriver[] = "Halvern Generic ODBC";

class SetupDialogEndToEnd : public ::testing::Test {
protected:
  static void SetUpTestSuite() { hvl::test::OffscreenApplication("e2e"); }

  void SetUp() override {
    config_.emplace(hvl::test::TempConfig::kHomeAndEtc, "hvl-e2e");
    dir_ = config_->Root();
    // The driver, registered for this user as driverinstall would.
    SQLSetConfigMode(ODBC_USER_DSN);
    std::string reg = std::string(kDriver) + '\0' + "Driver=/nonexistent/hvlodbc.so" + '\0' +
                      "Setup=" + HVL_SETUP_PATH + '\0' + '\0';
    char out[4096];
    DWORD usage = 0;
    ASSERT_TRUE(SQLInstallDriverEx(reg.data(), nullptr, out, sizeof out, nullptr,
                                   ODBC_INSTALL_COMPLETE, &usage));
    SQLSetConfigMode(ODBC_BOTH_DSN);
  }
  void TearDown() override { config_.reset(); }

  fs::path OdbcIni() const { return dir_ / "home/.odbc.ini"; }

  std::optional<hvl::test::TempConfig> config_;
  fs::path dir_;
};

TEST_F(SetupDialogEndToEnd, AddThroughTheDialog) {
  Script script({
      [] {
        QDialog *d = DialogWindow();
        if (d == nullptr)
          return false;
        // The listed name is not used for a new data source.
        EXPECT_EQ(Control<QLineEdit>(d, "CNTL_131")->text(), "");
        EXPECT_EQ(Control<QLineEdit>(d, "CNTL_135")->text(), "localhost");
        QTest::keyClicks(Control<QLineEdit>(d, "CNTL_131"), "e2e_sales");
        QTest::keyClicks(Control<QLineEdit>(d, "CNTL_132"), "Sales figures");
        QLineEdit *host = Control<QLineEdit>(d, "CNTL_135");
        host->clear();
        QTest::keyClicks(host, "db.example.com");
        QComboBox *type = Control<QComboBox>(d, "CNTL_133");
        int pg = type->findText("PostgreSQL");
        EXPECT_GE(pg, 0);
        type->setCurrentIndex(pg);
        QTest::mouseClick(Control<QCheckBox>(d, "CNTL_143"), Qt::LeftButton);
        QTest::mouseClick(Control<QPushButton>(d, "CNTL_128"), Qt::LeftButton);
        return true;
      },
  });
  EXPECT_TRUE(SQLConfigDataSource(kWindow, ODBC_ADD_DSN, kDriver, "DSN=listed\0PORT=6543\0"));
  EXPECT_TRUE(script.Finished());

  auto sources = Section(OdbcIni(), "ODBC Data Sources");
  EXPECT_EQ(sources["e2e_sales"], kDriver);
  EXPECT_EQ(sources.count("listed"), 0u);
  auto keys = Section(OdbcIni(), "e2e_sales");
  EXPECT_EQ(keys["Description"], "Sales figures");
  EXPECT_EQ(keys["ServerType"], "PostgreSQL");
  EXPECT_EQ(keys["Host"], "db.example.com");
  EXPECT_EQ(keys["Port"], "6543");
  EXPECT_EQ(keys["ReadOnly"], "Yes");
  EXPECT_EQ(keys["DeferLongFetch"], "Yes");
  EXPECT_EQ(keys["NoLoginBox"], "No");
  EXPECT_EQ(keys["FetchBufferSize"], "30");
  EXPECT_EQ(keys.count("Password"), 0u);

  // An independent reader sees the same data source.
  std::string peer = CommandOutput("odbcinst -q -s -n e2e_sales 2>&1");
  EXPECT_NE(peer.find("Host=db.example.com"), std::string::npos) << peer;
  EXPECT_NE(peer.find("ServerType=PostgreSQL"), std::string::npos) << peer;
}

// Configure + OK with nothing touched writes a value beyond U+FFFF back byte
// for byte; an emoji typed into a field is stored whole.
TEST_F(SetupDialogEndToEnd, CharactersBeyondU16ComeBackWhole) {
  const char kStored[] = "db \xF0\x9F\x98\x80 \xF0\x9D\x95\x8F";
  SQLSetConfigMode(ODBC_USER_DSN);
  ASSERT_TRUE(SQLWriteDSNToIni("astral", kDriver));
  ASSERT_TRUE(SQLSetKeywordValue("astral", "Description", kStored, -1));
  SQLSetConfigMode(ODBC_BOTH_DSN);

  Script script({
      [] {
        QDialog *d = DialogWindow();
        if (d == nullptr)
          return false;
        EXPECT_EQ(Control<QLineEdit>(d, "CNTL_132")->text(),
                  QString::fromUtf8("db \xF0\x9F\x98\x80 \xF0\x9D\x95\x8F"));
        TypeText(Control<QLineEdit>(d, "CNTL_140"), QString::fromUtf8("\xF0\x9F\x98\x80u"));
        QTest::mouseClick(Control<QPushButton>(d, "CNTL_128"), Qt::LeftButton);
        return true;
      },
  });
  EXPECT_TRUE(SQLConfigDataSource(kWindow, ODBC_CONFIG_DSN, kDriver, "DSN=astral\0"));
  EXPECT_TRUE(script.Finished());
  std::string file = ReadFile(OdbcIni());
  EXPECT_EQ(file.find("\xED"), std::string::npos) << file; // no surrogate halves
  auto keys = Section(OdbcIni(), "astral");
  EXPECT_EQ(keys["Description"], kStored);
  EXPECT_EQ(keys["UserName"], "\xF0\x9F\x98\x80u");
}

TEST_F(SetupDialogEndToEnd, EmptyNameStaysOpenThenCancel) {
  Script script({
      [] {
        QDialog *d = DialogWindow();
        if (d == nullptr)
          return false;
        QTest::keyClicks(Control<QLineEdit>(d, "CNTL_132"), "no name");
        QTest::mouseClick(Control<QPushButton>(d, "CNTL_128"), Qt::LeftButton);
        return true;
      },
      [] {
        QDialog *d = DialogWindow();
        EXPECT_NE(d, nullptr) << "OK with an empty name closed the dialog";
        if (d != nullptr)
          QTest::mouseClick(Control<QPushButton>(d, "CNTL_129"), Qt::LeftButton);
        return true;
      },
  });
  EXPECT_TRUE(SQLConfigDataSource(kWindow, ODBC_ADD_DSN, kDriver, "\0"));
  EXPECT_TRUE(script.Finished());
  EXPECT_TRUE(Section(OdbcIni(), "ODBC Data Sources").empty());
}

TEST_F(SetupDialogEndToEnd, ConfigureRenamesAndAboutOpensAndCloses) {
  SQLSetConfigMode(ODBC_USER_DSN);
  ASSERT_TRUE(SQLWriteDSNToIni("old", kDriver));
  ASSERT_TRUE(SQLSetKeywordValue("old", "Host", "h1", -1));
  ASSERT_TRUE(SQLSetKeywordValue("old", "Password", "secret", -1));
  ASSERT_TRUE(SQLSetKeywordValue("old", "ServerType", "oracle 8.1.X", -1));
  SQLSetConfigMode(ODBC_BOTH_DSN);

  int alerts = 0;
  Script script({
      [] {
        QDialog *d = DialogWindow();
        if (d == nullptr)
          return false;
        EXPECT_EQ(Control<QLineEdit>(d, "CNTL_131")->text(), "old");
        EXPECT_EQ(Control<QComboBox>(d, "CNTL_133")->currentText(), "Oracle 8.1.x");
        QTest::mouseClick(Control<QPushButton>(d, "CNTL_130"), Qt::LeftButton);
        return true;
      },
      [&alerts] {
        QWidget *a = AlertWindow();
        if (a == nullptr)
          return false;
        ++alerts;
        if (auto *dlg = qobject_cast<QDialog *>(a))
          dlg->accept();
        else
          a->close();
        return true;
      },
      [] {
        QDialog *d = DialogWindow();
        if (d == nullptr || AlertWindow() != nullptr)
          return false;
        QLineEdit *name = Control<QLineEdit>(d, "CNTL_131");
        name->clear();
        QTest::keyClicks(name, "renamed");
        QTest::mouseClick(Control<QPushButton>(d, "CNTL_128"), Qt::LeftButton);
        return true;
      },
  });
  EXPECT_TRUE(SQLConfigDataSource(kWindow, ODBC_CONFIG_DSN, kDriver, "DSN=old\0"));
  EXPECT_TRUE(script.Finished());
  EXPECT_EQ(alerts, 1);

  auto sources = Section(OdbcIni(), "ODBC Data Sources");
  EXPECT_EQ(sources.count("old"), 0u);
  EXPECT_EQ(sources["renamed"], kDriver);
  auto keys = Section(OdbcIni(), "renamed");
  EXPECT_EQ(keys["Host"], "h1");
  EXPECT_EQ(keys["Password"], "secret"); // passed through, never shown
  // Shown as the item it matches, and kept as it was stored: the user did
  // not choose another.
  EXPECT_EQ(keys["ServerType"], "oracle 8.1.X");
  EXPECT_TRUE(Section(OdbcIni(), "old").empty());
}

// A data source that holds every key, one of them replaced by `key`=`value`:
// the bytes of the user's odbc.ini.
std::string EveryKey(const std::string &key = "", const std::string &value = "") {
  std::vector<std::pair<std::string, std::string>> keys = {
      {"Description", "Sales"},  {"ServerType", "PostgreSQL"},
      {"FetchBufferSize", "30"}, {"Host", "db1"},
      {"Port", "5432"},          {"Database", "sales"},
      {"Protocol", "TCP/IP"},    {"Options", "opt"},
      {"ReadOnly", "No"},        {"UserName", "scott"},
      {"Password", "tiger"},     {"NoLoginBox", "No"},
      {"DeferLongFetch", "Yes"}, {"ServerOptions", "so"}};
  std::string text = std::string("[ODBC Data Sources]\nsales=") + kDriver +
                     "\n\n[sales]\nDriver=" + kDriver + "\n";
  for (auto &[k, v] : keys)
    text += k + "=" + (k == key ? value : v) + "\n";
  return text;
}

// Stored values that the controls cannot show exactly come back byte for
// byte when the user only presses Enter: before, a lowercase "yes" became
// "No", a protocol or server type without an item became the pop-up's
// first, and a host longer than its field was cut to 81 characters. A
// pop-up shows a value it has no item for as an item of its own.
TEST_F(SetupDialogEndToEnd, EnterAloneKeepsEveryStoredValue) {
  struct Row {
    const char *key;
    std::string value;
    const char *control = nullptr; // a control whose shown text is checked
    const char *shown = nullptr;
  } const rows[] = {
      {.key = "Description", .value = "db \xF0\x9F\x98\x80 \xF0\x9D\x95\x8F"}, // beyond U+FFFF
      {.key = "ReadOnly", .value = "yes"},
      {.key = "DeferLongFetch", .value = "YES"},
      {.key = "Protocol", .value = "SPX/IPX", .control = "CNTL_134", .shown = "SPX/IPX"},
      // An item of the pop-up is chosen, also in another letter case.
      {.key = "Protocol", .value = "Named pipes", .control = "CNTL_134", .shown = "Named pipes"},
      {.key = "Protocol", .value = "ipx/spx", .control = "CNTL_134", .shown = "IPX/SPX"},
      {.key = "ServerType", .value = "MariaDB 10", .control = "CNTL_133", .shown = "MariaDB 10"},
      {.key = "Host", .value = std::string(200, 'h')},     // over its bound of 81
      {.key = "Database", .value = std::string(900, 'd')}, // over 256, within a line's 999 bytes
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(std::string(row.key) + "=" + row.value.substr(0, 20));
    std::string before = EveryKey(row.key, row.value);
    hvl::test::TempConfig::Write(OdbcIni(), before);
    Script script({
        [&row] {
          QDialog *d = DialogWindow();
          if (d == nullptr)
            return false;
          if (row.control != nullptr) {
            EXPECT_EQ(Control<QComboBox>(d, row.control)->currentText(), row.shown);
          }
          QTest::keyClick(d->focusWidget() != nullptr ? d->focusWidget() : d, Qt::Key_Return);
          return true;
        },
    });
    EXPECT_TRUE(SQLConfigDataSource(kWindow, ODBC_CONFIG_DSN, kDriver, "DSN=sales\0"));
    EXPECT_TRUE(script.Finished());
    EXPECT_EQ(hvl::test::TempConfig::Read(OdbcIni()), before);
  }
}

// A changed control still writes its value, where the stored one could not
// be shown too; a chosen item is taken, the pop-up's first (TCP/IP) too.
TEST_F(SetupDialogEndToEnd, AChangedControlWritesItsValue) {
  for (int item : {1, 0}) {
    SCOPED_TRACE(item);
    std::string before = EveryKey("Protocol", "SPX/IPX");
    hvl::test::TempConfig::Write(OdbcIni(), before);
    Script script({
        [item] {
          QDialog *d = DialogWindow();
          if (d == nullptr)
            return false;
          Control<QComboBox>(d, "CNTL_134")->setCurrentIndex(item);
          QTest::mouseClick(Control<QCheckBox>(d, "CNTL_143"), Qt::LeftButton);
          QTest::keyClick(d->focusWidget() != nullptr ? d->focusWidget() : d, Qt::Key_Return);
          return true;
        },
    });
    EXPECT_TRUE(SQLConfigDataSource(kWindow, ODBC_CONFIG_DSN, kDriver, "DSN=sales\0"));
    EXPECT_TRUE(script.Finished());
    auto keys = Section(OdbcIni(), "sales");
    EXPECT_EQ(keys["Protocol"], item == 1 ? "Named pipes" : "TCP/IP");
    EXPECT_EQ(keys["ReadOnly"], "Yes");
    EXPECT_EQ(keys["Host"], "db1");
  }
}

// A value that the store refuses (white space that other programs would
// read away) stores nothing of the OK: not the other values, not the rename.
// The alert names the value and why, and the dialog stays open with the
// edits; Cancel then leaves the file as it was.
TEST_F(SetupDialogEndToEnd, AValueTheStoreRefusesStoresNothing) {
  std::string before = EveryKey();
  hvl::test::TempConfig::Write(OdbcIni(), before);
  QString alertText;
  bool stayedOpen = false;
  Script script({
      [] {
        QDialog *d = DialogWindow();
        if (d == nullptr)
          return false;
        QLineEdit *name = Control<QLineEdit>(d, "CNTL_131");
        name->selectAll();
        QTest::keyClicks(name, "sales2");
        QLineEdit *description = Control<QLineEdit>(d, "CNTL_132");
        description->selectAll();
        QTest::keyClicks(description, " padded");
        QTest::mouseClick(Control<QPushButton>(d, "CNTL_128"), Qt::LeftButton);
        return true;
      },
      [&alertText] {
        auto *box = qobject_cast<QMessageBox *>(AlertWindow());
        if (box == nullptr)
          return false;
        alertText = box->text();
        box->accept();
        return true;
      },
      [&stayedOpen] {
        QDialog *d = DialogWindow();
        if (d == nullptr || AlertWindow() != nullptr)
          return false;
        stayedOpen = Control<QLineEdit>(d, "CNTL_131")->text() == "sales2";
        QTest::mouseClick(Control<QPushButton>(d, "CNTL_129"), Qt::LeftButton);
        return true;
      },
  });
  EXPECT_TRUE(SQLConfigDataSource(kWindow, ODBC_CONFIG_DSN, kDriver, "DSN=sales\0"));
  EXPECT_TRUE(script.Finished());
  EXPECT_TRUE(stayedOpen);
  EXPECT_EQ(hvl::test::TempConfig::Read(OdbcIni()), before);
  std::string text = alertText.toStdString();
  EXPECT_NE(text.find("\"Description\" could not be stored for the data source \"sales2\""),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("Nothing was stored."), std::string::npos) << text;
}

// Neither a rename nor an add takes over another data source: the alert
// names it, the dialog stays open, and nothing is written.
TEST_F(SetupDialogEndToEnd, ANameThatIsTakenIsRefusedWithAnAlert) {
  std::string before = EveryKey() + "\n[prod]\nDriver=SQLite3\nDatabase=/var/lib/prod.db\n" +
                       "\n[k\xC3\xB6ln]\nDriver=" + kDriver + "\nHost=h\n" +
                       "\n[K\xC3\x96LN]\nDriver=SQLite3\nDatabase=/var/lib/k.db\n";
  before.insert(before.find("\n\n"),
                "\nprod=SQLite3\nk\xC3\xB6ln=" + std::string(kDriver) + "\nK\xC3\x96LN=SQLite3");
  hvl::test::TempConfig::Write(OdbcIni(), before);
  struct Way {
    const char *what;
    int request;
    const char *list;
    const char *name; // typed into the name field
  } const ways[] = {{"rename", ODBC_CONFIG_DSN, "DSN=sales\0", "prod"},
                    {"rename, other case", ODBC_CONFIG_DSN, "DSN=sales\0", "PROD"},
                    // Not the same name to the store: it folds ASCII only.
                    {"rename to a case variant beyond ASCII", ODBC_CONFIG_DSN, "DSN=k\xC3\xB6ln\0",
                     "K\xC3\x96LN"},
                    {"add", ODBC_ADD_DSN, "\0", "prod"}};
  for (const Way &way : ways) {
    SCOPED_TRACE(way.what);
    QString alertText;
    bool stayedOpen = false;
    Script script({
        [&way] {
          QDialog *d = DialogWindow();
          if (d == nullptr)
            return false;
          QLineEdit *name = Control<QLineEdit>(d, "CNTL_131");
          name->clear();
          QTest::keyClicks(name, way.name);
          QTest::mouseClick(Control<QPushButton>(d, "CNTL_128"), Qt::LeftButton);
          return true;
        },
        [&alertText] {
          auto *box = qobject_cast<QMessageBox *>(AlertWindow());
          if (box == nullptr)
            return false;
          alertText = box->text();
          box->accept();
          return true;
        },
        [&stayedOpen] {
          QDialog *d = DialogWindow();
          if (d == nullptr || AlertWindow() != nullptr)
            return false;
          stayedOpen = true;
          QTest::mouseClick(Control<QPushButton>(d, "CNTL_129"), Qt::LeftButton);
          return true;
        },
    });
    EXPECT_TRUE(SQLConfigDataSource(kWindow, static_cast<WORD>(way.request), kDriver, way.list));
    EXPECT_TRUE(script.Finished());
    EXPECT_TRUE(alertText.contains("\"" + QString(way.name) + "\" exists already"))
        << alertText.toStdString();
    EXPECT_TRUE(alertText.contains("SQLite3")) << alertText.toStdString();
    EXPECT_TRUE(stayedOpen);
    EXPECT_EQ(hvl::test::TempConfig::Read(OdbcIni()), before);
  }
}

} // namespace
