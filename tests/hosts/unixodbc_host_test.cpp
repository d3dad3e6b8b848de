// The setup library under unixODBC 2.3.11's installer library, the one every
// Debian ODBC program uses. Its SQLConfigDataSource(W) reads the driver's
// "Setup" key from the system drivers file ($ODBCSYSINI/odbcinst.ini), loads
// our setup library, sets its own configuration mode (system for requests 4-6,
// passed on as 1-3) and calls ConfigDSN; its wide form cuts each 16-bit unit
// to one byte on the way. The driver is registered by libpelmarinst, as
// driverinstall does, and every file is read back section by section.
//
// Built twice: HVL_HOST_LINKED=1 links libodbcinst (and libodbc) as a C
// program would; HVL_HOST_LINKED=0 loads libodbcinst.so.2 with RTLD_LOCAL as
// Python's ctypes does, so that its names never enter the global scope. Neither
// program links libpelmarinst: the setup library brings it.
//
// What went wrong before: the setup library's installer calls were bound by
// global symbol lookup. Under the linked host seven of them landed in
// libodbcinst (mode, errors, SQLRemoveDSNFromIni(W), SQLWriteDSNToIni(W)) and
// three in libpelmarinst; our 32-bit L"sales" read as 16-bit text is "s", so
// removing "sales" removed [s] and kept [sales]. A configure wiped the section
// down to Driver= (libodbcinst's write) and put the values wherever
// libpelmarinst's own mode pointed. Under the RTLD_LOCAL host all ten landed in
// libpelmarinst, whose mode unixODBC never set: request 6 removed the user's
// data source, and no error the setup library posted reached the host.
#include <dlfcn.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <odbcinst.h>
#include <sql.h>
#include <sqlext.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <ostream>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <QApplication>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QString>
#include <QTest>
#include <gtest/gtest.h>

#include "support/dialog_script.h"
#include "support/ini_sections.h"
#include "support/io.h"
#include "support/qt_app.h"
#include "support/temp_config.h"

namespace fs = std::filesystem;
using namespace std::string_literals;
using namespace hvl::test;

namespace {

static_assert(sizeof(SQLWCHAR) == 2, "unixODBC's wide text is 16-bit");

const HWND kWindow = reinterpret_cast<HWND>(1);
const char kDriver[] = "Halvern Generic ODBC";
const char kLibrary[] = "/nonexistent/hvlodbc.so";

// The peer's entry points, reached as the host reaches them. clearCache is
// unixODBC's emptying of its cache of reads, exported from 2.3.12 on.
struct Peer {
  decltype(&::SQLConfigDataSource) config = nullptr;
  decltype(&::SQLConfigDataSourceW) configW = nullptr;
  decltype(&::SQLInstallerError) error = nullptr;
  decltype(&::SQLGetConfigMode) getMode = nullptr;
  decltype(&::SQLGetPrivateProfileString) getProfile = nullptr;
  void (*clearCache)() = nullptr;
};

const Peer &LoadedPeer() {
  static const Peer p = [] {
    Peer q;
#if HVL_HOST_LINKED
    q.config = &::SQLConfigDataSource;
    q.configW = &::SQLConfigDataSourceW;
    q.error = &::SQLInstallerError;
    q.getMode = &::SQLGetConfigMode;
    q.getProfile = &::SQLGetPrivateProfileString;
    q.clearCache = reinterpret_cast<void (*)()>(dlsym(RTLD_DEFAULT, "__clear_ini_cache"));
#else
    void *lib = dlopen("libodbcinst.so.2", RTLD_NOW | RTLD_LOCAL);
    if (lib == nullptr) {
      ADD_FAILURE() << dlerror();
      return q;
    }
    q.config = reinterpret_cast<decltype(q.config)>(dlsym(lib, "SQLConfigDataSource"));
    q.configW = reinterpret_cast<decltype(q.configW)>(dlsym(lib, "SQLConfigDataSourceW"));
    q.error = reinterpret_cast<decltype(q.error)>(dlsym(lib, "SQLInstallerError"));
    q.getMode = reinterpret_cast<decltype(q.getMode)>(dlsym(lib, "SQLGetConfigMode"));
    q.getProfile =
        reinterpret_cast<decltype(q.getProfile)>(dlsym(lib, "SQLGetPrivateProfileString"));
    q.clearCache = reinterpret_cast<void (*)()>(dlsym(lib, "__clear_ini_cache"));
#endif
    return q;
  }();
  return p;
}

enum class Form { kNarrow, kWide };

// UTF-16, as unixODBC's wide entry points take it; `text` may hold NULs.
std::u16string Utf16(const std::string &text) {
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())).toStdU16String();
}

