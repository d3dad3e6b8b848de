/*
 * Checks how an executable's path becomes the path of the fixed resource file: the cases show the
 * text after the slash before the last one is replaced with "Resources/" and the file name, and
 * that the call fails when no slash follows the first byte or the result would not fit the output
 * buffer.
 */
#include <string>

#include <gtest/gtest.h>

#include "dialogs/resource_path.h"

namespace {

TEST(ResourcePath, FromExecutablePath) {
  struct Case {
    const char *what;
    std::string exe;
    bool ok;
    std::string path;
  } cases[] = {
      {.what = "the bundle's executable",
       .exe =
           "/p/Library/ODBC/Halvern Generic ODBC Driver.bundle/Contents/MacOS/Halvern Generic ODBC "
           "Driver",
       .ok = true,
       .path = "/p/Library/ODBC/Halvern Generic ODBC Driver.bundle/Contents/Resources/Halvern "
               "Generic ODBC "
               "Driver.rsrc"},
      {.what = "only one slash after the first byte: written after the first byte",
       .exe = "ab/c",
       .ok = true,
       .path = "aResources/Halvern Generic ODBC Driver.rsrc"},
      {.what = "a slash at the first byte only", .exe = "/abc", .ok = false, .path = ""},
      {.what = "no slash", .exe = "abc", .ok = false, .path = ""},
      {.what = "empty", .exe = "", .ok = false, .path = ""},
      {.what = "a trailing slash counts as the last one",
       .exe = "/x/MacOS/",
       .ok = true,
       .path = "/x/Resources/Halvern Generic ODBC Driver.rsrc"},
  };
  for (const Case &c : cases) {
    char out[2048];
    ASSERT_EQ(hvl::ResourcePathFromExecutable(c.exe.c_str(), out, sizeof out), c.ok) << c.what;
    if (c.ok) {
      EXPECT_EQ(std::string(out), c.path) << c.what;
    }
  }
}

TEST(ResourcePath, BoundedBy2048Bytes) {
  char out[2048];
  // Fits before the change, not after: 2000 bytes of folders, a short name.
  std::string exe = "/" + std::string(2010, 'd') + "/MacOS/x";
  // The kept prefix is 1 + 2010 + 1 = 2012 bytes; adding the 42 bytes of the file's text gives
  // 2054, past the 2047 usable bytes.
  EXPECT_FALSE(hvl::ResourcePathFromExecutable(exe.c_str(), out, sizeof out));
  // Does not fit before.
  std::string longer = "/a/" + std::string(2046, 'n');
  EXPECT_FALSE(hvl::ResourcePathFromExecutable(longer.c_str(), out, sizeof out));
  // Just fits after the change: 2047 bytes and the terminator.
  std::string prefix = "/" + std::string(2047 - 2 - 42, 'p') + "/"; // 42: the file's text
  std::string fits = prefix + "MacOS/name";
  ASSERT_TRUE(hvl::ResourcePathFromExecutable(fits.c_str(), out, sizeof out));
  EXPECT_EQ(std::string(out).size(), 2047u);
}

} // namespace
