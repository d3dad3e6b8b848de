// Driver configuration against the recording installer stand-in, with the
// confirmation box answered on the in-memory toolkit. Every case runs through
// the narrow and the wide entry point's body alike.
#include <cstring>
#include <cwchar>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "confirm_window.h"
#include "entry/configdriver.h"
#include "fake_inst.h"
#include "fake_toolkit.h"
#include "temp_env.h"
#include "toolkit/platform.h"

namespace hvl::test {
namespace {

using namespace std::string_literals;

const HWND kWindow = reinterpret_cast<HWND>(1);
const char kDriver[] = "Halvern Generic ODBC";
const char kQuestion[] = "Are you sure you want to overwrite this driver ?";

enum class Box { NotAsked, Yes, No, Closed, Missing };

struct Case {
  const char *what;
  WORD request;
  const char *driver; // null for none
  const char *args;   // a list with its terminators; null for none
  std::size_t argsSize;
  HWND window = nullptr;
  bool registered = false; // listed in "ODBC Drivers"
  Box box = Box::NotAsked;
  int failWrite = 0;
  BOOL installResult = TRUE;
  BOOL removeResult = TRUE;
  BOOL result = FALSE;
  std::vector<std::string> ops; // narrow names; the wide form adds "W"
  std::vector<std::pair<unsigned, std::string>> posted = {};
  std::vector<std::pair<std::string, std::string>> written = {}; // key, value or "<null>"
};

#define LIST(s) s, sizeof(s)
#define NO_LIST nullptr, 0

const std::string kGetMode = "SQLGetConfigMode", kSetMode = "SQLSetConfigMode",
                  kPost = "SQLPostInstallerError", kLookup = "SQLGetPrivateProfileString",
                  kInstall = "SQLInstallDriverEx", kRemove = "SQLRemoveDriver",
                  kWrite = "SQLWritePrivateProfileString";
const std::pair<unsigned, std::string> kAlready{23, "Driver already installed previously."};

const Case kCases[] = {
    {"request 0",
     0,
     kDriver,
     NO_LIST,
     nullptr,
     false,
     Box::NotAsked,
     0,
     TRUE,
     TRUE,
     FALSE,
     {kPost},
     {{5, ""}}},
    {"request 101",
     101,
     kDriver,
     NO_LIST,
     nullptr,
     false,
     Box::NotAsked,
     0,
     TRUE,
     TRUE,
     FALSE,
     {kPost},
     {{5, ""}}},
    // The request is checked first: a bad name is not reported.
    {"request 101, null name",
     101,
     nullptr,
     NO_LIST,
     nullptr,
     false,
     Box::NotAsked,
     0,
     TRUE,
     TRUE,
     FALSE,
     {kPost},
     {{5, ""}}},
    {"request 0, null name",
     0,
     nullptr,
     NO_LIST,
     nullptr,
     false,
     Box::NotAsked,
     0,
     TRUE,
     TRUE,
     FALSE,
     {kPost},
     {{5, ""}}},
    {"request 4",
     4,
     kDriver,
     NO_LIST,
     nullptr,
     false,
     Box::NotAsked,
     0,
     TRUE,
     TRUE,
     FALSE,
     {kGetMode, kPost},
     {{11, ""}}},
    {"request 100",
     100,
     kDriver,
     NO_LIST,
     nullptr,
     false,
     Box::NotAsked,
     0,
     TRUE,
     TRUE,
     FALSE,
     {kGetMode, kPost},
     {{11, ""}}},
    {"remove, empty name",
     ODBC_REMOVE_DRIVER,
     "",
     NO_LIST,
     nullptr,
     false,
     Box::NotAsked,
     0,
     TRUE,
     TRUE,
     FALSE,
     {kPost},
     {{7, ""}}},
    {"install, null name",
     ODBC_INSTALL_DRIVER,
     nullptr,
     LIST("d\0Driver=x.so\0"),
     kWindow,
     false,
     Box::NotAsked,
     0,
     TRUE,
     TRUE,
     FALSE,
     {kPost},
     {{7, ""}}},

    // Install.
    {"install without a window, registered: no lookup, no question",
     ODBC_INSTALL_DRIVER,
     kDriver,
     LIST("Halvern Generic ODBC\0Driver=/x/hvlodbc.so\0Setup=/x/setup\0"),
     nullptr,
     true,
     Box::NotAsked,
     0,
     TRUE,
     TRUE,
     TRUE,
     {kGetMode, kSetMode, kSetMode, kInstall}},
    {"install with a window, unlisted: looked up, not asked",
     ODBC_INSTALL_DRIVER,
     kDriver,
     LIST("Halvern Generic ODBC\0Driver=/x/hvlodbc.so\0"),
     kWindow,
     false,
     Box::NotAsked,
     0,
     TRUE,
     TRUE,
     TRUE,
     {kGetMode, kSetMode, kLookup, kSetMode, kInstall}},
    {"install with a window, listed, Yes",
     ODBC_INSTALL_DRIVER,
     kDriver,
     LIST("Halvern Generic ODBC\0Driver=/x/hvlodbc.so\0"),
     kWindow,
     true,
     Box::Yes,
     0,
     TRUE,
     TRUE,
     TRUE,
     {kGetMode, kSetMode, kLookup, kSetMode, kInstall}},
    {"install with a window, listed, No: nothing installed",
     ODBC_INSTALL_DRIVER,
     kDriver,
     LIST("Halvern Generic ODBC\0Driver=/x/hvlodbc.so\0"),
     kWindow,
     true,
     Box::No,
     0,
     TRUE,
     TRUE,
     FALSE,
     {kGetMode, kSetMode, kLookup, kPost},
     {kAlready}},
    {"install with a window, listed, box closed: as No",
     ODBC_INSTALL_DRIVER,
     kDriver,
     LIST("Halvern Generic ODBC\0Driver=/x/hvlodbc.so\0"),
     kWindow,
     true,
     Box::Closed,
     0,
     TRUE,
     TRUE,
     FALSE,
     {kGetMode, kSetMode, kLookup, kPost},
     {kAlready}},
    {"install with a window, listed, box cannot open: as No",
     ODBC_INSTALL_DRIVER,
     kDriver,
     LIST("Halvern Generic ODBC\0Driver=/x/hvlodbc.so\0"),
     kWindow,
     true,
     Box::Missing,
     0,
     TRUE,
     TRUE,
     FALSE,
     {kGetMode, kSetMode, kLookup, kPost},
     {kAlready}},
    {"install refused by the installer",
     ODBC_INSTALL_DRIVER,
     kDriver,
     LIST("Halvern Generic ODBC\0Driver=/x/hvlodbc.so\0"),
     nullptr,
     false,
     Box::NotAsked,
     0,
     FALSE,
     TRUE,
     FALSE,
     {kGetMode, kSetMode, kSetMode, kInstall, kPost},
     {{23, "Could not add the driver informations."}}},

    // Remove.
    {"remove",
     ODBC_REMOVE_DRIVER,
     kDriver,
     NO_LIST,
     kWindow,
     true,
     Box::NotAsked,
     0,
     TRUE,
     TRUE,
     TRUE,
     {kGetMode, kSetMode, kRemove}},
    {"remove refused by the installer",
     ODBC_REMOVE_DRIVER,
     kDriver,
     NO_LIST,
     nullptr,
     true,
     Box::NotAsked,
     0,
     TRUE,
     FALSE,
     FALSE,
     {kGetMode, kSetMode, kRemove, kPost},
     {{23, "Could not remove driver informations."}}},

    // Configure.
    {"configure a=1, b=, c",
     ODBC_CONFIG_DRIVER,
     kDriver,
     LIST("a=1\0b=\0c\0"),
     nullptr,
     false,
     Box::NotAsked,
     0,
     TRUE,
     TRUE,
     TRUE,
     {kGetMode, kSetMode, kLookup, kSetMode, kWrite, kSetMode, kWrite, kSetMode, kWrite},
     {},
     {{"a", "1"}, {"b", "<null>"}, {"c", "<null>"}}},
    {"configure a=b=c: the first '=' splits",
     ODBC_CONFIG_DRIVER,
     kDriver,
     LIST("a=b=c\0"),
     nullptr,
     false,
     Box::NotAsked,
     0,
     TRUE,
     TRUE,
     TRUE,
     {kGetMode, kSetMode, kLookup, kSetMode, kWrite},
     {},
     {{"a", "b=c"}}},
    {"configure with a null list",
     ODBC_CONFIG_DRIVER,
     kDriver,
     NO_LIST,
     nullptr,
     false,
     Box::NotAsked,
     0,
     TRUE,
     TRUE,
     FALSE,
     {kGetMode, kPost},
     {{23, "No enough parameters for configuration."}}},
    {"configure with an empty list",
     ODBC_CONFIG_DRIVER,
     kDriver,
     LIST("\0"),
     nullptr,
     false,
     Box::NotAsked,
     0,
     TRUE,
     TRUE,
     FALSE,
     {kGetMode, kPost},
     {{23, "No enough parameters for configuration."}}},
    // The first key stays, the third is not tried, and the installer's own
    // error is what the caller reads: nothing posted or called after it.
    {"configure whose second write fails",
     ODBC_CONFIG_DRIVER,
     kDriver,
     LIST("a=1\0b=2\0c=3\0"),
     nullptr,
     false,
     Box::NotAsked,
     2,
     TRUE,
     TRUE,
     FALSE,
     {kGetMode, kSetMode, kLookup, kSetMode, kWrite, kSetMode, kWrite},
     {},
     {{"a", "1"}, {"b", "2"}}},
    // Only a registered driver is configured. Before, "ODBC" wrote the
    // driver manager's own trace settings, and an unregistered name made a
    // section that every unixODBC program lists as a driver.
    {"configure the driver manager's own section",
     ODBC_CONFIG_DRIVER,
     "ODBC",
     LIST("Trace=Yes\0TraceFile=/tmp/t.log\0"),
     nullptr,
     false,
     Box::NotAsked,
     0,
     TRUE,
     TRUE,
     FALSE,
     {kGetMode, kPost},
     {{7, "\"ODBC\" is a section that the drivers file keeps for itself, not a driver."}}},
    {"configure the list of drivers, any case",
     ODBC_CONFIG_DRIVER,
     "odbc DRIVERS",
     LIST("x=1\0"),
     nullptr,
     false,
     Box::NotAsked,
     0,
     TRUE,
     TRUE,
     FALSE,
     {kGetMode, kPost},
     {{7, "\"odbc DRIVERS\" is a section that the drivers file keeps for itself, not a "
          "driver."}}},
    {"configure a driver that is not registered",
     ODBC_CONFIG_DRIVER,
     "Unregistered",
     LIST("Driver=/x/other.so\0"),
     nullptr,
     false,
     Box::NotAsked,
     0,
     TRUE,
     TRUE,
     FALSE,
     {kGetMode, kSetMode, kLookup, kPost},
     {{6, "The driver \"Unregistered\" is not registered."}}},
    // The list registers the driver it names first. Before, "Mismatch" was
    // looked up and asked about, and "Other" installed over whatever it was.
    {"install a list that names another driver",
     ODBC_INSTALL_DRIVER,
     "Mismatch",
     LIST("Other\0Driver=/x/other.so\0"),
     kWindow,
     true,
     Box::NotAsked,
     0,
     TRUE,
     TRUE,
     FALSE,
     {kGetMode, kPost},
     {{7, "The driver name \"Mismatch\" is not the name that the list registers, \"Other\"."}}},
    {"install a list whose name differs in ASCII case only",
     ODBC_INSTALL_DRIVER,
     "halvern GENERIC odbc",
     LIST("Halvern Generic ODBC\0Driver=/x/hvlodbc.so\0"),
     nullptr,
     false,
     Box::NotAsked,
     0,
     TRUE,
     TRUE,
     TRUE,
     {kGetMode, kSetMode, kSetMode, kInstall}},
};

bool Installer(const std::string &op) {
  return op != kGetMode && op != kSetMode && op != kPost;
}

std::wstring Wide(const char *s, std::size_t n) {
  std::wstring out;
  for (std::size_t i = 0; i < n; ++i)
    out.push_back(static_cast<unsigned char>(s[i])); // the cases are ASCII
  return out;
}

class ConfigDriver : public ::testing::Test {
protected:
  void SetUp() override {
    SetBundleDirectory(HVL_BUNDLE_DIR);
    fake_inst::reset();
  }
  void TearDown() override { SetBundleDirectory(""); }