// One SQLConfigDataSource(W) call; `attributes` is the list without its
// final terminator (c_str() adds it).
BOOL Configure(Form form, HWND window, WORD request, const std::string &attributes) {
  if (form == Form::kNarrow)
    return LoadedPeer().config(window, request, kDriver, attributes.c_str());
  std::u16string driver = Utf16(kDriver), list = Utf16(attributes);
  return LoadedPeer().configW(window, request, reinterpret_cast<LPCWSTR>(driver.c_str()),
                              reinterpret_cast<LPCWSTR>(list.c_str()));
}

// Every error the host's SQLInstallerError reports, in order.
std::vector<std::pair<DWORD, std::string>> InstallerErrors() {
  std::vector<std::pair<DWORD, std::string>> out;
  for (WORD i = 1; i <= 8; ++i) {
    DWORD code = 0;
    char text[SQL_MAX_MESSAGE_LENGTH] = "";
    WORD length = 0;
    RETCODE rc = LoadedPeer().error(i, &code, text, sizeof text, &length);
    if (rc != SQL_SUCCESS && rc != SQL_SUCCESS_WITH_INFO)
      break;
    out.emplace_back(code, text);
  }
  return out;
}

// unixODBC 2.3.11 keeps the last 10 errors posted to it and each of its
// calls clears only one of them, so what one call posts is still there for
// the next ones (SQLInstallerError shows the first 8). Each test starts with
// the log drained: SQLGetConfigMode clears and posts nothing.
void DrainErrors() {
  UWORD mode = 0;
  for (int i = 0; i < 10; ++i)
    LoadedPeer().getMode(&mode);
}

std::string ErrorsText() {
  std::string seen;
  for (const auto &[c, text] : InstallerErrors())
    seen += " (" + std::to_string(c) + ", \"" + text + "\")";
  return "reported:" + (seen.empty() ? " none" : seen);
}

// True when the host reports `code` with a message.
testing::AssertionResult Reported(DWORD code) {
  for (const auto &[c, text] : InstallerErrors())
    if (c == code && !text.empty())
      return testing::AssertionSuccess();
  return testing::AssertionFailure() << "error " << code << " with a message not " << ErrorsText();
}

// `before` without the data source `name`: its section and its line in
// [ODBC Data Sources].
Sections Without(Sections s, const std::string &name) {
  std::erase_if(s, [&](const auto &sec) { return sec.first == name; });
  for (auto &[sec, lines] : s)
    if (sec == "ODBC Data Sources")
      std::erase_if(lines,
                    [&](const std::string &l) { return Trim(l.substr(0, l.find('='))) == name; });
  return s;
}

std::vector<std::string> Names(const Sections &s) {
  std::vector<std::string> out;
  for (const auto &sec : s)
    out.push_back(sec.first);
  return out;
}

const std::vector<std::string> *LinesOf(const Sections &s, const std::string &name) {
  for (const auto &sec : s)
    if (sec.first == name)
      return &sec.second;
  return nullptr;
}

// Every section of `before` but `changed` is in `after`, line for line.
testing::AssertionResult Kept(const Sections &before, const Sections &after,
                              const std::string &changed) {
  for (const auto &[name, lines] : before) {
    if (name == changed)
      continue;
    const auto *now = LinesOf(after, name);
    if (now == nullptr)
      return testing::AssertionFailure() << "[" << name << "] is gone";
    if (*now != lines)
      return testing::AssertionFailure() << "[" << name << "] changed";
  }
  return testing::AssertionSuccess();
}

