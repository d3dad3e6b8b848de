// Driver configuration end to end: libpelmarinst's SQLConfigDriver on a
// temporary configuration loads the setup library from the build tree, whose
// confirmation box the Qt front end shows offscreen; Qt Test answers it.
// unixODBC's odbcinst reads what was stored.
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <optional>
#include <string>

#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

#include "pelmarinst.h"
#include "support/dialog_script.h"
#include "support/qt_app.h"
#include "support/qt_script.h"
#include "support/io.h"
#include "support/temp_config.h"

namespace fs = std::filesystem;

namespace {

using hvl::test::CommandOutput;
using hvl::test::DialogWindow;
using hvl::test::ReadFile;
using hvl::test::Script;
using namespace std::string_literals;

// A non-null handle passed as the parent window; the configuration test passes nullptr instead.
const HWND kWindow = reinterpret_cast<HWND>(1);
const char kDriver[] = "Halvern Generic ODBC";
// The text the confirmation box's CNTL_3002 label must show when an existing registration would be
// overwritten.
const char kQuestion[] = "Are you sure you want to overwrite this driver ?";

// The first error of the last installer call: its code and message.
std::pair<DWORD, std::string> FirstError() {
  DWORD code = 0;
  char text[512] = "";
  WORD len = 0;
  // Only record 1 is read. SQL_NO_DATA gives {0, ""}, so a test that finds code 0 or an empty
  // message knows the last call posted no error.
  if (SQLInstallerError(1, &code, text, sizeof text, &len) == SQL_NO_DATA)
    return {0, ""};
  return {code, text};
}

// The registration list of SQLInstallDriverEx, for the driver at `library`.
std::string Registration(const std::string &library) {
  // Each '\0' is appended as a char, so the nulls survive inside the std::string. For
  // "/opt/a/hvlodbc.so" the list is the driver name, "Driver=/opt/a/hvlodbc.so", "Setup=" plus the
  // setup path, each null-terminated, then a final empty string.
  return std::string(kDriver) + '\0' + "Driver=" + library + '\0' + "Setup=" + HVL_SETUP_PATH +
         '\0' + '\0';
}

BOOL ConfigDriver(HWND window, WORD request, const std::string &args) {
  // The buffer is filled with 'm' and length starts at 77, so the expectation below can only pass
  // if SQLConfigDriver itself stores 0 in length.
  char message[64];
  std::memset(message, 'm', sizeof message);
  WORD length = 77;
  BOOL ok =
      SQLConfigDriver(window, request, kDriver, args.data(), message, sizeof message, &length);
  EXPECT_EQ(length, 0);
  return ok;
}

class DriverEndToEnd : public ::testing::Test {
protected:
  // One offscreen QApplication serves the whole suite, because the setup library's box needs a
  // running Qt application.
  static void SetUpTestSuite() { hvl::test::OffscreenApplication("e2e"); }

  void SetUp() override {
    // Each test gets a fresh home and etc under its own root, so registrations never carry over
    // from one test to the next.
    config_.emplace(hvl::test::TempConfig::kHomeAndEtc, "hvl-e2e");
    dir_ = config_->Root();
    SQLSetConfigMode(ODBC_BOTH_DSN);
    // Not registered yet: the setup library is found in the list's Setup=
    // pair, and with a window nothing is asked.
    ASSERT_TRUE(ConfigDriver(kWindow, ODBC_INSTALL_DRIVER, Registration("/opt/a/hvlodbc.so")))
        << FirstError().second;
    ASSERT_EQ(DialogWindow(), nullptr);
    // The mode is set again after the install, so every test body starts in ODBC_BOTH_DSN.
    SQLSetConfigMode(ODBC_BOTH_DSN);
  }
  // Resetting the optional removes the temporary configuration before the next SetUp builds a new
  // one.
  void TearDown() override { config_.reset(); }

  fs::path Drivers() const { return dir_ / "home/.odbcinst.ini"; }

