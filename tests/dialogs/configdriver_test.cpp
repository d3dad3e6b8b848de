// Driver configuration against the recording installer stand-in, with the
// confirmation box answered on the in-memory toolkit. Every case runs through
// the narrow and the wide entry point's body alike.
#include <cstring>
#include <cwchar>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "dialogs/confirmation_controls.h"
#include "support/fake_toolkit.h"
#include "entry/configdriver.h"
#include "support/fake_inst.h"
#include "support/temp_env.h"
#include "toolkit/platform.h"

namespace hvl::test {
namespace {

using namespace std::string_literals;

// A non-null window handle for the cases that give one. Per the table, a window is what makes an
// install look up "ODBC Drivers" and, for a listed driver, ask before overwriting.
const HWND kWindow = reinterpret_cast<HWND>(1);
// The one name that Run lists in the drivers file and gives a section to. The remove, write and
// "ODBC Drivers" checks below expect this name.
const char kDriver[] = "Halvern Generic ODBC";
// The message the confirmation box must show, checked only when a scripted Yes or No click
// captured it.
const char kQuestion[] = "Are you sure you want to overwrite this driver ?";

// How the confirmation box is met. NotAsked scripts nothing and expects no window, Yes and No
// script a click, Closed scripts nothing yet expects the box to open, and Missing withholds the
// box's definition so it cannot open.
enum class Box { NotAsked, Yes, No, Closed, Missing };

// A list with its terminators, as a caller hands it; null for none.
struct List {
  // Null stands for a list the caller did not pass at all, as distinct from LIST("\0"), an empty
  // one.
  const char *data = nullptr;
  // Counts every byte, the final terminators included, so that Wide can copy embedded NULs.
  std::size_t size = 0;
};
// sizeof of a string literal counts its implicit NUL, so LIST("a=1\0") gives size 5 and the list
// ends in two NULs. A pointer argument instead of a literal would give the pointer's size.
#define LIST(s) (List{s, sizeof(s)})

// One case; a field that a row does not name keeps the value given here.
struct Case {
  const char *what = "";
  // Rows with 0 or 101 expect rejection before the config mode is read, and rows with 4 or 100
  // expect it after.
  WORD request = 0;
  const char *driver = nullptr; // null for none
  List args = {};
  HWND window = nullptr;
  bool registered = false; // listed in "ODBC Drivers"
  Box box = Box::NotAsked;
  int failWrite = 0; // the n-th write fails (from 1); 0: none does
  BOOL installResult = TRUE;
  BOOL removeResult = TRUE;
  BOOL result = FALSE;
  std::vector<std::string> ops = {}; // narrow names; the wide form adds "W"
  // Errors expected in posting order, each as code and message.
  std::vector<std::pair<unsigned, std::string>> posted = {};
  std::vector<std::pair<std::string, std::string>> written = {}; // key, value or "<null>"
};

// Operation names as the fake installer records them. Installer decides which of them Run suffixes
// with "W" for the wide form.
const std::string kGetMode = "SQLGetConfigMode", kSetMode = "SQLSetConfigMode",
                  kPost = "SQLPostInstallerError", kLookup = "SQLGetPrivateProfileString",
                  kInstall = "SQLInstallDriverEx", kRemove = "SQLRemoveDriver",
                  kWrite = "SQLWritePrivateProfileString";
// Posted when an overwrite is declined, whether by No, by closing the box, or because the box
// could not open.
const std::pair<unsigned, std::string> kAlready{23, "Driver already installed previously."};

// Requests runs each row through both forms. Fields a row omits take Case's defaults, so the table
// names only what differs.
const Case kCases[] = {
    {.what = "request 0",
     .request = 0,
     .driver = kDriver,
     .result = FALSE,
     .ops = {kPost},
     .posted = {{5, ""}}},
    {.what = "request 101",
     .request = 101,
     .driver = kDriver,
     .result = FALSE,
     .ops = {kPost},
     .posted = {{5, ""}}},
    // The request is checked first: a bad name is not reported.
    {.what = "request 101, null name",
     .request = 101,
     .driver = nullptr,
     .result = FALSE,
     .ops = {kPost},
     .posted = {{5, ""}}},
    {.what = "request 0, null name",
     .request = 0,
     .driver = nullptr,
     .result = FALSE,
     .ops = {kPost},
     .posted = {{5, ""}}},
    {.what = "request 4",
     .request = 4,
     .driver = kDriver,
     .result = FALSE,
     .ops = {kGetMode, kPost},
     .posted = {{11, ""}}},
    {.what = "request 100",
     .request = 100,
     .driver = kDriver,
     .result = FALSE,
     .ops = {kGetMode, kPost},
     .posted = {{11, ""}}},
    {.what = "remove, empty name",
     .request = ODBC_REMOVE_DRIVER,
     .driver = "",
     .result = FALSE,
     .ops = {kPost},
     .posted = {{7, ""}}},
    {.what = "install, null name",
     .request = ODBC_INSTALL_DRIVER,
     .driver = nullptr,
     .args = LIST("d\0Driver=x.so\0"),
     .window = kWindow,
     .result = FALSE,
     .ops = {kPost},
     .posted = {{7, ""}}},

    // Install.
    {.what = "install without a window, registered: no lookup, no question",
     .request = ODBC_INSTALL_DRIVER,
     .driver = kDriver,
     .args = LIST("Halvern Generic ODBC\0Driver=/x/hvlodbc.so\0Setup=/x/setup\0"),
     .registered = true,
     .result = TRUE,
     .ops = {kGetMode, kSetMode, kSetMode, kInstall}},
    {.what = "install with a window, unlisted: looked up, not asked",
     .request = ODBC_INSTALL_DRIVER,
     .driver = kDriver,
     .args = LIST("Halvern Generic ODBC\0Driver=/x/hvlodbc.so\0"),
     .window = kWindow,
     .result = TRUE,
     .ops = {kGetMode, kSetMode, kLookup, kSetMode, kInstall}},
    {.what = "install with a window, listed, Yes",
     .request = ODBC_INSTALL_DRIVER,
     .driver = kDriver,
     .args = LIST("Halvern Generic ODBC\0Driver=/x/hvlodbc.so\0"),
     .window = kWindow,
     .registered = true,
     .box = Box::Yes,
     .result = TRUE,
     .ops = {kGetMode, kSetMode, kLookup, kSetMode, kInstall}},
    {.what = "install with a window, listed, No: nothing installed",
     .request = ODBC_INSTALL_DRIVER,
     .driver = kDriver,
     .args = LIST("Halvern Generic ODBC\0Driver=/x/hvlodbc.so\0"),
     .window = kWindow,
     .registered = true,
     .box = Box::No,
     .result = FALSE,
     .ops = {kGetMode, kSetMode, kLookup, kPost},
     .posted = {kAlready}},
    {.what = "install with a window, listed, box closed: as No",
     .request = ODBC_INSTALL_DRIVER,
     .driver = kDriver,
     .args = LIST("Halvern Generic ODBC\0Driver=/x/hvlodbc.so\0"),
     .window = kWindow,
     .registered = true,
     .box = Box::Closed,
     .result = FALSE,
     .ops = {kGetMode, kSetMode, kLookup, kPost},
     .posted = {kAlready}},
    {.what = "install with a window, listed, box cannot open: as No",
     .request = ODBC_INSTALL_DRIVER,
     .driver = kDriver,
     .args = LIST("Halvern Generic ODBC\0Driver=/x/hvlodbc.so\0"),
     .window = kWindow,
     .registered = true,
     .box = Box::Missing,
     .result = FALSE,
     .ops = {kGetMode, kSetMode, kLookup, kPost},
     .posted = {kAlready}},
    {.what = "install refused by the installer",
     .request = ODBC_INSTALL_DRIVER,
     .driver = kDriver,
     .args = LIST("Halvern Generic ODBC\0Driver=/x/hvlodbc.so\0"),
     .installResult = FALSE,
     .result = FALSE,
     .ops = {kGetMode, kSetMode, kSetMode, kInstall, kPost},
     .posted = {{23, "Could not add the driver informations."}}},

    // Remove.
    {.what = "remove",
     .request = ODBC_REMOVE_DRIVER,
     .driver = kDriver,
     .window = kWindow,
     .registered = true,
     .result = TRUE,
     .ops = {kGetMode, kSetMode, kRemove}},
    {.what = "remove refused by the installer",
     .request = ODBC_REMOVE_DRIVER,
     .driver = kDriver,
     .registered = true,
     .removeResult = FALSE,
     .result = FALSE,
     .ops = {kGetMode, kSetMode, kRemove, kPost},
     .posted = {{23, "Could not remove driver informations."}}},

    // Configure.
    {.what = "configure a=1, b=, c",
     .request = ODBC_CONFIG_DRIVER,
     .driver = kDriver,
     .args = LIST("a=1\0b=\0c\0"),
     .result = TRUE,
     .ops = {kGetMode, kSetMode, kLookup, kSetMode, kWrite, kSetMode, kWrite, kSetMode, kWrite},
     .written = {{"a", "1"}, {"b", "<null>"}, {"c", "<null>"}}},
    {.what = "configure a=b=c: the first '=' splits",
     .request = ODBC_CONFIG_DRIVER,
     .driver = kDriver,
     .args = LIST("a=b=c\0"),
     .result = TRUE,
     .ops = {kGetMode, kSetMode, kLookup, kSetMode, kWrite},
     .written = {{"a", "b=c"}}},
    {.what = "configure with a null list",
     .request = ODBC_CONFIG_DRIVER,
     .driver = kDriver,
     .result = FALSE,
     .ops = {kGetMode, kPost},
     .posted = {{23, "No enough parameters for configuration."}}},
    {.what = "configure with an empty list",
     .request = ODBC_CONFIG_DRIVER,
     .driver = kDriver,
     .args = LIST("\0"),
     .result = FALSE,
     .ops = {kGetMode, kPost},
     .posted = {{23, "No enough parameters for configuration."}}},
    // The first key stays, the third is not tried, and the installer's own
    // error is what the caller reads: nothing posted or called after it.
    {.what = "configure whose second write fails",
     .request = ODBC_CONFIG_DRIVER,
     .driver = kDriver,
     .args = LIST("a=1\0b=2\0c=3\0"),
     .failWrite = 2,
     .result = FALSE,
     .ops = {kGetMode, kSetMode, kLookup, kSetMode, kWrite, kSetMode, kWrite},
     .written = {{"a", "1"}, {"b", "2"}}},
    // Only a registered driver is configured. Before, "ODBC" wrote the
    // driver manager's own trace settings, and an unregistered name made a
    // section that every unixODBC program lists as a driver.
    {.what = "configure the driver manager's own section",
     .request = ODBC_CONFIG_DRIVER,
     .driver = "ODBC",
     .args = LIST("Trace=Yes\0TraceFile=/tmp/t.log\0"),
     .result = FALSE,
     .ops = {kGetMode, kPost},
     .posted = {{7,
                 "\"ODBC\" is a section that the drivers file keeps for itself, not a driver."}}},
    {.what = "configure the list of drivers, any case",
     .request = ODBC_CONFIG_DRIVER,
     .driver = "odbc DRIVERS",
     .args = LIST("x=1\0"),
     .result = FALSE,
     .ops = {kGetMode, kPost},
     .posted = {{7, "\"odbc DRIVERS\" is a section that the drivers file keeps for itself, not a "
                    "driver."}}},
    {.what = "configure a driver that is not registered",
     .request = ODBC_CONFIG_DRIVER,
     .driver = "Unregistered",
     .args = LIST("Driver=/x/other.so\0"),
     .result = FALSE,
     .ops = {kGetMode, kSetMode, kLookup, kPost},
     .posted = {{6, "The driver \"Unregistered\" is not registered."}}},
    // The list registers the driver it names first. Before, "Mismatch" was
    // looked up and asked about, and "Other" installed over whatever it was.
    {.what = "install a list that names another driver",
     .request = ODBC_INSTALL_DRIVER,
     .driver = "Mismatch",
     .args = LIST("Other\0Driver=/x/other.so\0"),
     .window = kWindow,
     .registered = true,
     .result = FALSE,
     .ops = {kGetMode, kPost},
     .posted =
         {{7, "The driver name \"Mismatch\" is not the name that the list registers, \"Other\"."}}},
    {.what = "install a list whose name differs in ASCII case only",
     .request = ODBC_INSTALL_DRIVER,
     .driver = "halvern GENERIC odbc",
     .args = LIST("Halvern Generic ODBC\0Driver=/x/hvlodbc.so\0"),
     .result = TRUE,
     .ops = {kGetMode, kSetMode, kSetMode, kInstall}},
};

// True for the calls whose wide variant is recorded with a "W" suffix: everything except the
// config-mode calls and the error post, which Run also skips when checking modes and arguments.
bool Installer(const std::string &op) {
  return op != kGetMode && op != kSetMode && op != kPost;
}

// Widens byte by byte over exactly n bytes, so embedded NULs and the list's terminators survive.
// The unsigned char cast keeps a byte of 0x80 or above from sign-extending.
std::wstring Wide(const char *s, std::size_t n) {
  std::wstring out;
  for (std::size_t i = 0; i < n; ++i)
    out.push_back(static_cast<unsigned char>(s[i])); // the cases are ASCII
  return out;
}

class ConfigDriver : public ::testing::Test {
protected:
  void SetUp() override {
    // Set before each test and emptied in TearDown, so no later test inherits it.
    SetBundleDirectory(HVL_BUNDLE_DIR);
    fake_inst::Reset();
  }
  void TearDown() override { SetBundleDirectory(""); }

