// odbcadm connect. The driver's setup library is found as a driver manager
// finds it: the data source's driver from "ODBC Data Sources" (or a DRIVER=
// pair), that driver's "Setup" key in odbcinst.ini, the library loaded with
// dlopen and its connection prompt called by name.
#include "connect.h"

#include <fcntl.h>
#include <unistd.h>
#include <dlfcn.h>
#include <strings.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "pelmarinst.h"

namespace odbcadm {

const char kConnectSummary[] = "complete a connection string, asking for the login if needed";

namespace {

constexpr char kTool[] = "odbcadm";
enum Exit : int { kOk = 0, kFailed = 1, kUsage = 2 };

// The connection prompt of a setup library, narrow form.
using Prompt = RETCODE (*)(HWND, char *, std::uint32_t, std::int32_t *, unsigned, UWORD *);
constexpr char kPromptSymbol[] = "_pelmardm_drvconn_dialbox";

// Room for the longest string a prompt hands back: 4096 characters of up to
// six bytes each, with its terminator.
constexpr std::size_t kOutSize = 4096 * 6 + 1;

struct Options {
  std::string dsn;                // empty: none named
  std::string driver;             // from a DRIVER= pair
  std::vector<std::string> pairs; // KEY=VALUE, as given
  bool prompt = true;
  bool window = true;
  UWORD mode = ODBC_BOTH_DSN;
};

void complain(const std::string &message) {
  std::fprintf(stderr, "%s: %s\n", kTool, message.c_str());
}

int usageError(const std::string &message) {
  complain(message);
  std::fprintf(stderr, "Try '%s connect --help'.\n", kTool);
  return kUsage;
}

bool hasDisplay() {
  for (const char *name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) {
    const char *value = std::getenv(name);
    if (value != nullptr && *value != '\0')
      return true;
  }
  // The setup library shows its dialogs in a terminal too: when asked to
  // (HVL_FRONTEND=terminal), or when the process has a controlling terminal.
  const char *frontEnd = std::getenv("HVL_FRONTEND");
  if (frontEnd != nullptr && std::strcmp(frontEnd, "terminal") == 0)
    return true;
  int tty = open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (tty >= 0) {
    close(tty);
    return true;
  }
  return false;
}

bool keyIs(const std::string &pair, const char *key) {
  std::size_t n = std::strlen(key);
  return pair.size() > n && pair[n] == '=' && strncasecmp(pair.c_str(), key, n) == 0;
}

// A DRIVER= value may be braced, as in a connection string.
std::string unbrace(std::string value) {
  if (value.size() >= 2 && value.front() == '{' && value.back() == '}')
    value = value.substr(1, value.size() - 2);
  return value;
}

// 0 to go on, else the exit status.
int parse(int argc, char **argv, Options &opt, bool &help) {
  bool optionsEnded = false;
  bool scopeGiven = false;
  for (int i = 0; i < argc; ++i) {
    std::string arg = argv[i];
    if (!optionsEnded && arg.size() >= 2 && arg.compare(0, 2, "--") == 0) {
      if (arg == "--") {
        optionsEnded = true;
      } else if (arg == "--help") {
        help = true;
      } else if (arg == "--no-prompt") {
        opt.prompt = false;
      } else if (arg == "--no-window") {
        opt.window = false;
      } else if (arg == "--user" || arg == "--system") {
        UWORD mode = arg == "--user" ? ODBC_USER_DSN : ODBC_SYSTEM_DSN;
        if (scopeGiven && opt.mode != mode)
          return usageError("give either --user or --system, not both");
        opt.mode = mode;
        scopeGiven = true;
      } else {
        return usageError("connect has no option '" + arg + "'");
      }
      continue;
    }
    std::size_t equals = arg.find('=');
    if (equals == std::string::npos) {
      if (!opt.dsn.empty())
        return usageError("'" + arg +
                          "' is not an attribute: write KEY=VALUE "
                          "(the data source is '" +
                          opt.dsn + "')");
      opt.dsn = arg;
      continue;
    }
    if (equals == 0)
      return usageError("'" + arg + "' is not an attribute: write KEY=VALUE");
    if (keyIs(arg, "DSN")) {
      std::string named = arg.substr(4);
      if (!opt.dsn.empty() && opt.dsn != named)
        return usageError("two data sources named: '" + opt.dsn + "' and '" + named + "'");
      opt.dsn = named;
      continue;
    }
    if (keyIs(arg, "DRIVER"))
      opt.driver = unbrace(arg.substr(7));
    opt.pairs.push_back(arg);
  }
  return kOk;
}

// One value of an ini file read through the installer library; empty when
// it is missing.
std::string readValue(UWORD mode, const char *section, const char *key, const char *file) {
  std::vector<char> buffer(4096, '\0');
  SQLSetConfigMode(mode);
  SQLGetPrivateProfileString(section, key, "", buffer.data(), static_cast<int>(buffer.size()),
                             file);
  buffer.back() = '\0';
  return buffer.data();
}

const char *stateMeaning(std::int32_t state) {
  switch (state) {
  case 36: return "the setup library ran out of memory";
  case 51:
    return "a login is needed and no dialog may open: give UID= and PWD=, or leave out "
           "--no-window";
  default: return "the setup library's own error";
  }
}

} // namespace

void PrintConnectHelp() {
  std::printf("Usage: %s connect [DSN] [KEY=VALUE ...] [--no-prompt] [--no-window]\n"
              "                       [--user | --system]\n"
              "\n"
              "Completes a connection to the data source DSN as a program's driver manager\n"
              "does when it connects: the driver's setup library merges the KEY=VALUE pairs\n"
              "with what is stored for DSN and, when the user name or the password is still\n"
              "missing, opens its login dialog. The completed connection string is printed\n"
              "on standard output, for a script to use. Nothing is stored.\n"
              "\n"
              "Without DSN the data source named \"default\" completes the pairs, and the\n"
              "driver is the one of DRIVER=NAME, else that of \"default\".\n"
              "\n"
              "Options:\n"
              "  --no-prompt    never ask: print what there is, with or without a login\n"
              "  --no-window    fail (exit 1) rather than open the login dialog\n"
              "  --user         read DSN in your own configuration only\n"
              "  --system       read DSN in the system's configuration only\n"
              "\n"
              "Exit status: 0 with the string printed; 1 when the login was cancelled, the\n"
              "dialog could not open, or the setup library failed (said on standard\n"
              "error); 2 on a mistake in the command line.\n"
              "\n"
              "Examples:\n"
              "  %s connect sales                  asks for the password if none is stored\n"
              "  %s connect sales UID=scott PWD=tiger --no-window\n"
              "  isql -k \"$(%s connect sales)\"\n",
              kTool, kTool, kTool, kTool);
}

int RunConnect(int argc, char **argv) {
  Options opt;
  bool help = false;
  if (int status = parse(argc, argv, opt, help); status != kOk)
    return status;
  if (help) {
    PrintConnectHelp();
    return kOk;
  }

  // The driver: named by the pairs, else the one the data source is listed
  // under, in the configuration the options name (the user's first).
  std::string source = opt.dsn.empty() ? "default" : opt.dsn;
  std::string driver = opt.driver;
  if (driver.empty()) {
    std::vector<UWORD> modes;
    if (opt.mode == ODBC_BOTH_DSN)
      modes = {ODBC_USER_DSN, ODBC_SYSTEM_DSN};
    else
      modes = {opt.mode};
    for (UWORD mode : modes) {
      driver = readValue(mode, "ODBC Data Sources", source.c_str(), "odbc.ini");
      if (!driver.empty())
        break;
    }
  }
  if (driver.empty()) {
    complain(opt.dsn.empty()
                 ? "no data source named and none named \"default\": give DSN or DRIVER=NAME"
                 : "no data source named '" + opt.dsn +
                       "'; give its driver with DRIVER=NAME "
                       "to reach it anyway");
    return kFailed;
  }
  std::string setup = readValue(ODBC_BOTH_DSN, driver.c_str(), "Setup", "odbcinst.ini");
  if (setup.empty()) {
    complain("the driver '" + driver + "' names no setup library (its \"Setup\" key)");
    return kFailed;
  }
  void *library = dlopen(setup.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr) {
    const char *why = dlerror();
    complain("cannot load the setup library of '" + driver +
             "': " + (why != nullptr ? why : setup));
    return kFailed;
  }
  auto prompt = reinterpret_cast<Prompt>(dlsym(library, kPromptSymbol));
  if (prompt == nullptr) {
    complain("the setup library of '" + driver + "' has no connection prompt (" + setup + ")");
    return kFailed;
  }

  // The attribute list, in the buffer that receives the string.
  std::string list;
  if (!opt.dsn.empty()) {
    list += "DSN=" + opt.dsn;
    list += '\0';
  }
  for (const std::string &pair : opt.pairs) {
    list += pair;
    list += '\0';
  }
  list += '\0';
  std::vector<char> buffer(std::max(kOutSize, list.size() + 1), '\0');
  std::memcpy(buffer.data(), list.data(), list.size());

  HWND window = opt.window ? reinterpret_cast<HWND>(1) : nullptr;
  std::int32_t state = 0;
  UWORD mode = opt.mode;
  RETCODE rc = prompt(window, buffer.data(), static_cast<std::uint32_t>(buffer.size()), &state,
                      opt.prompt ? 1u : 0u, &mode);
  SQLSetConfigMode(ODBC_BOTH_DSN);
  switch (rc) {
  case SQL_SUCCESS:
  case SQL_SUCCESS_WITH_INFO:
    buffer.back() = '\0';
    std::printf("%s\n", buffer.data());
    if (rc == SQL_SUCCESS_WITH_INFO) {
      complain("the connection string was too long: some of its pairs were left out");
      return kFailed;
    }
    return kOk;
  case SQL_NO_DATA:
    if (!hasDisplay())
      complain("a login is needed, and the login dialog cannot open without a display "
               "(DISPLAY is not set); give UID= and PWD=, or run it in a desktop session");
    else
      complain("the login was cancelled");
    return kFailed;
  case SQL_ERROR:
    complain("the connection could not be completed: error state " + std::to_string(state) + " (" +
             stateMeaning(state) + ")");
    return kFailed;
  default:
    complain("the setup library's connection prompt returned " + std::to_string(rc));
    return kFailed;
  }
}

} // namespace odbcadm
