// odbcadm connect. The driver's setup library is found as a driver manager
// finds it: the data source's driver from "ODBC Data Sources" (or a DRIVER=
// pair), that driver's "Setup" key in odbcinst.ini, the library loaded (a
// bare name from the driver manager's module folder) and its connection
// prompt called by name.
#include <dlfcn.h>
#include <strings.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "odbcadm.h"
#include "odbcmodule/odbcmodule.h"
#include "window.h"

namespace odbcadm {

namespace {

// The connection prompt of a setup library, narrow form.
using Prompt = RETCODE (*)(HWND, char *, std::uint32_t, std::int32_t *, unsigned, UWORD *);
constexpr char kPromptSymbol[] = "_pelmardm_drvconn_dialbox";

// Room for the longest string the prompt can hand back, so that it is never
// cut: one pair for each of the setup library's 15 attributes, each value at
// most 1026 characters of at most 4 bytes (a doubled "}" takes 2), its key,
// braces, "=" and ";" within 32 bytes, and the terminator. Pairs that the
// caller gives beyond those come back as they were given, within the list's
// own size, which is added.
constexpr std::size_t kOutSize = 15 * (1026 * 4 + 32) + 1;

bool KeyIs(const std::string &pair, const char *key) {
  std::size_t n = std::strlen(key);
  return pair.size() > n && pair[n] == '=' && strncasecmp(pair.c_str(), key, n) == 0;
}

// A DRIVER= value may be braced, as in a connection string.
std::string Unbrace(std::string value) {
  if (value.size() >= 2 && value.front() == '{' && value.back() == '}')
    value = value.substr(1, value.size() - 2);
  return value;
}

const char *StateMeaning(std::int32_t state) {
  switch (state) {
  case 8: return "a value was refused: not UTF-8, or longer than 1026 characters";
  case 36: return "the setup library ran out of memory";
  case 51:
    return "a login is needed and no dialog may open: give UID= and PWD=, or leave out "
           "--no-window";
  default: return "the setup library's own error";
  }
}

int RunConnect(const Invocation &inv) {
  std::string dsn;
  std::string driver;
  std::vector<std::string> pairs;
  for (const std::string &arg : inv.words) {
    std::size_t equals = arg.find('=');
    if (equals == std::string::npos) {
      if (!dsn.empty())
        return UsageError(
            "'" + arg + "' is not an attribute: write KEY=VALUE (the data source is '" + dsn + "')",
            "connect");
      dsn = arg;
      continue;
    }
    if (equals == 0)
      return UsageError("'" + arg + "' is not an attribute: write KEY=VALUE", "connect");
    if (KeyIs(arg, "DSN")) {
      std::string named = arg.substr(4);
      if (!dsn.empty() && dsn != named)
        return UsageError("two data sources named: '" + dsn + "' and '" + named + "'", "connect");
      dsn = named;
      continue;
    }
    if (KeyIs(arg, "DRIVER"))
      driver = Unbrace(arg.substr(7));
    pairs.push_back(arg);
  }

  // The driver: named by the pairs, else the one the data source is listed
  // under, in the configuration the options name (the user's first).
  std::string source = dsn.empty() ? "default" : dsn;
  if (driver.empty()) {
    std::optional<Found> found = FindDataSource(source, ScopesOf(inv.scope));
    if (!found)
      return kFailed;
    driver = found->driver;
  }
  if (driver.empty()) {
    Complain(dsn.empty()
                 ? "no data source named and none named \"default\": give DSN or DRIVER=NAME"
                 : "no data source named '" + dsn +
                       "'; give its driver with DRIVER=NAME to reach it anyway");
    return kFailed;
  }
  std::string setup = SetupOf(driver);
  if (setup.empty()) {
    Complain("the driver '" + driver + "' names no setup library (its \"Setup\" key)");
    return kFailed;
  }
  std::string why;
  void *library = hvl::OpenOdbcLibrary(setup, &why);
  if (library == nullptr) {
    Complain("cannot load the setup library of '" + driver + "': " + why);
    return kFailed;
  }
  auto prompt = reinterpret_cast<Prompt>(dlsym(library, kPromptSymbol));
  if (prompt == nullptr) {
    Complain("the setup library of '" + driver + "' has no connection prompt (" +
             hvl::ResolveOdbcLibrary(setup) + ")");
    return kFailed;
  }

  // The attribute list, in the buffer that receives the string.
  std::vector<std::string> items;
  if (!dsn.empty())
    items.push_back("DSN=" + dsn);
  items.insert(items.end(), pairs.begin(), pairs.end());
  std::string list = NulList(items);
  std::vector<char> buffer(kOutSize + list.size(), '\0');
  std::memcpy(buffer.data(), list.data(), list.size());

  HWND window = inv.window ? reinterpret_cast<HWND>(1) : nullptr;
  std::int32_t state = 0;
  UWORD mode = ModeOf(inv.scope);
  RETCODE rc = prompt(window, buffer.data(), static_cast<std::uint32_t>(buffer.size()), &state,
                      inv.prompt ? 1u : 0u, &mode);
  // What the setup library said about a refusal (the key and why) is read
  // before the next call to the installer library empties its queue.
  std::string refusal;
  if (rc == SQL_ERROR) {
    DWORD code = 0;
    char message[512] = {};
    WORD length = 0;
    if (SQLInstallerError(1, &code, message, sizeof message, &length) == SQL_SUCCESS)
      refusal = message;
  }
  SQLSetConfigMode(ODBC_BOTH_DSN);
  switch (rc) {
  case SQL_SUCCESS_WITH_INFO:
    // A cut string is no connection string: a script reading standard output
    // must not be handed part of one.
    Complain("the connection string was too long for its buffer; nothing was printed");
    return kFailed;
  case SQL_SUCCESS: {
    buffer.back() = '\0';
    std::string text = buffer.data();
    // The string is for a script to use as it is; one that holds what a
    // terminal acts on is shown escaped, and is no string to use.
    bool escaped = false;
    std::string shown = ExactOrEscaped(text, escaped);
    std::printf("%s\n", shown.c_str());
    if (escaped) {
      Complain("the connection string holds control characters or bytes that are not UTF-8; "
               "it is shown escaped (see 'odbcadm help connect'), no string to use");
      return kFailed;
    }
    return kOk;
  }
  case SQL_NO_DATA:
    if (inv.window) {
      DialogPlace place = FindDialogPlace();
      if (!place.canOpen) {
        Complain("a login is needed, and the login dialog cannot open without a display: " +
                 place.whyNot + "; give UID= and PWD=, or run it in a desktop session");
        return kFailed;
      }
    }
    Complain("cancelled: the login was cancelled");
    return kFailed;
  case SQL_ERROR:
    Complain("the connection could not be completed: " +
             (refusal.empty() ? std::string(StateMeaning(state)) : refusal) + " (error state " +
             std::to_string(state) + ")");
    return kFailed;
  default:
    Complain("the setup library's connection prompt returned " + std::to_string(rc));
    return kFailed;
  }
}

} // namespace

const Command kConnectCommand = {
    "connect",
    "connect [DSN] [KEY=VALUE ...] [--no-prompt] [--no-window] [--user | --system]",
    "complete a connection string, asking for the login if needed",
    "Completes a connection to the data source DSN as a program's driver manager\n"
    "does when it connects: the driver's setup library merges the KEY=VALUE pairs\n"
    "with what is stored for DSN and, when the user name or the password is still\n"
    "missing, opens its login dialog. The completed connection string is printed\n"
    "on standard output, for a script to use. Nothing is stored. A string that\n"
    "holds control characters is shown escaped (\\xNN, a backslash as \\\\), and\n"
    "the exit status is 1.\n"
    "\n"
    "Without DSN the data source named \"default\" completes the pairs, and the\n"
    "driver is the one of DRIVER=NAME, else that of \"default\".\n"
    "\n"
    "Exit status: 0 with the string printed; 1 when the login was cancelled, the\n"
    "dialog could not open, or the setup library failed (said on standard\n"
    "error); 2 on a mistake in the command line.\n"
    "\n"
    "Examples:\n"
    "  odbcadm connect sales                  asks for the password if none is stored\n"
    "  odbcadm connect sales UID=scott PWD=tiger --no-window\n"
    "  odbcadm connect sales | python3 -c 'import sys, pyodbc\n"
    "  conn = pyodbc.connect(sys.stdin.readline().rstrip(\"\\n\"))'\n"
    "A connection string with a password goes through a pipe, never onto a\n"
    "command line (isql -k \"$(...)\"), where every local user can read it.\n",
    kOptScope | kOptWindow | kOptNoPrompt,
    RunConnect,
};

} // namespace odbcadm