  // Runs one case through one form; checks what every case must hold.
  void Run(const Case &c, bool wide) {
    SCOPED_TRACE(std::string(c.what) + (wide ? " (wide)" : " (narrow)"));
    // Reset again for every run, since Requests runs every row twice within one test and the
    // fake's state would otherwise carry over.
    fake_inst::Reset();
    // The mode the fake reports to SQLGetConfigMode; every installer call is later checked to run
    // in it.
    fake_inst::gMode = ODBC_SYSTEM_DSN;
    fake_inst::gFailWrite = c.failWrite;
    fake_inst::gInstallResult = c.installResult;
    fake_inst::gRemoveDriverResult = c.removeResult;
    // Lists the driver as installed only when the row asks. Its own section below is added either
    // way, and configuration looks that section up.
    if (c.registered)
      fake_inst::gProfile[L"ODBC Drivers"][L"Halvern Generic ODBC"] = L"Installed";
    // The driver's own section: it is registered for configuration.
    fake_inst::gProfile[L"Halvern Generic ODBC"][L"Driver"] = L"/x/hvlodbc.so";

    // A fresh toolkit per run, so its opened count covers this call alone.
    FakeToolkit tk;
    if (c.box == Box::Missing)
      tk.Missing(kConfirmDefinition);
    PlatformString title, message;
    // The script runs once the box is up. It records the window title and the message text, then
    // clicks Yes or No.
    if (c.box == Box::Yes || c.box == Box::No)
      tk.Script({[&](FakeToolkit &t) {
        title = t.Current()->title;
        message = t.Get(kConfirmMessage)->text;
        t.Click(t.Get(c.box == Box::Yes ? kConfirmYes : kConfirmNo));
      }});

    // Neither the message buffer nor its size is used; the length is 0.
    char narrowMessage[8];
    wchar_t wideMessage[8];
    // Filled with 'm' so that any write into either buffer shows in the checks after the call.
    std::memset(narrowMessage, 'm', sizeof narrowMessage);
    std::wmemset(wideMessage, L'm', 8);
    // A non-zero start value, so reading 0 afterwards proves the call set it.
    WORD length = 77;

    // The length includes the terminator. A null name widens to an empty string but is still
    // passed as null below.
    std::wstring driverW = c.driver != nullptr ? Wide(c.driver, std::strlen(c.driver) + 1) : L"";
    // c.args.size counts the list's final NULs, so the wide copy keeps the double terminator that
    // ends the list.
    std::wstring argsW = c.args.data != nullptr ? Wide(c.args.data, c.args.size) : L"";
    // Only the Missing case prints, so output is captured only then.
    if (c.box == Box::Missing)
      ::testing::internal::CaptureStderr();
    // The wide form gets wide strings and buffer with 2 as the last argument, and the narrow form
    // gets narrow ones with 0. Both use a buffer size of 8.
    BOOL result = wide ? ConfigDriver_Internal(c.window, c.request,
                                               c.driver != nullptr ? driverW.c_str() : nullptr,
                                               c.args.data != nullptr ? argsW.c_str() : nullptr,
                                               wideMessage, 8, &length, 2)
                       : ConfigDriver_Internal(c.window, c.request, c.driver, c.args.data,
                                               narrowMessage, 8, &length, 0);
    if (c.box == Box::Missing) {
      // The exact text, error number included, that a box without its definition prints.
      EXPECT_EQ(::testing::internal::GetCapturedStderr(), "Can't load Window. Err: -43\n");
    }

    EXPECT_EQ(result, c.result);
    EXPECT_EQ(length, 0);
    EXPECT_EQ(std::string(narrowMessage, 8), "mmmmmmmm");
    EXPECT_EQ(std::wstring(wideMessage, 8), L"mmmmmmmm");

    // The expected sequence with "W" added to each installer call in the wide form. For example,
    // SQLInstallDriverEx becomes SQLInstallDriverExW while SQLGetConfigMode stays as it is.
    std::vector<std::string> ops = c.ops;
    for (std::string &op : ops)
      if (wide && Installer(op))
        op += "W";
    EXPECT_EQ(fake_inst::Ops(), ops);
    // Posted errors must match in both order and count.
    EXPECT_EQ(fake_inst::gPosted, c.posted);

    // Every operation in the mode read on entry; sizes of the whole buffer.
    const int size = wide ? 4096 : 16384;
    // Keys and values of every write, in call order, narrowed back for comparison with the row's
    // written list.
    std::vector<std::pair<std::string, std::string>> written;
    for (const fake_inst::Call &call : fake_inst::gCalls) {
      std::string op = call.op;
      // Each set-mode call must put back mode 2, ODBC_SYSTEM_DSN, the mode gMode reported on
      // entry.
      if (op == kSetMode) {
        EXPECT_EQ(call.args.at(0), L"2");
      }
      // Mode calls and posts carry no mode of their own to check; the remaining calls are
      // installer calls.
      if (op == kGetMode || op == kSetMode || op == kPost)
        continue;
      EXPECT_EQ(call.mode, unsigned{ODBC_SYSTEM_DSN}) << op;
      // Drops the "W" so that one set of checks serves both forms.
      if (wide)
        op.pop_back();
      // A lookup of any section other than "ODBC Drivers" is of the driver's own section. A null
      // key asks for the list of its key names, and the section name is compared without its
      // terminator.
      if (op == kLookup && call.args.at(0) != L"ODBC Drivers") {
        // The driver's own section, listing its keys.
        EXPECT_EQ(call.args, (std::vector<std::wstring>{Wide(c.driver, std::strlen(c.driver)),
                                                        L"<null>", L"odbcinst.ini"}));
        // The size given is the whole work buffer: 4096 in the wide form, 16384 in the narrow one.
        EXPECT_EQ(call.length, size);
        EXPECT_EQ(call.rest, "default=");
      } else if (op == kLookup) {
        EXPECT_EQ(call.args, (std::vector<std::wstring>{L"ODBC Drivers", L"Halvern Generic ODBC",
                                                        L"odbcinst.ini"}));
        EXPECT_EQ(call.length, size);
        EXPECT_EQ(call.rest, "default=");
      } else if (op == kInstall) {
        // The list as it was given, whole.
        std::wstring list = Wide(c.args.data, c.args.size);
        // The fake records the list as its strings joined by "|". The loop stops at the empty
        // string that the double terminator leaves, so "a\0b\0" becomes "a|b".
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
        // Each write goes to the driver's own section in odbcinst.ini. Argument 1 is the key and
        // argument 2 the value, recorded as "<null>" where no value was passed.
        EXPECT_EQ(call.args.at(0), L"Halvern Generic ODBC");
        EXPECT_EQ(call.args.at(3), L"odbcinst.ini");
        // The fake stores wide text; each wchar_t is cut to char16_t before U8, which holds for
        // these ASCII cases.
        written.emplace_back(U8(std::u16string(call.args[1].begin(), call.args[1].end())),
                             U8(std::u16string(call.args[2].begin(), call.args[2].end())));
      }
    }
    EXPECT_EQ(written, c.written);

    // After a failed write the queue holds just the fake's own error, so the driver posted nothing
    // on top of it.
    if (c.failWrite != 0) {
      std::vector<std::pair<unsigned, std::string>> own = {
          {fake_inst::kOwnError, fake_inst::kOwnMessage}};
      EXPECT_EQ(fake_inst::gQueue, own);
    }

    // Closed still opens the box, while NotAsked and Missing must not count an opened window.
    bool asked = c.box == Box::Yes || c.box == Box::No || c.box == Box::Closed;
    EXPECT_EQ(tk.opened, asked ? 1 : 0);
    // Title and message exist only where the script ran, that is, for Yes and No.
    if (c.box == Box::Yes || c.box == Box::No) {
      EXPECT_EQ(U8(title), "Halvern Generic ODBC");
      EXPECT_EQ(U8(message), kQuestion);
    }
  }