// A data source file with [s] and [sales] (the fault's pair: "sales" cut to
// its first letter is "s"), and [k] and [köln] (the same for a name that the
// wide form cuts to invalid UTF-8). `who` tells the user's file from the
// system's in every value.
std::string DataSources(const std::string &who) {
  std::string text = R"(; data sources of the WHO
[ODBC Data Sources]
s=Halvern Generic ODBC
sales=Halvern Generic ODBC
k=Halvern Generic ODBC
köln=Halvern Generic ODBC

[s]
Driver=LIBRARY
Host=s.WHO.example

[sales]
; kept by every rewrite
Driver=LIBRARY
Description=WHO sales
Host=sales.WHO.example
Colour=blue

[k]
Driver=LIBRARY
Host=k.WHO.example

[köln]
Driver=LIBRARY
Host=koeln.WHO.example
)";
  for (const auto &[from, to] :
       {std::pair<std::string, std::string>{"WHO", who}, {"LIBRARY", kLibrary}})
    for (std::size_t at; (at = text.find(from)) != std::string::npos;)
      text.replace(at, from.size(), to);
  return text;
}

// One folder of configuration files for the whole process: unixODBC keeps
// the paths of ODBCSYSINI and HOME from their first use for the life of the
// process. Each test empties it (and CTest runs every test in a process of
// its own). Qt runs offscreen, with one application for the process.
//
// HVL_UNIXODBC_PEER names the folder where another unixODBC's packages were
// unpacked (the tests run against it through LD_LIBRARY_PATH); the folder's
// file "unavailable" says why it could not be had, and every test is skipped
// with that reason.
class HostEnvironment : public testing::Environment {
public:
  void SetUp() override {
    if (const char *folder = getenv("HVL_UNIXODBC_PEER"); folder != nullptr && *folder != 0) {
      gPeerFolder = folder;
      std::ifstream reason(gPeerFolder / "unavailable");
      if (reason) {
        gUnavailable = std::string((std::istreambuf_iterator<char>(reason)), {});
        return;
      }
    }
    OffscreenApplication("hosts");
    // The folder is HOME and ODBCSYSINI, with the user's .odbc.ini in it.
    config_.emplace(TempConfig::Layout{"", ".config", "", ".odbc.ini"}, "hvl-hosts");
    gDir = config_->Root();
  }
  void TearDown() override { config_.reset(); }
  static inline fs::path gDir;
  static inline fs::path gPeerFolder;     // empty: the system's unixODBC
  static inline std::string gUnavailable; // why the other unixODBC is missing

private:
  std::optional<TempConfig> config_;
};
testing::Environment *const kHostEnvironment =
    testing::AddGlobalTestEnvironment(new HostEnvironment);

class UnixOdbcHost : public testing::Test {
protected:
  void SetUp() override {
    if (!HostEnvironment::gUnavailable.empty())
      GTEST_SKIP() << "unixODBC from " << HostEnvironment::gPeerFolder
                   << " is not available: " << HostEnvironment::gUnavailable;
    ASSERT_NE(LoadedPeer().config, nullptr);
    ASSERT_NE(LoadedPeer().configW, nullptr);
    ASSERT_NE(LoadedPeer().error, nullptr);
    ASSERT_NE(LoadedPeer().getMode, nullptr);
    ASSERT_NE(LoadedPeer().getProfile, nullptr);
    // Against another unixODBC, its library and not the system's must answer.
    if (!HostEnvironment::gPeerFolder.empty()) {
      Dl_info info{};
      ASSERT_NE(dladdr(reinterpret_cast<void *>(LoadedPeer().config), &info), 0);
      ASSERT_EQ(std::string(info.dli_fname).rfind(HostEnvironment::gPeerFolder.string(), 0), 0u)
          << "libodbcinst came from " << info.dli_fname << ", not from "
          << HostEnvironment::gPeerFolder;
    }
    DrainErrors();
    ASSERT_FALSE(HostEnvironment::gDir.empty());
    for (const auto &entry : fs::directory_iterator(HostEnvironment::gDir))
      fs::remove_all(entry.path());
    ASSERT_TRUE(RegisterDrivers({kDriver}));
  }