  std::optional<hvl::test::TempConfig> config_;
  fs::path dir_;
};

TEST_F(DriverEndToEnd, OverwriteAnsweredNoOrEscapeChangesNothing) {
  const std::string before = ReadFile(Drivers());
  ASSERT_NE(before.find("Driver=/opt/a/hvlodbc.so"), std::string::npos) << before;
  for (bool escape : {false, true}) {
    SCOPED_TRACE(escape ? "Escape" : "No");
    // The step gives false while no box is visible yet, and true once it has answered the box.
    Script script({[escape] {
      QDialog *d = DialogWindow();
      if (d == nullptr)
        return false;
      EXPECT_EQ(d->windowTitle(), kDriver);
      auto *text = d->findChild<QLabel *>("CNTL_3002");
      EXPECT_NE(text, nullptr);
      if (text != nullptr) {
        EXPECT_EQ(text->text(), kQuestion);
      }
      // Escape must act like the No button: the same error, and the file left unchanged.
      if (escape)
        QTest::keyClick(d, Qt::Key_Escape);
      else
        QTest::mouseClick(d->findChild<QPushButton *>("CNTL_3001"), Qt::LeftButton);
      return true;
    }});
    EXPECT_FALSE(ConfigDriver(kWindow, ODBC_INSTALL_DRIVER, Registration("/opt/b/hvlodbc.so")));
    EXPECT_TRUE(script.Finished());
    auto error = FirstError();
    EXPECT_EQ(error.first, 23u);
    EXPECT_EQ(error.second, "Driver already installed previously.");
    // SetUp's registration must stay byte for byte as it was.
    EXPECT_EQ(ReadFile(Drivers()), before);
    EXPECT_EQ(DialogWindow(), nullptr) << "the box stayed open";
  }
}

TEST_F(DriverEndToEnd, OverwriteAnsweredYesRegistersAgain) {
  Script script({[] {
    QDialog *d = DialogWindow();
    if (d == nullptr)
      return false;
    // CNTL_3000 is the button that accepts the overwrite.
    QTest::mouseClick(d->findChild<QPushButton *>("CNTL_3000"), Qt::LeftButton);
    return true;
  }});
  EXPECT_TRUE(ConfigDriver(kWindow, ODBC_INSTALL_DRIVER, Registration("/opt/b/hvlodbc.so")));
  EXPECT_TRUE(script.Finished());
  std::string peer = CommandOutput("odbcinst -q -d -n '" + std::string(kDriver) + "' 2>&1");
  EXPECT_NE(peer.find("Driver=/opt/b/hvlodbc.so"), std::string::npos) << peer;
  // UsageCount=2 shows that SetUp's registration and this one were both counted, not that a second
  // entry was written.
  EXPECT_NE(peer.find("UsageCount=2"), std::string::npos) << peer;
}

TEST_F(DriverEndToEnd, ConfigureWritesKeysAndAFailedWriteKeepsItsOwnError) {
  // A key with an empty value, such as Empty=, must not appear in odbcinst's output.
  ASSERT_TRUE(ConfigDriver(nullptr, ODBC_CONFIG_DRIVER, "Trace=Yes\0Empty=\0\0"s));
  std::string peer = CommandOutput("odbcinst -q -d -n '" + std::string(kDriver) + "' 2>&1");
  EXPECT_NE(peer.find("Trace=Yes"), std::string::npos) << peer;
  EXPECT_EQ(peer.find("Empty"), std::string::npos) << peer;

  // The installer library refuses the second key: the first stays written,
  // the third is not tried, and its own error is what the caller reads.
  EXPECT_FALSE(ConfigDriver(nullptr, ODBC_CONFIG_DRIVER, "One=1\0 Spaced =2\0Three=3\0\0"s));
  auto error = FirstError();
  // A failed write must leave the installer's own error in place, not a generic request failure or
  // a message about the setup library.
  EXPECT_NE(error.first, unsigned{ODBC_ERROR_REQUEST_FAILED}) << error.second;
  EXPECT_EQ(error.second.find("setup library"), std::string::npos) << error.second;
  peer = CommandOutput("odbcinst -q -d -n '" + std::string(kDriver) + "' 2>&1");
  EXPECT_NE(peer.find("One=1"), std::string::npos) << peer;
  EXPECT_EQ(peer.find("Three"), std::string::npos) << peer;
}

TEST_F(DriverEndToEnd, RemoveTakesTheDataSourcesAlong) {
  // Both data sources go into the user file and name this driver, so removing the driver has
  // something to take along.
  SQLSetConfigMode(ODBC_USER_DSN);
  ASSERT_TRUE(SQLWriteDSNToIni("sales", kDriver));
  ASSERT_TRUE(SQLWriteDSNToIni("hr", kDriver));
  SQLSetConfigMode(ODBC_BOTH_DSN);
  ASSERT_NE(CommandOutput("odbcinst -q -s 2>&1").find("[sales]"), std::string::npos);

  // "\0"s holds a single null; with the terminator that data() adds, it forms an empty double-null
  // list.
  EXPECT_TRUE(ConfigDriver(kWindow, ODBC_REMOVE_DRIVER, "\0"s));
  EXPECT_EQ(DialogWindow(), nullptr);
  std::string sources = CommandOutput("odbcinst -q -s 2>&1");
  EXPECT_EQ(sources.find("[sales]"), std::string::npos) << sources;
  EXPECT_EQ(sources.find("[hr]"), std::string::npos) << sources;
  std::string peer = CommandOutput("odbcinst -q -d 2>&1");
  EXPECT_EQ(peer.find(kDriver), std::string::npos) << peer;
}

} // namespace