  TempEnv env_;
};

// Every row, narrow form first, then wide.
TEST_F(ConfigDriver, Requests) {
  for (const Case &c : kCases)
    for (bool wide : {false, true})
      Run(c, wide);
}

// A string longer than the work buffer is cut to fit it, in either form.
TEST_F(ConfigDriver, LongStringsAreCutToTheBuffer) {
  for (bool wide : {false, true}) {
    fake_inst::Reset();
    fake_inst::gProfile[L"d"][L"Driver"] = L"/x/d.so";
    // 20000 bytes exceeds both work buffers, so the key is cut in either form.
    std::string key(20000, 'k');
    // Each '\0' is appended as a char, so it stays in the string: two entries, then the empty
    // string that ends the list.
    std::string list = key + "=v" + '\0' + "next=1" + '\0' + '\0';
    // Widened char by char; the content is ASCII.
    std::wstring listW(list.begin(), list.end());
    // No message buffer and no length pointer at all, in either form.
    BOOL ok = wide ? ConfigDriver_Internal(nullptr, ODBC_CONFIG_DRIVER, L"d", listW.c_str(),
                                           nullptr, 0, nullptr, 2)
                   : ConfigDriver_Internal(nullptr, ODBC_CONFIG_DRIVER, "d", list.c_str(), nullptr,
                                           0, nullptr, 0);
    EXPECT_TRUE(ok);
    std::vector<std::wstring> keys;
    for (const fake_inst::Call &call : fake_inst::gCalls)
      if (call.op.rfind("SQLWritePrivateProfileString", 0) == 0) {
        keys.push_back(call.args.at(1));
        // The cut copy loses the "=v" beyond the buffer, so the first write has no value, while
        // the second keeps its "1".
        EXPECT_EQ(call.args.at(2), keys.size() == 1 ? L"<null>" : L"1");
      }
    ASSERT_EQ(keys.size(), 2u) << wide;
    // One less than each buffer size, 4095 of 4096 and 16383 of 16384, leaving room for the
    // terminator.
    EXPECT_EQ(keys[0], std::wstring(wide ? 4095 : 16383, L'k'));
    // The next string is read from the list, not from the cut copy.
    EXPECT_EQ(keys[1], L"next");
  }
}

} // namespace
} // namespace hvl::test