  // Registers each driver in the system drivers file with libpelmarinst, in a
  // process of its own so that this host never has it loaded before the
  // setup library brings it. Ours gets "Setup" at the build tree's library.
  static bool RegisterDrivers(const std::vector<std::string> &drivers) {
    pid_t pid = fork();
    if (pid == 0) {
      void *lib = dlopen(PELMARINST_PATH, RTLD_NOW | RTLD_LOCAL);
      if (lib == nullptr)
        _exit(2);
      auto setMode =
          reinterpret_cast<decltype(&::SQLSetConfigMode)>(dlsym(lib, "SQLSetConfigMode"));
      auto install =
          reinterpret_cast<decltype(&::SQLInstallDriverEx)>(dlsym(lib, "SQLInstallDriverEx"));
      if (setMode == nullptr || install == nullptr || !setMode(ODBC_SYSTEM_DSN))
        _exit(3);
      for (const std::string &name : drivers) {
        std::string entry =
            name + '\0' + "Driver=" + kLibrary + '\0' +
            "Setup=" + (name == kDriver ? HVL_SETUP_PATH : "/nonexistent/other-setup.so") + '\0' +
            '\0';
        char out[4096];
        WORD length = 0;
        DWORD usage = 0;
        if (!install(entry.c_str(), nullptr, out, sizeof out, &length, ODBC_INSTALL_COMPLETE,
                     &usage))
          _exit(4);
      }
      _exit(0);
    }
    int status = 0;
    return pid > 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status) &&
           WEXITSTATUS(status) == 0;
  }

  void WriteDataSources() {
    std::ofstream(UserIni(), std::ios::binary) << DataSources("user");
    std::ofstream(SystemIni(), std::ios::binary) << DataSources("system");
  }

  static fs::path UserIni() { return HostEnvironment::gDir / ".odbc.ini"; }
  static fs::path SystemIni() { return HostEnvironment::gDir / "odbc.ini"; }
};

// A script for a call that must show no dialog: fails and cancels one that
// opens.
Script NoDialog() {
  return Script({[] {
    QDialog *d = DialogWindow();
    if (d != nullptr) {
      ADD_FAILURE() << "a dialog opened";
      d->reject();
    }
    return d != nullptr;
  }});
}

// Requests 1-6 through both forms, with and without a window.
struct Case {
  WORD request;
  Form form;
  bool window;
};
void PrintTo(const Case &c, std::ostream *os) {
  *os << "request " << c.request << (c.form == Form::kWide ? " wide" : " narrow")
      << (c.window ? " with a window" : " without a window");
}

std::string CaseName(const testing::TestParamInfo<Case> &info) {
  static const char *const requests[] = {"",          "AddDsn",       "ConfigDsn",   "RemoveDsn",
                                         "AddSysDsn", "ConfigSysDsn", "RemoveSysDsn"};
  return std::string(requests[info.param.request]) + (info.param.form == Form::kWide ? "W" : "") +
         (info.param.window ? "_Window" : "_NoWindow");
}

class Requests : public UnixOdbcHost, public testing::WithParamInterface<Case> {};

