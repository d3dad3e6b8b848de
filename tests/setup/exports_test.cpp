// Loads the built setup library as a host does and checks what it exports.
#include <dlfcn.h>

#include <cstdio>
#include <set>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "support/io.h"

namespace {

TEST(Exports, VersionAndLibname) {
  void *lib = dlopen(HVL_SETUP_PATH, RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(lib, nullptr) << dlerror();
  auto *version = static_cast<const char *const *>(dlsym(lib, "version"));
  auto *libname = static_cast<const char *const *>(dlsym(lib, "libname"));
  ASSERT_NE(version, nullptr);
  ASSERT_NE(libname, nullptr);
  EXPECT_STREQ(*version, "4.2");
  EXPECT_STREQ(*libname, "Halvern Generic ODBC Driver Setup");
  // Internal routines stay hidden.
  EXPECT_EQ(dlsym(lib, "ParseAttributes"), nullptr);
  EXPECT_EQ(dlsym(lib, "_ZN3hvl15ParseAttributesEPKvPNS_9AttrEntryEim"), nullptr);
  dlclose(lib);
}

TEST(Exports, OnlyTheListedSymbols) {
  int status = -1;
  std::istringstream lines(hvl::test::CommandOutput(
      std::string("nm -D --defined-only '") + HVL_SETUP_PATH + "'", &status));
  ASSERT_EQ(status, 0);
  std::set<std::string> names;
  for (std::string line; std::getline(lines, line);) {
    char type = 0;
    char name[400];
    if (std::sscanf(line.c_str(), "%*s %c %399s", &type, name) == 2)
      names.insert(name);
  }
  EXPECT_EQ(names, (std::set<std::string>{HVL_SETUP_EXPORTS}));
}

// Every installer call goes through the library's own handle on
// libpelmarinst: a name left to global lookup could bind to another installer
// library that the host loaded (whose wide forms take 16-bit characters).
TEST(Exports, NoInstallerFunctionIsBoundByName) {
  int status = -1;
  std::istringstream lines(hvl::test::CommandOutput(
      std::string("nm -D --undefined-only '") + HVL_SETUP_PATH + "'", &status));
  ASSERT_EQ(status, 0);
  std::string bound;
  for (std::string line; std::getline(lines, line);) {
    char name[400];
    if (std::sscanf(line.c_str(), " U %399s", name) == 1 && std::string(name).rfind("SQL", 0) == 0)
      bound += std::string(name) + " ";
  }
  EXPECT_EQ(bound, "");

  std::string needed =
      hvl::test::CommandOutput(std::string("objdump -p '") + HVL_SETUP_PATH + "' | grep NEEDED");
  EXPECT_EQ(needed.find("libpelmarinst"), std::string::npos) << needed;
  EXPECT_EQ(needed.find("libodbcinst"), std::string::npos) << needed;
  EXPECT_EQ(needed.find("Qt"), std::string::npos) << needed;
}

} // namespace
