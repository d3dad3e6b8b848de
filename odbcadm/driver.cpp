// odbcadm driver install|remove|configure: a driver is installed, configured
// and removed through SQLConfigDriver, which loads the driver's setup library
// (named by the "Setup" key of its registration, or for a new driver by the
// Setup= pair given) and lets it do the work, asking in its confirmation box
// before it overwrites a registered driver.
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "check.h"
#include "odbcadm.h"
#include "window.h"

namespace odbcadm {

namespace {

constexpr char kCommand[] = "driver";

// Times the driver is installed; a registration without a count was made by
// hand: installed once.
unsigned long UsageOf(const Registration &r) {
  std::string usage = r.Value("UsageCount");
  char *end = nullptr;
  unsigned long count = std::strtoul(usage.c_str(), &end, 10);
  return !usage.empty() && *end == '\0' && count > 0 ? count : 1;
}

// What the setup library says back, when it says anything.
void PrintMessage(const char *message, WORD length) {
  if (length > 0 && message[0] != '\0')
    Note(message);
}

// After a refused SQLConfigDriver: whether the reason is that the driver's
// setup library is missing, cannot be loaded or has no ConfigDriver (a
// driver registered with no setup library, or one built without its
// dialogs), in which case odbcadm does the work itself and why says which.
// Otherwise the installer's errors (or whatFailed) are printed.
bool SetupUnusable(const std::string &name, Scope scope, std::optional<Registration> &r,
                   std::string &why, const char *whatFailed) {
  DWORD code = FirstInstallerError();
  if (code != ODBC_ERROR_LOAD_LIB_FAILED && code != ODBC_ERROR_COMPONENT_NOT_FOUND) {
    FailWithInstallerErrors(whatFailed);
    return false;
  }
  // The registration lookup empties the queue: its first error is kept.
  std::string message = FirstInstallerMessage();
  r = FindRegistration(name, scope);
  if (!r || (code == ODBC_ERROR_COMPONENT_NOT_FOUND && !r->Value("Setup").empty())) {
    Complain(!message.empty() ? message : whatFailed);
    return false;
  }
  why = r->Value("Setup").empty()
            ? std::string("the driver has no setup library")
            : std::string("the driver's setup library cannot be used: ") + message;
  return true;
}

// driver configure without the setup library: each KEY=VALUE written into
// the driver's section, KEY= or KEY alone removing the key, in order.
int ConfigureDirectly(const std::string &name, const Registration &r,
                      const std::vector<std::string> &pairs, const std::string &why) {
  SQLSetConfigMode(ModeOf(r.scope));
  pelmarinst_begin_writes();
  for (const std::string &pair : pairs) {
    std::size_t equals = pair.find('=');
    std::string key = pair.substr(0, equals);
    std::string value = equals == std::string::npos ? std::string() : pair.substr(equals + 1);
    SQLSetConfigMode(ModeOf(r.scope));
    if (!SQLWritePrivateProfileString(name.c_str(), key.c_str(),
                                      value.empty() ? nullptr : value.c_str(), kDriversFile)) {
      PrintInstallerErrors();
      pelmarinst_abort_writes();
      SQLSetConfigMode(ODBC_BOTH_DSN);
      return kFailed;
    }
  }
  if (!pelmarinst_commit_writes())
    return FailWithInstallerErrors("the driver could not be configured");
  SQLSetConfigMode(ODBC_BOTH_DSN);
  Note("driver configure: '" + name + "' configured directly (" + NameOf(r.scope) +
       " configuration): " + why);
  return kOk;
}

int Install(const Invocation &inv) {
  if (inv.words.size() < 3)
    return UsageError("install needs the driver's name and its keys, "
                      "e.g. Driver=/path/to/driver.so Setup=/path/to/setup.so",
                      kCommand);
  const std::string &name = inv.words[1];
  bool setupGiven = false;
  for (std::size_t i = 2; i < inv.words.size(); ++i) {
    auto pair = SplitPair(inv.words[i]);
    if (!pair)
      return UsageError("'" + inv.words[i] + "' is not a key of the driver: write KEY=VALUE",
                        kCommand);
    setupGiven = setupGiven || SameName(pair->first, "Setup");
  }
  bool registered = FindRegistration(name, inv.scope).has_value();
  if (!registered && !setupGiven)
    return UsageError("'" + name +
                          "' is not registered: give Setup=PATH, the setup library "
                          "that installs it",
                      kCommand);
  HWND window = nullptr;
  if (inv.window) {
    DialogPlace place = FindDialogPlace();
    if (place.canOpen) {
      window = reinterpret_cast<HWND>(1);
    } else if (registered) {
      Complain("'" + name + "' is registered already, and there is " + place.whyNot +
               " to ask on before it is overwritten; use --no-window to overwrite it");
      return kFailed;
    }
  }
  std::string list = NulList({inv.words.begin() + 1, inv.words.end()});
  char message[1024] = {};
  WORD length = 0;
  SQLSetConfigMode(ModeOf(inv.scope));
  if (!SQLConfigDriver(window, ODBC_INSTALL_DRIVER, name.c_str(), list.c_str(), message,
                       sizeof message, &length)) {
    // The setup library declines with its driver-specific error when the
    // confirmation box said No, was closed, or could not open.
    bool declined =
        window != nullptr && registered && FirstInstallerError() == ODBC_ERROR_DRIVER_SPECIFIC;
    FailWithInstallerErrors("the driver could not be installed");
    if (declined)
      Complain("kept as it was: the registration of '" + name +
               "' was not overwritten (the confirmation was declined or could not open)");
    return kFailed;
  }
  SQLSetConfigMode(ODBC_BOTH_DSN);
  PrintMessage(message, length);
  WarnAfterWrite(name, inv.scope, true);
  return kOk;
}

// Asks on the terminal; true for y or yes.
bool AskToGoOn() {
  std::fprintf(stderr, "Remove it? [y/N] ");
  std::fflush(stderr);
  char answer[64] = {};
  if (std::fgets(answer, sizeof answer, stdin) == nullptr) {
    std::fprintf(stderr, "\n");
    return false;
  }
  std::string a(answer);
  while (!a.empty() && (a.back() == '\n' || a.back() == '\r' || a.back() == ' '))
    a.pop_back();
  return SameName(a, "y") || SameName(a, "yes");
}

int Remove(const Invocation &inv) {
  if (inv.words.size() != 2)
    return UsageError(inv.words.size() < 2 ? "remove needs the name of a driver"
                                           : "remove takes only the name of a driver",
                      kCommand);
  const std::string &name = inv.words[1];
  std::optional<Registration> r = FindRegistration(name, inv.scope);
  if (!r) {
    Complain("no driver named '" + name + "'" + InScope(inv.scope) + " (see 'odbcadm drivers')");
    return kFailed;
  }
  unsigned long usage = UsageOf(*r);
  if (usage > 1) {
    // Nothing goes away: another installation still uses the driver.
    Note("the driver '" + name + "' is installed " + std::to_string(usage) +
         " times: removing it counts it down to " + std::to_string(usage - 1) +
         ", and it stays registered with its data sources");
  } else {
    std::optional<std::vector<std::string>> found = DriverDataSources(name, r->scope);
    if (!found)
      return FailWithInstallerErrors("the data sources of the driver '" + name +
                                     "' could not be read; nothing was removed");
    const std::vector<std::string> &sources = *found;
    std::string names;
    for (const std::string &s : sources)
      names += (names.empty() ? "" : ", ") + s;
    std::string what =
        "Removing the driver '" + name + "' (" + NameOf(r->scope) + " configuration) " +
        (sources.empty() ? std::string("removes no data source.")
                         : "also removes its " + std::to_string(sources.size()) + " data source" +
                               (sources.size() == 1 ? "" : "s") + ": " + names + ".");
    // Said on standard error, as a note; before a question it is always said.
    if (!inv.yes)
      std::fprintf(stderr, "%s\n", Printable(what).c_str());
    else
      Note(what);
    if (!inv.yes) {
      if (::isatty(STDIN_FILENO) == 0) {
        Complain("nothing was removed: there is no terminal to ask on; give --yes to go on");
        return kFailed;
      }
      if (!AskToGoOn()) {
        Complain("nothing was removed");
        return kFailed;
      }
    }
  }
  char message[1024] = {};
  WORD length = 0;
  SQLSetConfigMode(ModeOf(r->scope));
  if (!SQLConfigDriver(nullptr, ODBC_REMOVE_DRIVER, name.c_str(), nullptr, message, sizeof message,
                       &length)) {
    std::optional<Registration> unusable;
    std::string why;
    if (!SetupUnusable(name, r->scope, unusable, why, "the driver could not be removed"))
      return kFailed;
    // What the setup library would have done: count the installation off,
    // and with the last one remove the driver's data sources.
    DWORD left = 0;
    SQLSetConfigMode(ModeOf(r->scope));
    if (!SQLRemoveDriver(name.c_str(), TRUE, &left))
      return FailWithInstallerErrors("the driver could not be removed");
    SQLSetConfigMode(ODBC_BOTH_DSN);
    Note("driver remove: '" + name + "' removed directly (" + NameOf(r->scope) +
         " configuration): " + why);
    return kOk;
  }
  SQLSetConfigMode(ODBC_BOTH_DSN);
  PrintMessage(message, length);
  return kOk;
}

int Configure(const Invocation &inv) {
  if (inv.words.size() < 3)
    return UsageError("configure needs the driver's name and KEY=VALUE pairs", kCommand);
  const std::string &name = inv.words[1];
  std::vector<std::string> pairs(inv.words.begin() + 2, inv.words.end());
  for (const std::string &pair : pairs) {
    // An empty string would end the list early; a leading '=' names no key.
    if (pair.empty() || pair[0] == '=')
      return UsageError("'" + pair + "' is not a key of the driver: write KEY=VALUE", kCommand);
  }
  std::string list = NulList(pairs);
  char message[1024] = {};
  WORD length = 0;
  SQLSetConfigMode(ModeOf(inv.scope));
  if (!SQLConfigDriver(nullptr, ODBC_CONFIG_DRIVER, name.c_str(), list.c_str(), message,
                       sizeof message, &length)) {
    std::optional<Registration> r;
    std::string why;
    if (!SetupUnusable(name, inv.scope, r, why, "the driver could not be configured"))
      return kFailed;
    return ConfigureDirectly(name, *r, pairs, why);
  }
  SQLSetConfigMode(ODBC_BOTH_DSN);
  PrintMessage(message, length);
  return kOk;
}

// The driver's section in both configurations, to tell what a request did.
struct DriverStates {
  std::optional<SectionState> scopes[2];
};

DriverStates StatesOf(const std::string &name) {
  DriverStates states;
  for (Scope scope : {Scope::User, Scope::System}) {
    SectionState state;
    if (ReadSectionState(scope, name, true, state))
      states.scopes[scope == Scope::System] = std::move(state);
  }
  SQLSetConfigMode(ODBC_BOTH_DSN);
  return states;
}

// Runs a driver request and prints its result: with --json the document,
// with --diff the keys that changed. The configuration reported is the one
// that changed, else the one the command line named or the driver is in.
int WithResult(const Invocation &inv, const std::string &name, int (*request)(const Invocation &)) {
  SetFailedSection(name);
  if (!inv.json && !inv.diff)
    return request(inv);
  DriverStates before = StatesOf(name);
  int status = request(inv);
  if (status != kOk)
    return status;
  DriverStates after = StatesOf(name);
  std::vector<SectionResult> results;
  for (int i = 0; i < 2; ++i) {
    if (!before.scopes[i] || !after.scopes[i])
      continue;
    SectionResult r;
    r.name = name;
    r.driver = true;
    r.scope = i == 1 ? Scope::System : Scope::User;
    r.file = DriversFileOf(r.scope);
    r.result = ResultOf(*before.scopes[i], *after.scopes[i]);
    r.keys = KeysChanged(before.scopes[i]->pairs, after.scopes[i]->pairs);
    results.push_back(std::move(r));
  }
  auto moved = std::find_if(results.begin(), results.end(), [](const SectionResult &r) {
    return r.result != "unchanged" && r.result != "absent";
  });
  if (moved != results.end()) {
    results = {*moved};
  } else if (!results.empty()) {
    bool system =
        inv.scope == Scope::System || (inv.scope != Scope::User && results.size() == 2 &&
                                       !before.scopes[0]->there && before.scopes[1]->there);
    results = {results[system && results.size() == 2 ? 1 : 0]};
  }
  if (inv.json)
    PrintWriteResult(results, false, inv.diff);
  else if (!results.empty())
    std::printf("%s: %s\n%s", Printable(name).c_str(), results[0].result.c_str(),
                DiffText(results[0].keys).c_str());
  return status;
}

int RunDriver(const Invocation &inv) {
  if (inv.words.empty())
    return UsageError("driver needs one of install, remove or configure", kCommand);
  const std::string &what = inv.words[0];
  const std::string name = inv.words.size() > 1 ? inv.words[1] : std::string();
  if (what == "install")
    return WithResult(inv, name, Install);
  if (what == "remove")
    return WithResult(inv, name, Remove);
  if (what == "configure")
    return WithResult(inv, name, Configure);
  return UsageError("driver has no subcommand '" + what + "'", kCommand);
}

} // namespace

const Command kDriverCommand = {
    "driver",
    "driver install|remove|configure NAME [KEY=VALUE ...] [--user | --system] [--no-window] "
    "[--yes]",
    "install, configure or remove the driver NAME",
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
    "A bare library name (Driver=psqlodbcw.so) is found where the driver\n"
    "manager finds it: in its ODBC module folder, then by the loader's search.\n"
    "Without --user or --system a driver is looked for in the user's drivers\n"
    "first, and a new one goes there.\n",
    kOptScope | kOptWindow | kOptYes | kOptWrites | kOptJson,
    RunDriver,
};

} // namespace odbcadm