TEST_P(Requests, ChangeOnlyTheirDataSourceInTheirFile) {
  const Case c = GetParam();
  WriteDataSources();
  const bool system = c.request >= ODBC_ADD_SYS_DSN;
  const WORD kind = system ? c.request - 3 : c.request;
  const fs::path target = system ? SystemIni() : UserIni();
  const fs::path other = system ? UserIni() : SystemIni();
  const std::string targetText = ReadFile(target), otherText = ReadFile(other);
  const Sections before = ReadSections(target);
  const std::string who = system ? "system" : "user";

  // Add and configure show the dialog only with a window; remove never does.
  std::vector<Script::Step> steps;
  if (c.window && kind == ODBC_ADD_DSN) {
    steps.push_back([] {
      QDialog *d = DialogWindow();
      if (d == nullptr)
        return false;
      EXPECT_EQ(Control<QLineEdit>(d, "CNTL_131")->text(), "");
      QTest::keyClicks(Control<QLineEdit>(d, "CNTL_131"), "fresh");
      QTest::mouseClick(Control<QPushButton>(d, "CNTL_128"), Qt::LeftButton);
      return true;
    });
  } else if (c.window && kind == ODBC_CONFIG_DSN) {
    steps.push_back([who] {
      QDialog *d = DialogWindow();
      if (d == nullptr)
        return false;
      // The values of the data source in the file the request names.
      EXPECT_EQ(Control<QLineEdit>(d, "CNTL_131")->text(), "sales");
      EXPECT_EQ(Control<QLineEdit>(d, "CNTL_132")->text().toStdString(), who + " sales");
      EXPECT_EQ(Control<QLineEdit>(d, "CNTL_135")->text().toStdString(),
                "sales." + who + ".example");
      QLineEdit *description = Control<QLineEdit>(d, "CNTL_132");
      description->clear();
      QTest::keyClicks(description, "edited");
      QTest::mouseClick(Control<QPushButton>(d, "CNTL_128"), Qt::LeftButton);
      return true;
    });
  }
  Script script = steps.empty() ? NoDialog() : Script(steps);

  EXPECT_TRUE(Configure(c.form, c.window ? kWindow : nullptr, c.request, "DSN=sales\0"s))
      << ErrorsText();
  EXPECT_TRUE(steps.empty() || script.Finished());
  // A call that succeeds posts no error. The setup library's look-ups of
  // values that a data source does not have are not errors of the call;
  // passed on to unixODBC they filled its log (see DrainErrors), so that the
  // host read 8 errors after a success and could not reach the real error of
  // its next call that failed.
  EXPECT_TRUE(InstallerErrors().empty()) << ErrorsText();
  EXPECT_EQ(ReadFile(other), otherText) << "the other file changed";

  const Sections after = ReadSections(target);
  if (kind == ODBC_REMOVE_DSN) {
    // [sales] and nothing else; before, [s] went and [sales] stayed.
    EXPECT_EQ(after, Without(before, "sales"));
  } else if (!c.window) {
    EXPECT_EQ(ReadFile(target), targetText) << "written without a window";
  } else if (kind == ODBC_ADD_DSN) {
    auto expectedNames = Names(before);
    expectedNames.push_back("fresh");
    EXPECT_EQ(Names(after), expectedNames);
    EXPECT_TRUE(Kept(before, after, "ODBC Data Sources"));
    EXPECT_EQ(Section(target, "ODBC Data Sources")["fresh"], kDriver);
    // A new data source names its driver, as unixODBC writes it.
    EXPECT_EQ(Section(target, "fresh")["Driver"], kDriver);
  } else {
    // Configure: the edit lands in [sales] of this file, which keeps its
    // comment and the key the kit does not know; every other section stays.
    EXPECT_EQ(Names(after), Names(before));
    EXPECT_TRUE(Kept(before, after, "sales"));
    auto keys = Section(target, "sales");
    EXPECT_EQ(keys["Description"], "edited");
    EXPECT_EQ(keys["Host"], "sales." + who + ".example");
    EXPECT_EQ(keys["Colour"], "blue");
    EXPECT_EQ(keys["Driver"], kLibrary);
    const auto *lines = LinesOf(after, "sales");
    ASSERT_NE(lines, nullptr);
    EXPECT_EQ(lines->front(), "; kept by every rewrite");
  }
}

std::vector<Case> AllCases() {
  std::vector<Case> out;
  for (WORD r = ODBC_ADD_DSN; r <= ODBC_REMOVE_SYS_DSN; ++r)
    for (Form f : {Form::kNarrow, Form::kWide})
      for (bool w : {false, true})
        out.push_back({r, f, w});
  return out;
}
INSTANTIATE_TEST_SUITE_P(OneToSix, Requests, testing::ValuesIn(AllCases()), CaseName);

// A name beyond ASCII. The narrow form passes UTF-8 through; the wide form
// cuts "köln" to the bytes 6B F6 6C 6E, which are not UTF-8 and name nothing:
// removing or configuring it is refused before anything is shown or changed.
// Before, the setup library read the cut bytes as far as they went ("k"):
// removed [k], or opened [k] in the dialog.
TEST_F(UnixOdbcHost, NameBeyondAscii) {
  struct Row {
    WORD request;
    Form form;
    bool removed; // else refused with ODBC_ERROR_INVALID_NAME
  } rows[] = {
      {ODBC_REMOVE_DSN, Form::kNarrow, true}, {ODBC_REMOVE_SYS_DSN, Form::kNarrow, true},
      {ODBC_REMOVE_DSN, Form::kWide, false},  {ODBC_REMOVE_SYS_DSN, Form::kWide, false},
      {ODBC_CONFIG_DSN, Form::kWide, false},  {ODBC_CONFIG_SYS_DSN, Form::kWide, false},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE("request " + std::to_string(row.request) +
                 (row.form == Form::kWide ? " wide" : " narrow"));
    WriteDataSources();
    const bool system = row.request >= ODBC_ADD_SYS_DSN;
    const fs::path target = system ? SystemIni() : UserIni();
    const std::string otherText = ReadFile(system ? UserIni() : SystemIni());
    const Sections before = ReadSections(target);
    Script script = NoDialog();
    BOOL ok = Configure(row.form, kWindow, row.request, "DSN=köln\0"s);
    EXPECT_EQ(ReadFile(system ? UserIni() : SystemIni()), otherText);
    if (row.removed) {
      EXPECT_TRUE(ok) << ErrorsText();
      EXPECT_EQ(ReadSections(target), Without(before, "köln"));
    } else {
      EXPECT_FALSE(ok);
      EXPECT_TRUE(Reported(ODBC_ERROR_INVALID_NAME));
      EXPECT_EQ(ReadSections(target), before);
    }
  }
}