  // Runs one case through one form; checks what every case must hold.
  void Run(const Case &c, bool wide) {
    SCOPED_TRACE(std::string(c.what) + (wide ? " (wide)" : " (narrow)"));
    fake_inst::reset();
    fake_inst::mode = ODBC_SYSTEM_DSN;
    fake_inst::fail_write = c.failWrite;
    fake_inst::install_result = c.installResult;
    fake_inst::remove_driver_result = c.removeResult;
    if (c.registered)
      fake_inst::profile[L"ODBC Drivers"][L"Halvern Generic ODBC"] = L"Installed";
    // The driver's own section: it is registered for configuration.
    fake_inst::profile[L"Halvern Generic ODBC"][L"Driver"] = L"/x/hvlodbc.so";

    FakeToolkit tk;
    if (c.box != Box::Missing)
      tk.Define(kConfirmDefinition, BuildConfirmWindow);
    PlatformString title, message;
    if (c.box == Box::Yes || c.box == Box::No)
      tk.Script({[&](FakeToolkit &t) {
        title = t.Current()->title;
        message = t.Get(kConfirmMessage)->text;
        t.Click(t.Get(c.box == Box::Yes ? kConfirmYes : kConfirmNo));
      }});

    // Neither the message buffer nor its size is used; the length is 0.
    char narrowMessage[8];
    wchar_t wideMessage[8];
    std::memset(narrowMessage, 'm', sizeof narrowMessage);
    std::wmemset(wideMessage, L'm', 8);
    WORD length = 77;

    std::wstring driverW = c.driver != nullptr ? Wide(c.driver, std::strlen(c.driver) + 1) : L"";
    std::wstring argsW = c.args != nullptr ? Wide(c.args, c.argsSize) : L"";
    if (c.box == Box::Missing)
      ::testing::internal::CaptureStderr();
    BOOL result = wide ? ConfigDriver_Internal(c.window, c.request,
                                               c.driver != nullptr ? driverW.c_str() : nullptr,
                                               c.args != nullptr ? argsW.c_str() : nullptr,
                                               wideMessage, 8, &length, 2)
                       : ConfigDriver_Internal(c.window, c.request, c.driver, c.args, narrowMessage,
                                               8, &length, 0);
    if (c.box == Box::Missing) {
      EXPECT_EQ(::testing::internal::GetCapturedStderr(), "Can't load Window. Err: -43\n");
    }

    EXPECT_EQ(result, c.result);
    EXPECT_EQ(length, 0);
    EXPECT_EQ(std::string(narrowMessage, 8), "mmmmmmmm");
    EXPECT_EQ(std::wstring(wideMessage, 8), L"mmmmmmmm");

    std::vector<std::string> ops = c.ops;
    for (std::string &op : ops)
      if (wide && Installer(op))
        op += "W";
    EXPECT_EQ(fake_inst::ops(), ops);
    EXPECT_EQ(fake_inst::posted, c.posted);

    // Every operation in the mode read on entry; sizes of the whole buffer.
    const int size = wide ? 4096 : 16384;
    std::vector<std::pair<std::string, std::string>> written;
    for (const fake_inst::Call &call : fake_inst::calls) {
      std::string op = call.op;
      if (op == kSetMode) {
        EXPECT_EQ(call.args.at(0), L"2");
      }
      if (op == kGetMode || op == kSetMode || op == kPost)
        continue;
      EXPECT_EQ(call.mode, unsigned{ODBC_SYSTEM_DSN}) << op;
      if (wide)
        op.pop_back();
      if (op == kLookup && call.args.at(0) != L"ODBC Drivers") {
        // The driver's own section, listing its keys.
        EXPECT_EQ(call.args, (std::vector<std::wstring>{Wide(c.driver, std::strlen(c.driver)),
                                                        L"<null>", L"odbcinst.ini"}));
        EXPECT_EQ(call.length, size);
        EXPECT_EQ(call.rest, "default=");
      } else if (op == kLookup) {
        EXPECT_EQ(call.args, (std::vector<std::wstring>{L"ODBC Drivers", L"Halvern Generic ODBC",
                                                        L"odbcinst.ini"}));
        EXPECT_EQ(call.length, size);
        EXPECT_EQ(call.rest, "default=");
      } else if (op == kInstall) {
        // The list as it was given, whole.
        std::wstring list = Wide(c.args, c.argsSize);
        std::wstring joined;
        for (const wchar_t *p = list.c_str(); *p != 0; p += std::wcslen(p) + 1)
          joined += (joined.empty() ? L"" : L"|") + std::wstring(p);
        EXPECT_EQ(call.args.at(0), joined);
        EXPECT_EQ(call.length, size);
        EXPECT_EQ(call.rest, "pathIn=null pathOutLength=null usage=null request=2");
      } else if (op == kRemove) {
        EXPECT_EQ(call.args.at(0), L"Halvern Generic ODBC");
        EXPECT_EQ(call.length, TRUE); // its data sources go with it
        EXPECT_EQ(call.rest, "pathIn=null pathOutLength=null usage=null");
      } else if (op == kWrite) {
        EXPECT_EQ(call.args.at(0), L"Halvern Generic ODBC");
        EXPECT_EQ(call.args.at(3), L"odbcinst.ini");
        written.emplace_back(U8(std::u16string(call.args[1].begin(), call.args[1].end())),
                             U8(std::u16string(call.args[2].begin(), call.args[2].end())));
      }
    }
    EXPECT_EQ(written, c.written);

    if (c.failWrite != 0) {
      std::vector<std::pair<unsigned, std::string>> own = {
          {fake_inst::kOwnError, fake_inst::kOwnMessage}};
      EXPECT_EQ(fake_inst::queue, own);
    }

    bool asked = c.box == Box::Yes || c.box == Box::No || c.box == Box::Closed;
    EXPECT_EQ(tk.opened, asked ? 1 : 0);
    if (c.box == Box::Yes || c.box == Box::No) {
      EXPECT_EQ(U8(title), "Halvern Generic ODBC");
      EXPECT_EQ(U8(message), kQuestion);
    }
  }

