// The setup library maps no terminal library until a window opens, as it
// maps no Qt: calls that show nothing leave ncurses and the terminal plugin
// out of the process. HVL_FRONTEND=terminal chooses the terminal front end.
#include <fcntl.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "dialogs/confirmadm.h"
#include "dialogs/hvllogin.h"
#include "dialogs/hvlsetup.h"
#include "dialogs/providers.h"
#include "support/temp_env.h"
#include "toolkit/platform.h"

namespace hvl {
namespace {

bool Mapped(const char *name) {
  std::ifstream maps("/proc/self/maps");
  std::stringstream s;
  s << maps.rdbuf();
  return s.str().find(name) != std::string::npos;
}

TEST(TerminalFrontEnd, LoadedOnlyWhenAWindowIsWanted) {
  test::TempEnv env;
  SetBundleDirectory(HVL_BUNDLE_DIR);
  ASSERT_FALSE(Mapped("libncurses"));

  WorkingCopy table{MakeWorkingCopy()};
  EXPECT_EQ(create_hvlsetup(nullptr, nullptr, nullptr, table.get(), 1), 1);
  EXPECT_EQ(create_hvllogin(nullptr, nullptr, nullptr, table.get()), 1);
  ProviderList list;
  EXPECT_EQ(OpenOrMakePrefsFile(&list), 1);
  EXPECT_FALSE(FrontEndLoaded());
  EXPECT_FALSE(Mapped("libncurses"));
  EXPECT_FALSE(Mapped("hvlterm.so"));
  EXPECT_FALSE(Mapped("libQt6"));

  // The first window brings the terminal front end, and ncurses with it;
  // never Qt.
  ActiveToolkit();
  EXPECT_TRUE(FrontEndLoaded());
  EXPECT_STREQ(LoadedFrontEnd(), "hvlterm.so");
  EXPECT_TRUE(Mapped("hvlterm.so"));
  EXPECT_TRUE(Mapped("libncurses"));
  EXPECT_FALSE(Mapped("libQt6"));
}

TEST(TerminalFrontEnd, NoTerminalFailsWindowsWithAStatus) {
  // Run on its own by CTest; in a session without a terminal /dev/tty does
  // not open.
  int tty = open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (tty >= 0) {
    close(tty);
    GTEST_SKIP() << "this process has a controlling terminal";
  }
  test::TempEnv env;
  SetBundleDirectory(HVL_BUNDLE_DIR);
  testing::internal::CaptureStderr();
  EXPECT_EQ(confirmbox(reinterpret_cast<HWND>(1), "t", "Overwrite it?"), 0);
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("no controlling terminal"), std::string::npos) << err;
  EXPECT_NE(err.find("Can't load Window. Err: -2103"), std::string::npos) << err;
}

} // namespace
} // namespace hvl