// A new name in the dialog moves the data source within the file the request
// names: the old name goes from that file only, though the other holds a
// [sales] too.
TEST_F(UnixOdbcHost, RenameStaysInItsFile) {
  for (WORD request : {ODBC_CONFIG_DSN, ODBC_CONFIG_SYS_DSN}) {
    SCOPED_TRACE("request " + std::to_string(request));
    WriteDataSources();
    const bool system = request == ODBC_CONFIG_SYS_DSN;
    const fs::path target = system ? SystemIni() : UserIni();
    const std::string otherText = ReadFile(system ? UserIni() : SystemIni());
    const std::string who = system ? "system" : "user";
    const Sections before = Without(ReadSections(target), "sales");
    Script script({[] {
      QDialog *d = DialogWindow();
      if (d == nullptr)
        return false;
      QLineEdit *name = Control<QLineEdit>(d, "CNTL_131");
      name->clear();
      QTest::keyClicks(name, "sales2");
      QTest::mouseClick(Control<QPushButton>(d, "CNTL_128"), Qt::LeftButton);
      return true;
    }});
    EXPECT_TRUE(Configure(Form::kNarrow, kWindow, request, "DSN=sales\0"s)) << ErrorsText();
    EXPECT_TRUE(script.Finished());
    EXPECT_EQ(ReadFile(system ? UserIni() : SystemIni()), otherText);
    const Sections after = ReadSections(target);
    auto expectedNames = Names(before);
    expectedNames.push_back("sales2");
    EXPECT_EQ(Names(after), expectedNames);
    EXPECT_TRUE(Kept(before, after, "ODBC Data Sources"));
    auto sources = Section(target, "ODBC Data Sources");
    EXPECT_EQ(sources.count("sales"), 0u);
    EXPECT_EQ(sources["sales2"], kDriver);
    auto keys = Section(target, "sales2");
    EXPECT_EQ(keys["Description"], who + " sales");
    EXPECT_EQ(keys["Host"], "sales." + who + ".example");
  }
}

