// The driver commands: a driver is installed, configured and removed through
// SQLConfigDriver, which loads the driver's setup library (named by the
// "Setup" key of its registration, or for a new driver by the Setup= pair
// given) and lets it do the work, asking in its confirmation box before it
// overwrites a registered driver.

#include "driver.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <algorithm>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "pelmarinst.h"

namespace odbcadm {

const char *const kDriverSynopsis =
    "driver install|remove|configure NAME [KEY=VALUE ...] [--user | --system] [--no-window] "
    "[--yes]";
const char *const kDriverSummary = "install, configure or remove the driver NAME";
const char *const kDriverDetails =
    "Hands the request to the driver's own setup library, as a driver manager's\n"
    "administrator does.\n"
    "\n"
    "  driver install NAME KEY=VALUE ...\n"
    "      Registers the driver NAME with the keys given, Driver= (its library) and\n"
    "      Setup= (its setup library) among them. A driver that is not registered\n"
    "      yet is installed by the setup library that Setup= names. Before it\n"
    "      overwrites a registered driver the setup library asks in its\n"
    "      confirmation box; with --no-window it overwrites at once. Without a\n"
    "      display a registered driver is only overwritten with --no-window.\n"
    "  driver remove NAME\n"
    "      Removes the driver and, once it is installed no more times, every data\n"
    "      source of it. Says which data sources go with it and asks to go on;\n"
    "      without a terminal to ask on, give --yes.\n"
    "  driver configure NAME KEY=VALUE ...\n"
    "      Writes each key into the driver's section of odbcinst.ini, in order;\n"
    "      KEY= or KEY alone removes the key.\n"
    "\n"
    "Options:\n"
    "  --user         the user's drivers (~/.odbcinst.ini)\n"
    "  --system       the system's drivers ($ODBCSYSINI/odbcinst.ini)\n"
    "  --no-window    install without asking in the confirmation box\n"
    "  --yes          remove without asking\n"
    "Without --user or --system a driver is looked for in the user's drivers\n"
    "first, and a new one goes there.\n";

namespace {

constexpr char kTool[] = "odbcadm";
constexpr char kDriversSection[] = "ODBC Drivers";
constexpr char kDataSourcesSection[] = "ODBC Data Sources";
constexpr char kDriversFile[] = "odbcinst.ini";
constexpr char kDataSourcesFile[] = "odbc.ini";

enum Exit : int { kOk = 0, kFailed = 1, kUsage = 2 };

void complain(const std::string &message) {
  std::fprintf(stderr, "%s: %s\n", kTool, message.c_str());
}

int usageError(const std::string &message, const char *command) {
  complain(message);
  std::fprintf(stderr, "Try '%s help %s'.\n", kTool, command);
  return kUsage;
}

// Prints every error that the installer library posted for the last call, one
// "odbcadm: message" line each; returns how many there were. Must run before
// any other installer call, since each of them empties the queue.
int printPostedErrors() {
  int printed = 0;
  for (WORD index = 1; index <= 8; ++index) {
    DWORD code = 0;
    char message[1024] = {};
    WORD length = 0;
    RETCODE rc = SQLInstallerError(index, &code, message, sizeof message, &length);
    if (rc != SQL_SUCCESS && rc != SQL_SUCCESS_WITH_INFO) {
      break;
    }
    message[sizeof message - 1] = '\0';
    complain(message[0] != '\0' ? std::string(message) : "installer error " + std::to_string(code));
    ++printed;
  }
  return printed;
}

int failWithPostedErrors(const std::string &whatFailed) {
  if (printPostedErrors() == 0) {
    complain(whatFailed);
  }
  SQLSetConfigMode(ODBC_BOTH_DSN);
  return kFailed;
}

bool sameName(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) {
    return false;
  }
  for (std::size_t i = 0; i < a.size(); ++i) {
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
    if (lower(a[i]) != lower(b[i])) {
      return false;
    }
  }
  return true;
}

bool hasDisplay() {
  for (const char *name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) {
    const char *value = std::getenv(name);
    if (value != nullptr && *value != '\0') {
      return true;
    }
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

// The names of a list (section names for a null section, key names for a
// null key), in the current mode. The installer library lists whole names
// only, so the buffer grows until a larger one adds nothing.
std::vector<std::string> readNames(const char *section, const char *file) {
  std::vector<char> buffer(4096);
  int last = -1;
  for (;;) {
    std::fill(buffer.begin(), buffer.end(), '\0');
    int n = SQLGetPrivateProfileString(section, nullptr, "", buffer.data(),
                                       static_cast<int>(buffer.size()), file);
    if (n <= 0 || n == last || buffer.size() >= (1u << 24)) {
      break;
    }
    last = n;
    buffer.resize(buffer.size() * 2);
  }
  std::vector<std::string> names;
  for (std::size_t at = 0; at < buffer.size() && buffer[at] != '\0';) {
    std::string name(buffer.data() + at);
    at += name.size() + 1;
    names.push_back(std::move(name));
  }
  return names;
}

// One value in the current mode, whole: "" when it is missing or empty.
std::string readValue(const std::string &section, const std::string &key, const char *file) {
  std::vector<char> buffer(1024);
  for (;;) {
    int n = SQLGetPrivateProfileString(section.c_str(), key.c_str(), "", buffer.data(),
                                       static_cast<int>(buffer.size()), file);
    if (n < static_cast<int>(buffer.size()) - 4 || buffer.size() >= (1u << 20)) {
      return std::string(buffer.data());
    }
    buffer.resize(buffer.size() * 4);
  }
}

struct Options {
  UWORD mode = ODBC_BOTH_DSN; // ODBC_USER_DSN or ODBC_SYSTEM_DSN when one was named
  bool window = true;
  bool yes = false;
  bool verbose = false;
  bool help = false;
  std::vector<std::string> words;
};

// The options of "driver" (forDriver) or of "drivers -v".
int parseOptions(int argc, char **argv, bool forDriver, Options &o) {
  const char *command = forDriver ? "driver" : "drivers";
  bool optionsEnded = false;
  for (int i = 0; i < argc; ++i) {
    std::string_view arg = argv[i];
    if (!optionsEnded && !forDriver && (arg == "-v" || arg == "--verbose")) {
      o.verbose = true;
    } else if (optionsEnded || arg.size() < 2 || arg.substr(0, 2) != "--") {
      if (!forDriver) {
        return usageError("drivers takes no arguments", command);
      }
      o.words.emplace_back(arg);
    } else if (arg == "--") {
      optionsEnded = true;
    } else if (arg == "--help") {
      o.help = true;
    } else if (arg == "--user" || arg == "--system") {
      UWORD mode = arg == "--user" ? ODBC_USER_DSN : ODBC_SYSTEM_DSN;
      if (o.mode != ODBC_BOTH_DSN && o.mode != mode) {
        return usageError("give either --user or --system, not both", command);
      }
      o.mode = mode;
    } else if (forDriver && arg == "--no-window") {
      o.window = false;
    } else if (forDriver && arg == "--yes") {
      o.yes = true;
    } else {
      return usageError(std::string(command) + " has no option '" + std::string(arg) + "'",
                        command);
    }
  }
  return kOk;
}

const char *scopeName(UWORD mode) {
  return mode == ODBC_SYSTEM_DSN ? "system" : "user";
}

struct Registration {
  UWORD mode;          // the configuration it is registered in
  std::string library; // its "Driver" key
  unsigned long usage; // times installed
};

// Where the driver is registered: the user's drivers first, then the
// system's, or only the configuration named. Leaves the mode changed.
std::optional<Registration> findRegistration(const std::string &name, UWORD scope) {
  std::vector<UWORD> modes;
  if (scope != ODBC_BOTH_DSN) {
    modes.push_back(scope);
  } else {
    modes = {ODBC_USER_DSN, ODBC_SYSTEM_DSN};
  }
  for (UWORD mode : modes) {
    SQLSetConfigMode(mode);
    if (readValue(kDriversSection, name, kDriversFile).empty() &&
        readNames(name.c_str(), kDriversFile).empty()) {
      continue;
    }
    Registration r{mode, readValue(name, "Driver", kDriversFile), 1};
    // A registration without a count was made by hand: installed once.
    std::string usage = readValue(name, "UsageCount", kDriversFile);
    char *end = nullptr;
    unsigned long count = std::strtoul(usage.c_str(), &end, 10);
    if (!usage.empty() && *end == '\0' && count > 0) {
      r.usage = count;
    }
    return r;
  }
  return std::nullopt;
}

// The data sources that go with the driver when it is removed: those of the
// configuration it is registered in that are listed with its name, or whose
// "Driver" key names it or its library. Leaves the mode changed.
std::vector<std::string> dataSourcesOf(const std::string &driver, const Registration &r) {
  SQLSetConfigMode(r.mode);
  std::vector<std::string> found;
  auto add = [&found](const std::string &name) {
    for (const std::string &f : found) {
      if (sameName(f, name)) {
        return;
      }
    }
    found.push_back(name);
  };
  for (const std::string &name : readNames(kDataSourcesSection, kDataSourcesFile)) {
    if (sameName(readValue(kDataSourcesSection, name, kDataSourcesFile), driver)) {
      add(name);
    }
  }
  for (const std::string &section : readNames(nullptr, kDataSourcesFile)) {
    if (sameName(section, kDataSourcesSection) || sameName(section, kDriversSection)) {
      continue;
    }
    std::string library = readValue(section, "Driver", kDataSourcesFile);
    if (sameName(library, driver) || (!r.library.empty() && library == r.library)) {
      add(section);
    }
  }
  return found;
}

// A list of strings each ended by a NUL, the list by one more.
std::string nulList(const std::vector<std::string> &items) {
  std::string list;
  for (const std::string &item : items) {
    list += item;
    list += '\0';
  }
  list += '\0';
  return list;
}

// What the setup library says back, when it says anything.
void printMessage(const char *message, WORD length) {
  if (length > 0 && message[0] != '\0') {
    std::printf("%s\n", message);
  }
}

int install(const Options &o) {
  if (o.words.size() < 3) {
    return usageError("install needs the driver's name and its keys, "
                      "e.g. Driver=/path/to/driver.so Setup=/path/to/setup.so",
                      "driver");
  }
  const std::string &name = o.words[1];
  bool setupGiven = false;
  for (std::size_t i = 2; i < o.words.size(); ++i) {
    const std::string &pair = o.words[i];
    std::size_t equals = pair.find('=');
    if (equals == std::string::npos || equals == 0) {
      return usageError("'" + pair + "' is not a key of the driver: write KEY=VALUE", "driver");
    }
    setupGiven = setupGiven || sameName(pair.substr(0, equals), "Setup");
  }
  bool registered = findRegistration(name, o.mode).has_value();
  if (!registered && !setupGiven) {
    SQLSetConfigMode(ODBC_BOTH_DSN);
    return usageError("'" + name +
                          "' is not registered: give Setup=PATH, the setup library "
                          "that installs it",
                      "driver");
  }
  HWND window = nullptr;
  if (o.window) {
    if (hasDisplay()) {
      window = reinterpret_cast<HWND>(1);
    } else if (registered) {
      SQLSetConfigMode(ODBC_BOTH_DSN);
      complain("'" + name +
               "' is registered already, and there is no display to ask on "
               "before it is overwritten (DISPLAY is not set); use --no-window to overwrite it");
      return kFailed;
    }
  }
  std::vector<std::string> registration(o.words.begin() + 1, o.words.end());
  std::string list = nulList(registration);
  char message[1024] = {};
  WORD length = 0;
  SQLSetConfigMode(o.mode);
  if (!SQLConfigDriver(window, ODBC_INSTALL_DRIVER, name.c_str(), list.c_str(), message,
                       sizeof message, &length)) {
    return failWithPostedErrors("the driver could not be installed");
  }
  SQLSetConfigMode(ODBC_BOTH_DSN);
  printMessage(message, length);
  return kOk;
}

// Asks on the terminal; true for y or yes.
bool askToGoOn() {
  std::printf("Remove it? [y/N] ");
  std::fflush(stdout);
  char answer[64] = {};
  if (std::fgets(answer, sizeof answer, stdin) == nullptr) {
    std::printf("\n");
    return false;
  }
  std::string a(answer);
  while (!a.empty() && (a.back() == '\n' || a.back() == '\r' || a.back() == ' ')) {
    a.pop_back();
  }
  return sameName(a, "y") || sameName(a, "yes");
}

int remove(const Options &o) {
  if (o.words.size() != 2) {
    return usageError(o.words.size() < 2 ? "remove needs the name of a driver"
                                         : "remove takes only the name of a driver",
                      "driver");
  }
  const std::string &name = o.words[1];
  std::optional<Registration> r = findRegistration(name, o.mode);
  if (!r) {
    SQLSetConfigMode(ODBC_BOTH_DSN);
    complain("no driver named '" + name + "'" +
             (o.mode != ODBC_BOTH_DSN
                  ? std::string(" in the ") + scopeName(o.mode) + " configuration"
                  : std::string()) +
             " (see 'odbcadm drivers')");
    return kFailed;
  }
  if (r->usage > 1) {
    // Nothing goes away: another installation still uses the driver.
    std::printf("The driver '%s' is installed %lu times: removing it counts it down to %lu, and "
                "it stays registered with its data sources.\n",
                name.c_str(), r->usage, r->usage - 1);
  } else {
    std::vector<std::string> sources = dataSourcesOf(name, *r);
    std::string names;
    for (const std::string &s : sources) {
      names += (names.empty() ? "" : ", ") + s;
    }
    if (sources.empty()) {
      std::printf("Removing the driver '%s' (%s configuration) removes no data source.\n",
                  name.c_str(), scopeName(r->mode));
    } else {
      std::printf("Removing the driver '%s' (%s configuration) also removes its %zu data "
                  "source%s: %s.\n",
                  name.c_str(), scopeName(r->mode), sources.size(), sources.size() == 1 ? "" : "s",
                  names.c_str());
    }
    std::fflush(stdout);
    if (!o.yes) {
      if (::isatty(STDIN_FILENO) == 0) {
        SQLSetConfigMode(ODBC_BOTH_DSN);
        complain("nothing was removed: there is no terminal to ask on; give --yes to go on");
        return kFailed;
      }
      if (!askToGoOn()) {
        SQLSetConfigMode(ODBC_BOTH_DSN);
        std::printf("Nothing was removed.\n");
        return kFailed;
      }
    }
  }
  char message[1024] = {};
  WORD length = 0;
  SQLSetConfigMode(r->mode);
  if (!SQLConfigDriver(nullptr, ODBC_REMOVE_DRIVER, name.c_str(), nullptr, message, sizeof message,
                       &length)) {
    return failWithPostedErrors("the driver could not be removed");
  }
  SQLSetConfigMode(ODBC_BOTH_DSN);
  printMessage(message, length);
  return kOk;
}

int configure(const Options &o) {
  if (o.words.size() < 3) {
    return usageError("configure needs the driver's name and KEY=VALUE pairs", "driver");
  }
  const std::string &name = o.words[1];
  std::vector<std::string> pairs(o.words.begin() + 2, o.words.end());
  for (const std::string &pair : pairs) {
    // An empty string would end the list early; a leading '=' names no key.
    if (pair.empty() || pair[0] == '=') {
      return usageError("'" + pair + "' is not a key of the driver: write KEY=VALUE", "driver");
    }
  }
  std::string list = nulList(pairs);
  char message[1024] = {};
  WORD length = 0;
  SQLSetConfigMode(o.mode);
  if (!SQLConfigDriver(nullptr, ODBC_CONFIG_DRIVER, name.c_str(), list.c_str(), message,
                       sizeof message, &length)) {
    return failWithPostedErrors("the driver could not be configured");
  }
  SQLSetConfigMode(ODBC_BOTH_DSN);
  printMessage(message, length);
  return kOk;
}

} // namespace

int runDriver(int argc, char **argv) {
  Options o;
  if (int status = parseOptions(argc, argv, true, o); status != kOk) {
    return status;
  }
  if (o.help) {
    std::printf("Usage: %s %s\n\n%s", kTool, kDriverSynopsis, kDriverDetails);
    return kOk;
  }
  if (o.words.empty()) {
    return usageError("driver needs one of install, remove or configure", "driver");
  }
  const std::string &what = o.words[0];
  if (what == "install") {
    return install(o);
  }
  if (what == "remove") {
    return remove(o);
  }
  if (what == "configure") {
    return configure(o);
  }
  return usageError("driver has no subcommand '" + what + "'", "driver");
}

bool wantsDriverKeys(int argc, char **argv) {
  bool verbose = false;
  for (int i = 0; i < argc; ++i) {
    std::string_view arg = argv[i];
    if (arg == "--help" || arg == "--") {
      return false;
    }
    verbose = verbose || arg == "-v" || arg == "--verbose";
  }
  return verbose;
}

int runDriversVerbose(int argc, char **argv) {
  Options o;
  if (int status = parseOptions(argc, argv, false, o); status != kOk) {
    return status;
  }
  std::vector<char> buffer(65535, '\0');
  WORD length = 0;
  SQLSetConfigMode(o.mode);
  if (!SQLGetInstalledDrivers(buffer.data(), static_cast<WORD>(buffer.size()), &length)) {
    return failWithPostedErrors("the installed drivers cannot be read");
  }
  std::vector<std::string> drivers;
  for (std::size_t at = 0; at < buffer.size() && buffer[at] != '\0';) {
    std::string name(buffer.data() + at);
    at += name.size() + 1;
    drivers.push_back(std::move(name));
  }
  for (const std::string &driver : drivers) {
    std::printf("%s\n", driver.c_str());
    for (const std::string &key : readNames(driver.c_str(), kDriversFile)) {
      std::printf("  %s=%s\n", key.c_str(), readValue(driver, key, kDriversFile).c_str());
    }
  }
  SQLSetConfigMode(ODBC_BOTH_DSN);
  return kOk;
}

} // namespace odbcadm