  TempEnv env;
};

TEST_F(ConfigDriver, Requests) {
  for (const Case &c : kCases)
    for (bool wide : {false, true})
      Run(c, wide);
}

// A string longer than the work buffer is cut to fit it, in either form.
TEST_F(ConfigDriver, LongStringsAreCutToTheBuffer) {
  for (bool wide : {false, true}) {
    fake_inst::reset();
    fake_inst::profile[L"d"][L"Driver"] = L"/x/d.so";
    std::string key(20000, 'k');
    std::string list = key + "=v" + '\0' + "next=1" + '\0' + '\0';
    std::wstring listW(list.begin(), list.end());
    BOOL ok = wide ? ConfigDriver_Internal(nullptr, ODBC_CONFIG_DRIVER, L"d", listW.c_str(),
                                           nullptr, 0, nullptr, 2)
                   : ConfigDriver_Internal(nullptr, ODBC_CONFIG_DRIVER, "d", list.c_str(), nullptr,
                                           0, nullptr, 0);
    EXPECT_TRUE(ok);
    std::vector<std::wstring> keys;
    for (const fake_inst::Call &call : fake_inst::calls)
      if (call.op.rfind("SQLWritePrivateProfileString", 0) == 0) {
        keys.push_back(call.args.at(1));
        EXPECT_EQ(call.args.at(2), keys.size() == 1 ? L"<null>" : L"1");
      }
    ASSERT_EQ(keys.size(), 2u) << wide;
    EXPECT_EQ(keys[0], std::wstring(wide ? 4095 : 16383, L'k'));
    // The next string is read from the list, not from the cut copy.
    EXPECT_EQ(keys[1], L"next");
  }
}

} // namespace
} // namespace hvl::test
