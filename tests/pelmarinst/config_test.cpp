// SQLConfigDataSource(W) and SQLConfigDriver(W) against stand-in setup
// libraries.
#include <dlfcn.h>

#include <cstring>
#include <string>

#include "fake_setup.h"
#include "inst_env.h"

namespace {

const FakeRecord &Last(const char *lib) {
  void *h = dlopen(lib, RTLD_NOW | RTLD_NOLOAD);
  EXPECT_NE(h, nullptr) << lib;
  // Static, so the reference handed back on failure stays valid after the function returns.
  static FakeRecord none;
  if (h == nullptr)
    return none;
  auto fn = reinterpret_cast<const void *(*)()>(dlsym(h, "FakeLast"));
  dlclose(h);
  return *static_cast<const FakeRecord *>(fn());
}

// Registers, for the whole system, one driver per kind of case. Narrow and Wide each have a setup
// library. Both names the wide library. NoSetup has no Setup key. Broken points at a library that
// does not exist.
class Config : public InstEnv {
protected:
  void SetUp() override {
    InstEnv::SetUp();
    Put(SystemDrivers(),
        std::string("[ODBC Drivers]\nNarrow=Installed\nWide=Installed\n") +
            "[Narrow]\nSetup=" + FAKE_NARROW_PATH + "\n" + "[Wide]\nSetup=" + FAKE_WIDE_PATH +
            "\n" + "[Both]\nSetup=" + FAKE_WIDE_PATH + "\n" + "[NoSetup]\nDriver=/x.so\n" +
            "[Broken]\nSetup=/nonexistent/setup.so\n");
    // The user's registration comes first.
    Put(UserDrivers(), std::string("[Both]\nSetup=") + FAKE_NARROW_PATH + "\n");
  }
};

// For each case: set the mode, make one request, then check what reached the setup. The *_SYS_DSN
// requests arrive as their plain form with the mode at ODBC_SYSTEM_DSN. A plain request under
// ODBC_BOTH_DSN runs in ODBC_USER_DSN. Example: modeBefore USER with ODBC_CONFIG_SYS_DSN gives
// passed ODBC_CONFIG_DSN and modeDuring SYSTEM.
TEST_F(Config, DataSourceRequestsAndModes) {
  // A made-up handle that is never dereferenced; it only shows that the parent window is passed
  // through unchanged.
  const HWND window = reinterpret_cast<HWND>(1);
  struct Case {
    UWORD modeBefore;
    WORD request;
    WORD passed;
    UWORD modeDuring;
  } cases[] = {
      {.modeBefore = ODBC_BOTH_DSN,
       .request = ODBC_ADD_DSN,
       .passed = ODBC_ADD_DSN,
       .modeDuring = ODBC_USER_DSN},
      {.modeBefore = ODBC_BOTH_DSN,
       .request = ODBC_CONFIG_DSN,
       .passed = ODBC_CONFIG_DSN,
       .modeDuring = ODBC_USER_DSN},
      {.modeBefore = ODBC_SYSTEM_DSN,
       .request = ODBC_REMOVE_DSN,
       .passed = ODBC_REMOVE_DSN,
       .modeDuring = ODBC_SYSTEM_DSN}, // the caller's choice
      {.modeBefore = ODBC_BOTH_DSN,
       .request = ODBC_ADD_SYS_DSN,
       .passed = ODBC_ADD_DSN,
       .modeDuring = ODBC_SYSTEM_DSN},
      {.modeBefore = ODBC_USER_DSN,
       .request = ODBC_CONFIG_SYS_DSN,
       .passed = ODBC_CONFIG_DSN,
       .modeDuring = ODBC_SYSTEM_DSN},
      {.modeBefore = ODBC_BOTH_DSN,
       .request = ODBC_REMOVE_SYS_DSN,
       .passed = ODBC_REMOVE_DSN,
       .modeDuring = ODBC_SYSTEM_DSN},
  };
  for (const Case &c : cases) {
    SQLSetConfigMode(c.modeBefore);
    // The attributes form a null-separated list, ended by the literal's own extra null. The record
    // joins the pairs with '|'.
    ASSERT_TRUE(SQLConfigDataSource(window, c.request, "Narrow", "DSN=s\0Host=h\0"));
    const FakeRecord &r = Last(FAKE_NARROW_PATH);
    EXPECT_EQ(r.parent, window);
    EXPECT_EQ(r.request, c.passed);
    EXPECT_EQ(r.mode, c.modeDuring) << "request " << c.request;
    EXPECT_EQ(r.driver, "Narrow");
    EXPECT_EQ(r.attributes, "DSN=s|Host=h");
    // 99 is not a mode, so a call that left the mode untouched would show up. Every case expects
    // ODBC_BOTH_DSN afterwards, including those that began in USER or SYSTEM mode.
    UWORD after = 99;
    SQLGetConfigMode(&after);
    EXPECT_EQ(after, ODBC_BOTH_DSN);
  }
}

// A narrow call reaches the wide-only setup with its UTF-8 converted to wide, and the record shows
// the text in UTF-8 again. A wide call reaches the narrow setup converted back to UTF-8. A null
// attribute list stays null and is recorded as "<null>".
TEST_F(Config, EachFormFallsBackToTheOther) {
  ASSERT_TRUE(SQLConfigDataSource(nullptr, ODBC_ADD_DSN, "Wide", "DSN=\xC3\xA9t\xC3\xA9\0"));
  EXPECT_TRUE(Last(FAKE_WIDE_PATH).wide);
  EXPECT_EQ(Last(FAKE_WIDE_PATH).attributes, "DSN=\xC3\xA9t\xC3\xA9");
  EXPECT_EQ(Last(FAKE_WIDE_PATH).parent, nullptr);
  ASSERT_TRUE(SQLConfigDataSourceW(nullptr, ODBC_CONFIG_DSN, L"Narrow", L"DSN=\u00e9\0A=b\0"));
  EXPECT_FALSE(Last(FAKE_NARROW_PATH).wide);
  EXPECT_EQ(Last(FAKE_NARROW_PATH).attributes, "DSN=\xC3\xA9|A=b");
  ASSERT_TRUE(SQLConfigDataSourceW(nullptr, ODBC_CONFIG_DSN, L"Wide", nullptr));
  EXPECT_EQ(Last(FAKE_WIDE_PATH).attributes, "<null>");
  // The user's registration of "Both" names the narrow library.
  int before = Last(FAKE_NARROW_PATH).calls;
  // Lower-case "both" still finds the driver. Because the user's registration comes first, the
  // narrow library's call count rises by exactly one.
  ASSERT_TRUE(SQLConfigDataSource(nullptr, ODBC_ADD_DSN, "both", "DSN=x\0"));
  EXPECT_EQ(Last(FAKE_NARROW_PATH).calls, before + 1);

  char msg[64];
  WORD len = 0;
  // The wide setup's message comes back converted to UTF-8 in the narrow buffer.
  ASSERT_TRUE(SQLConfigDriver(reinterpret_cast<HWND>(1), ODBC_CONFIG_DRIVER, "Wide", "k=v\0", msg,
                              sizeof msg, &len));
  EXPECT_STREQ(msg, "wide says h\xC3\xA9llo");
  EXPECT_EQ(Last(FAKE_WIDE_PATH).request, ODBC_CONFIG_DRIVER);
  EXPECT_EQ(Last(FAKE_WIDE_PATH).parent, reinterpret_cast<HWND>(1));
  wchar_t wmsg[8];
  // Eight wide characters of room hold seven characters plus the terminator, hence "narrow ".
  ASSERT_TRUE(SQLConfigDriverW(nullptr, ODBC_INSTALL_DRIVER, L"Narrow", L"a=1\0", wmsg, 8, &len));
  EXPECT_STREQ(wmsg, L"narrow "); // cut to the wide buffer
  EXPECT_EQ(Last(FAKE_NARROW_PATH).attributes, "a=1");

  // The length given back is the whole message's, in the caller's units,
  // whatever room the caller gave for it.
  struct {
    char *buffer;
    WORD size;
  } rooms[] = {{msg, sizeof msg}, {msg, 6}, {nullptr, 0}};
  for (const auto &r : rooms) {
    len = 0;
    ASSERT_TRUE(
        SQLConfigDriver(nullptr, ODBC_CONFIG_DRIVER, "Wide", "k=v\0", r.buffer, r.size, &len));
    // 11 characters for "wide says h", 2 bytes for the accented e and 3 for "llo" make 16.
    EXPECT_EQ(len, 16) << r.size; // "wide says h\u00e9llo" in UTF-8 bytes
    len = 0;
    // The wide call gets a buffer only when the row has one, with 8 or 0 characters of room.
    ASSERT_TRUE(SQLConfigDriverW(nullptr, ODBC_CONFIG_DRIVER, L"Narrow", L"a=1\0",
                                 r.buffer != nullptr ? wmsg : nullptr, r.size != 0 ? 8 : 0, &len));
    // 13 characters for "narrow says h", 1 for the accented e and 3 for "llo" make 17.
    EXPECT_EQ(len, 17) << r.size; // "narrow says h\u00e9llo" in wide characters
  }
}

// Cases run in order of how far the call gets: a bad request type, a missing name, an unknown
// driver or one with no setup, a library that does not load, and finally the setup refusing. Going
// by the cases' own notes, FAIL makes the setup post its own error, and QUIET makes it refuse
// without one, which gives the generic ODBC_ERROR_REQUEST_FAILED.
TEST_F(Config, Failures) {
  struct Case {
    WORD request;
    const char *driver;
    const char *attributes;
    DWORD code;
  } cases[] = {
      {.request = 0, .driver = "Narrow", .attributes = "", .code = ODBC_ERROR_INVALID_REQUEST_TYPE},
      {.request = 7, .driver = "Narrow", .attributes = "", .code = ODBC_ERROR_INVALID_REQUEST_TYPE},
      {.request = ODBC_ADD_DSN, .driver = "", .attributes = "", .code = ODBC_ERROR_INVALID_NAME},
      {.request = ODBC_ADD_DSN,
       .driver = nullptr,
       .attributes = "",
       .code = ODBC_ERROR_INVALID_NAME},
      {.request = ODBC_ADD_DSN,
       .driver = "Unknown",
       .attributes = "",
       .code = ODBC_ERROR_COMPONENT_NOT_FOUND},
      {.request = ODBC_ADD_DSN,
       .driver = "NoSetup",
       .attributes = "",
       .code = ODBC_ERROR_COMPONENT_NOT_FOUND},
      {.request = ODBC_ADD_DSN,
       .driver = "Broken",
       .attributes = "",
       .code = ODBC_ERROR_LOAD_LIB_FAILED},
      {.request = ODBC_ADD_DSN,
       .driver = "Narrow",
       .attributes = "FAIL\0",
       .code = ODBC_ERROR_DRIVER_SPECIFIC}, // the setup's own error
      {.request = ODBC_ADD_DSN,
       .driver = "Narrow",
       .attributes = "QUIET\0",
       .code = ODBC_ERROR_REQUEST_FAILED}, // refused without one
  };
  for (const Case &c : cases) {
    // The mode is set to SYSTEM before each call, so the check after the call sees it reset even
    // when the call failed before reaching any setup.
    SQLSetConfigMode(ODBC_SYSTEM_DSN);
    EXPECT_FALSE(SQLConfigDataSource(nullptr, c.request, c.driver, c.attributes));
    EXPECT_EQ(FirstError(), c.code) << c.request << " " << (c.driver ? c.driver : "<null>");
    // Back to both, however early the call failed.
    UWORD mode = 99;
    SQLGetConfigMode(&mode);
    EXPECT_EQ(mode, ODBC_BOTH_DSN) << c.request << " " << (c.driver ? c.driver : "<null>");
  }
  // 101 is not among the driver request types.
  EXPECT_FALSE(SQLConfigDriver(nullptr, 101, "Narrow", nullptr, nullptr, 0, nullptr));
  EXPECT_EQ(FirstError(), static_cast<DWORD>(ODBC_ERROR_INVALID_REQUEST_TYPE));
  // A remove request still has to load the setup library, so Broken fails at the load.
  EXPECT_FALSE(
      SQLConfigDriver(nullptr, ODBC_REMOVE_DRIVER, "Broken", nullptr, nullptr, 0, nullptr));
  EXPECT_EQ(FirstError(), static_cast<DWORD>(ODBC_ERROR_LOAD_LIB_FAILED));
}

// An install request of a driver that is not registered yet (or has no
// "Setup" key) is set up by the library the registration's Setup= pair
// names; a registered Setup key wins over the pair.
TEST_F(Config, InstallFindsTheSetupLibraryInTheList) {
  using namespace std::string_literals;
  // Each case pairs a driver name and an install list with the library expected to be called. When
  // none is expected, it gives the error code instead.
  struct Case {
    const char *why;
    const char *driver;
    std::string list;
    const char *library; // the one called, or null for none
    DWORD code;          // the error when none is called
  } const cases[] = {
      {.why = "a new driver",
       .driver = "New",
       .list = "New\0Driver=/x.so\0Setup="s + FAKE_WIDE_PATH + '\0',
       .library = FAKE_WIDE_PATH,
       .code = 0},
      {.why = "the key in any case",
       .driver = "New",
       .list = "New\0setup="s + FAKE_NARROW_PATH + '\0',
       .library = FAKE_NARROW_PATH,
       .code = 0},
      {.why = "registered without a Setup key",
       .driver = "NoSetup",
       .list = "NoSetup\0Setup="s + FAKE_NARROW_PATH + '\0',
       .library = FAKE_NARROW_PATH,
       .code = 0},
      {.why = "registered: its own key wins",
       .driver = "Narrow",
       .list = "Narrow\0Setup="s + FAKE_WIDE_PATH + '\0',
       .library = FAKE_NARROW_PATH,
       .code = 0},
      // The list's first string is the driver's name, never a pair.
      {.why = "the name is not a pair",
       .driver = "New",
       .list = "Setup="s + FAKE_NARROW_PATH + '\0',
       .library = nullptr,
       .code = ODBC_ERROR_COMPONENT_NOT_FOUND},
      {.why = "no pair",
       .driver = "New",
       .list = "New\0Driver=/x.so\0"s,
       .library = nullptr,
       .code = ODBC_ERROR_COMPONENT_NOT_FOUND},
      {.why = "a pair naming no library",
       .driver = "New",
       .list = "New\0Setup=/nonexistent/s.so\0"s,
       .library = nullptr,
       .code = ODBC_ERROR_LOAD_LIB_FAILED},
  };
  // Both stand-ins loaded, so that their records can be read before a call.
  ASSERT_NE(dlopen(FAKE_NARROW_PATH, RTLD_NOW), nullptr);
  // Loaded with a handle that is never closed, so Last can read each record before the first call.
  ASSERT_NE(dlopen(FAKE_WIDE_PATH, RTLD_NOW), nullptr);
  for (const Case &c : cases) {
    SCOPED_TRACE(c.why);
    int narrowCalls = Last(FAKE_NARROW_PATH).calls;
    int wideCalls = Last(FAKE_WIDE_PATH).calls;
    // c.list ends in its last pair's null. The added null ends the whole list.
    std::string list = c.list + '\0';
    BOOL ok =
        SQLConfigDriver(nullptr, ODBC_INSTALL_DRIVER, c.driver, list.c_str(), nullptr, 0, nullptr);
    std::string why;
    FirstError(&why);
    EXPECT_EQ(ok, c.library != nullptr ? TRUE : FALSE) << why;
    if (c.library == nullptr) {
      EXPECT_EQ(FirstError(), c.code);
    }
    bool narrow = c.library != nullptr && std::string(c.library) == FAKE_NARROW_PATH;
    bool wide = c.library != nullptr && std::string(c.library) == FAKE_WIDE_PATH;
    EXPECT_EQ(Last(FAKE_NARROW_PATH).calls, narrowCalls + (narrow ? 1 : 0));
    EXPECT_EQ(Last(FAKE_WIDE_PATH).calls, wideCalls + (wide ? 1 : 0));

    // The wide form alike.
    std::wstring wlist(list.begin(), list.end());
    // strlen is safe here because every case's driver name is non-null.
    std::wstring wdriver(c.driver, c.driver + std::strlen(c.driver));
    ok = SQLConfigDriverW(nullptr, ODBC_INSTALL_DRIVER, wdriver.c_str(), wlist.c_str(), nullptr, 0,
                          nullptr);
    EXPECT_EQ(ok, c.library != nullptr ? TRUE : FALSE);
    // The counts are still compared with the values taken before the narrow call, so a case that
    // calls a library adds 2 there.
    EXPECT_EQ(Last(FAKE_NARROW_PATH).calls, narrowCalls + (narrow ? 2 : 0));
    EXPECT_EQ(Last(FAKE_WIDE_PATH).calls, wideCalls + (wide ? 2 : 0));
  }
  // Only an install looks at the list.
  std::string list = "New\0Setup="s + FAKE_NARROW_PATH + '\0' + '\0';
  // A configure request ignores the list. "New" is not registered, so no setup is found.
  EXPECT_FALSE(
      SQLConfigDriver(nullptr, ODBC_CONFIG_DRIVER, "New", list.c_str(), nullptr, 0, nullptr));
  EXPECT_EQ(FirstError(), static_cast<DWORD>(ODBC_ERROR_COMPONENT_NOT_FOUND));
}

} // namespace