// Errors reach the host's SQLInstallerError, with a message, whichever
// library posted them. Before, unixODBC dropped an error posted with a null
// message (request 7), and under the RTLD_LOCAL host an error posted in
// libpelmarinst (a refused name) never reached it.
TEST_F(UnixOdbcHost, ErrorsReachTheHostWithAMessage) {
  WriteDataSources();
  const std::string user = ReadFile(UserIni()), system = ReadFile(SystemIni());

  // unixODBC passes ODBC_REMOVE_DEFAULT_DSN on as it is; the setup library
  // knows no such request.
  {
    Script script = NoDialog();
    EXPECT_FALSE(Configure(Form::kNarrow, kWindow, ODBC_REMOVE_DEFAULT_DSN, "DSN=sales\0"s));
    EXPECT_TRUE(Reported(ODBC_ERROR_REQUEST_FAILED));
  }

  // A name that the store refuses, typed into the dialog, is named in an
  // alert while the dialog stays open; Cancel then stores nothing.
  {
    QString alertText;
    Script script({[] {
                     QDialog *d = DialogWindow();
                     if (d == nullptr)
                       return false;
                     QTest::keyClicks(Control<QLineEdit>(d, "CNTL_131"), "bad]name");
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
                   [] {
                     QDialog *d = DialogWindow();
                     if (d == nullptr || AlertWindow() != nullptr)
                       return false;
                     QTest::mouseClick(Control<QPushButton>(d, "CNTL_129"), Qt::LeftButton);
                     return true;
                   }});
    EXPECT_TRUE(Configure(Form::kNarrow, kWindow, ODBC_ADD_DSN, "\0"s));
    EXPECT_TRUE(script.Finished());
    EXPECT_TRUE(alertText.contains("\"bad]name\" cannot be used")) << alertText.toStdString();
  }
  EXPECT_EQ(ReadFile(UserIni()), user);
  EXPECT_EQ(ReadFile(SystemIni()), system);
}

// unixODBC's `odbcinst -q -s` creates an empty user odbc.ini, 0644. Written
// as a new file, it becomes the owner's alone once a password is in it.
// Before, it stayed 0644 with the password inside.
TEST_F(UnixOdbcHost, EmptyUserFileBecomesPrivateWithAPassword) {
  std::string out = CommandOutput("odbcinst -q -s 2>&1");
  ASSERT_TRUE(fs::exists(UserIni())) << "odbcinst created no user file: " << out;
  ASSERT_EQ(fs::file_size(UserIni()), 0u);
  ASSERT_EQ(chmod(UserIni().c_str(), 0644), 0);

  Script script({[] {
    QDialog *d = DialogWindow();
    if (d == nullptr)
      return false;
    QTest::keyClicks(Control<QLineEdit>(d, "CNTL_131"), "withpw");
    QTest::mouseClick(Control<QPushButton>(d, "CNTL_128"), Qt::LeftButton);
    return true;
  }});
  EXPECT_TRUE(Configure(Form::kNarrow, kWindow, ODBC_ADD_DSN, "PWD=secret\0"s));
  EXPECT_TRUE(script.Finished());
  EXPECT_EQ(Section(UserIni(), "withpw")["Password"], "secret");
  struct stat st {};
  ASSERT_EQ(stat(UserIni().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0600u);
}

#if HVL_HOST_LINKED
// Every program on unixODBC takes each section of odbcinst.ini for a driver.
// Before, libpelmarinst's registration added an [ODBC Drivers] section, and
// SQLDrivers (pyodbc.drivers(), `odbcinst -q -d`) listed a driver by that name.
TEST_F(UnixOdbcHost, SqlDriversListsExactlyTheRegisteredDrivers) {
  ASSERT_TRUE(RegisterDrivers({"Other ODBC"}));
  SQLHENV env = SQL_NULL_HENV;
  ASSERT_TRUE(SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env)));
  ASSERT_TRUE(SQL_SUCCEEDED(
      SQLSetEnvAttr(env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0)));
  std::set<std::string> listed;
  SQLUSMALLINT direction = SQL_FETCH_FIRST;
  SQLCHAR name[256], attributes[1024];
  SQLSMALLINT nameLength = 0, attributesLength = 0;
  while (SQL_SUCCEEDED(SQLDrivers(env, direction, name, sizeof name, &nameLength, attributes,
                                  sizeof attributes, &attributesLength))) {
    listed.insert(reinterpret_cast<const char *>(name));
    direction = SQL_FETCH_NEXT;
  }
  SQLFreeHandle(SQL_HANDLE_ENV, env);
  EXPECT_EQ(listed, (std::set<std::string>{kDriver, "Other ODBC"}));
}
#endif

// unixODBC keeps what its SQLGetPrivateProfileString read for up to 20
// seconds and clears it only on its own writes. After the setup library
// wrote for it, the host reads what is in the file: unixODBC 2.3.12 exports
// __clear_ini_cache, which the setup library calls when a call that wrote
// ends. Before, the removed data source's value still came back.
TEST_F(UnixOdbcHost, HostReadsWhatWasWrittenForIt) {
  if (LoadedPeer().clearCache == nullptr)
    GTEST_SKIP() << "this unixODBC (before 2.3.12) exports no __clear_ini_cache: its reads may "
                    "answer from its cache for 20 seconds after the setup library wrote";
  WriteDataSources();
  auto hostValue = [] {
    char value[256] = "";
    LoadedPeer().getProfile("sales", "Host", "<none>", value, sizeof value, "odbc.ini");
    return std::string(value);
  };
  ASSERT_EQ(hostValue(), "sales.user.example"); // the user's file first
  Script script = NoDialog();
  ASSERT_TRUE(Configure(Form::kNarrow, nullptr, ODBC_REMOVE_DSN, "DSN=sales\0"s)) << ErrorsText();
  EXPECT_EQ(hostValue(), "sales.system.example");
  ASSERT_TRUE(Configure(Form::kNarrow, nullptr, ODBC_REMOVE_SYS_DSN, "DSN=sales\0"s))
      << ErrorsText();
  EXPECT_EQ(hostValue(), "<none>");
}

} // namespace
