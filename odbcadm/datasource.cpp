// odbcadm add, configure and remove: a data source is handed to its driver's
// setup library (SQLConfigDataSource), which shows its dialog; without a
// dialog, or for a driver whose setup library is missing or stores nothing
// without one, odbcadm writes the data source itself through the installer
// library, as an administrator's tool, and says which way it went.
#include <dlfcn.h>

#include <cstdio>
#include <functional>
#include <iostream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "check.h"
#include "model/attrs.h"
#include "odbcmodule/odbcmodule.h"
#include "odbcadm.h"
#include "unicode/utf8.h"
#include "window.h"

namespace odbcadm {

namespace {

// A request as the commands read it from their words.
struct Request {
  std::string driver;
  std::string name; // the data source; empty when none was named
  Scope scope = Scope::User;
  Pairs pairs; // KEY=VALUE, DSN= taken out
  // configure without --driver: the data source stays under the driver it
  // has, its listing line and Driver key as they are.
  bool keepDriver = false;
};

// The attribute list that SQLConfigDataSource takes: DSN= first when the
// request names a data source, then its KEY=VALUE pairs.
std::string AttributeList(const Request &r) {
  std::vector<std::string> items;
  if (!r.name.empty())
    items.push_back("DSN=" + r.name);
  for (const auto &[key, value] : r.pairs)
    items.push_back(key + "=" + value);
  return NulList(items);
}

// KEY=VALUE words into pairs; a DSN= pair names the data source. kOk, or a
// usage error.
int ReadPairs(const std::vector<std::string> &words, const char *command, Request &r,
              bool nameAllowed) {
  for (const std::string &word : words) {
    auto pair = SplitPair(word);
    if (!pair)
      return UsageError("'" + word + "' is not an attribute: write KEY=VALUE", command);
    if (SameName(pair->first, "DSN")) {
      if (!nameAllowed)
        return UsageError("give the data source's name as the first argument, not as DSN=",
                          command);
      r.name = pair->second;
      continue;
    }
    r.pairs.push_back(*pair);
  }
  return kOk;
}

// --password-stdin: one line of standard input, its line end taken off.
bool ReadPassword(Request &r) {
  std::string line;
  if (!std::getline(std::cin, line) && line.empty()) {
    Complain("--password-stdin: standard input holds no line with the password");
    return false;
  }
  if (!line.empty() && line.back() == '\r')
    line.pop_back();
  if (line.find('\0') != std::string::npos) {
    Complain("--password-stdin: the password on standard input holds a NUL byte, which no "
             "configuration file can keep; nothing was stored");
    return false;
  }
  for (auto it = r.pairs.begin(); it != r.pairs.end();)
    it = SameName(it->first, "Password") || SameName(it->first, "PWD") ? r.pairs.erase(it) : it + 1;
  r.pairs.emplace_back("Password", line);
  return true;
}

bool IsOwnDriver(const std::string &driver) {
  return SameName(driver, kOwnDriver);
}

bool KeyIs(const std::string &key, const wchar_t *name) {
  if (name == nullptr)
    return false;
  std::size_t i = 0;
  for (; i < key.size() && name[i] != 0; ++i) {
    auto lower = [](unsigned c) { return c >= 'A' && c <= 'Z' ? c + 32 : c; };
    if (lower(static_cast<unsigned char>(key[i])) != lower(static_cast<unsigned>(name[i])))
      return false;
  }
  return i == key.size() && name[i] == 0;
}

std::string NarrowKey(const wchar_t *name) {
  std::string out;
  for (; *name != 0; ++name)
    out += static_cast<char>(*name);
  return out;
}

} // namespace

const hvl::AttrEntry *OwnKeyEntry(const std::string &key) {
  for (int i = 1; i < hvl::kAttrCount; ++i) {
    if (KeyIs(key, hvl::attrs[i].connKey) || KeyIs(key, hvl::attrs[i].iniKey))
      return &hvl::attrs[i];
  }
  return nullptr;
}

bool CountUtf8(std::string_view text, std::size_t &characters, std::size_t &bad) {
  characters = 0;
  for (std::size_t at = 0; at < text.size(); ++characters) {
    char32_t point = 0;
    std::size_t length = hvl::unicode::DecodeUtf8(text, at, &point);
    if (length == 0) {
      bad = at;
      return false;
    }
    at += length;
  }
  return true;
}

bool CheckOwnKeys(Pairs &pairs) {
  std::string why;
  if (CheckOwnKeys(pairs, why))
    return true;
  Complain(why + "; nothing was stored");
  return false;
}

bool CheckOwnKeys(Pairs &pairs, std::string &why) {
  for (auto &[key, value] : pairs) {
    const hvl::AttrEntry *entry = OwnKeyEntry(key);
    if (entry == nullptr) {
      std::string known;
      for (int i = 1; i < hvl::kAttrCount; ++i) {
        known += known.empty() ? "" : ", ";
        known += NarrowKey(hvl::attrs[i].iniKey);
        if (hvl::attrs[i].connKey != nullptr)
          known += " (" + NarrowKey(hvl::attrs[i].connKey) + ")";
      }
      why = "'" + key + "' is no key of a " + kOwnDriver + " data source; the keys are: " + known;
      return false;
    }
    std::size_t characters = 0, bad = 0;
    if (!CountUtf8(value, characters, bad)) {
      why = "the value of " + key + " is not valid UTF-8 (byte " + std::to_string(bad) + ")";
      return false;
    }
    if (characters > static_cast<std::size_t>(entry->maxLen)) {
      why = "the value of " + key + " has " + std::to_string(characters) +
            " characters, more than the " + std::to_string(entry->maxLen) + " it may have";
      return false;
    }
    key = NarrowKey(entry->iniKey);
  }
  return true;
}

namespace {

// Whether a request stores a password: one of its pairs (--password-stdin's
// among them) gives one.
bool StoresPassword(const Request &r) {
  for (const auto &[key, value] : r.pairs) {
    if (IsPasswordKey(key) && !value.empty())
      return true;
  }
  return false;
}

// Writes the data source in one batch: its "ODBC Data Sources" line and its
// "Driver" key (SQLWriteDSNToIni), then each pair. All or nothing.
bool WriteDirectly(const Request &r) {
  // A data source that names its driver already keeps how it does: its
  // Driver key may hold a library's path that its listing line does not.
  std::string driverKey;
  bool keep = r.keepDriver &&
              ReadValue(r.scope, r.name, "Driver", kDataSourcesFile, driverKey) == Lookup::Found;
  SQLSetConfigMode(ModeOf(r.scope));
  pelmarinst_begin_writes();
  bool ok = keep || SQLWriteDSNToIni(r.name.c_str(), r.driver.c_str()) != FALSE;
  for (std::size_t i = 0; ok && i < r.pairs.size(); ++i)
    ok = SQLWritePrivateProfileString(r.name.c_str(), r.pairs[i].first.c_str(),
                                      r.pairs[i].second.c_str(), kDataSourcesFile) != FALSE;
  if (!ok) {
    // The failed write's errors are still queued: aborting posts none.
    PrintInstallerErrors();
    pelmarinst_abort_writes();
    SQLSetConfigMode(ODBC_BOTH_DSN);
    return false;
  }
  ok = pelmarinst_commit_writes() != FALSE;
  if (!ok)
    PrintInstallerErrors();
  SQLSetConfigMode(ODBC_BOTH_DSN);
  return ok;
}

enum class Outcome { Stored, Unchanged, SetupMissing, Refused };

// Hands the request to the setup library. Unchanged when it accepted the
// request and changed nothing; SetupMissing when it cannot be loaded (the
// installer's errors are dropped); Refused with its errors printed.
Outcome ThroughSetup(HWND window, WORD request, const Request &r, std::string *missing) {
  std::vector<std::string> before;
  bool compare = request != ODBC_REMOVE_DSN && Snapshot(r.scope, before);
  WORD scoped = r.scope == Scope::System ? static_cast<WORD>(request + 3) : request;
  SQLSetConfigMode(ODBC_BOTH_DSN);
  std::string list = AttributeList(r);
  if (!SQLConfigDataSource(window, scoped, r.driver.c_str(), list.c_str())) {
    DWORD code = FirstInstallerError();
    if (code == ODBC_ERROR_LOAD_LIB_FAILED) {
      *missing = "the driver's setup library cannot be used: " + FirstInstallerMessage();
      return Outcome::SetupMissing;
    }
    PrintInstallerErrors();
    return Outcome::Refused;
  }
  std::vector<std::string> after;
  if (compare && Snapshot(r.scope, after) && after == before) {
    SQLSetConfigMode(ODBC_BOTH_DSN);
    return Outcome::Unchanged;
  }
  SQLSetConfigMode(ODBC_BOTH_DSN);
  return Outcome::Stored;
}

int StoreDirectly(Request &r, const char *command, const std::string &why) {
  if (r.name.empty())
    return UsageError(std::string(command) + " without the setup dialog needs DSN=NAME", command);
  if (IsOwnDriver(r.driver) && !CheckOwnKeys(r.pairs))
    return kUsage;
  if (!WriteDirectly(r))
    return FailWithInstallerErrors("the data source '" + r.name + "' could not be written");
  Note(std::string(command) + ": data source '" + r.name + "' written directly (" +
       NameOf(r.scope) + " configuration): " + why);
  return kOk;
}

// Whether a setup library can show the data source dialog: it loads and
// has ConfigDSN. False with the reason (Debian's PostgreSQL driver names a
// setup library that is not installed, its SQLite3 driver one without a
// dialog). The library stays loaded: the installer loads it again anyway.
bool SetupHasDialog(const std::string &setup, std::string &why) {
  std::string error;
  void *library = hvl::OpenOdbcLibrary(setup, &error);
  if (library == nullptr) {
    why = "the driver's setup library " + setup + " cannot be loaded (" + error +
          "), so there is no dialog to show";
    return false;
  }
  if (dlsym(library, "ConfigDSN") == nullptr) {
    why = "the driver's setup library " + hvl::ResolveOdbcLibrary(setup) +
          " has no data source dialog (no ConfigDSN)";
    return false;
  }
  return true;
}

// add and configure, once the request is known.
int AddOrConfigure(const Invocation &inv, Request &r, WORD request, const char *command) {
  if (!inv.window && IsOwnDriver(r.driver)) {
    // The kit's setup library stores data sources only from its dialog.
    return StoreDirectly(r, command, "as an administrator's tool, without the dialog");
  }
  std::optional<Registration> registration = FindRegistration(r.driver, Scope::Both);
  if (registration && registration->Value("Setup").empty())
    return StoreDirectly(r, command, "the driver has no setup library");
  HWND window = nullptr;
  if (inv.window) {
    // No dialog to show: written directly, as the manual page says for a
    // driver without a setup library, with or without a display.
    std::string why;
    if (registration && !SetupHasDialog(registration->Value("Setup"), why))
      return StoreDirectly(r, command, why);
    DialogPlace place = FindDialogPlace();
    if (!place.canOpen) {
      Complain(place.whyNot +
               " to show the setup dialog on; run it in a desktop session, or use --no-window");
      return kFailed;
    }
    window = reinterpret_cast<HWND>(1);
  }
  std::string missing;
  switch (ThroughSetup(window, request, r, &missing)) {
  case Outcome::Stored: return kOk;
  case Outcome::Refused:
    if (window != nullptr || r.name.empty()) {
      SQLSetConfigMode(ODBC_BOTH_DSN);
      return kFailed;
    }
    return StoreDirectly(r, command, "the setup library refused the request without a dialog");
  case Outcome::SetupMissing: return StoreDirectly(r, command, missing);
  case Outcome::Unchanged:
    if (window != nullptr) {
      Complain(request == ODBC_ADD_DSN
                   ? "cancelled: the setup dialog was closed without storing a data source"
                   : "kept as it was: the setup dialog was cancelled or changed nothing");
      return kFailed;
    }
    if (r.name.empty()) {
      Complain("nothing was stored: the setup library of '" + r.driver +
               "' accepted the request without a dialog but changed no data source (it may "
               "store data sources only from its dialog); give DSN=NAME to write it directly, "
               "or run the command without --no-window");
      return kFailed;
    }
    return StoreDirectly(r, command, "the setup library stores nothing without a dialog");
  }
  return kFailed;
}

// AddOrConfigure, the password's file closed to its owner first when the
// request stores one: a file that is replaced takes the mode of the file it
// replaces before any byte is written, so the password never lies in a file
// that others may read, not even when the command is killed.
int AddOrConfigureGuarded(const Invocation &inv, Request &r, WORD request, const char *command) {
  if (inv.passwordStdin && !ReadPassword(r))
    return kFailed;
  if (StoresPassword(r))
    GuardPassword(r.scope);
  int status = AddOrConfigure(inv, r, request, command);
  if (status == kOk)
    WarnAfterWrite(r.name, r.scope, false);
  return status;
}

// A data source's section and listing line in one configuration, for the
// result of a write; nullopt when the file cannot be read.
std::optional<SectionState> StateOf(Scope scope, const std::string &name) {
  SectionState state;
  if (name.empty() || !ReadSectionState(scope, name, false, state))
    return std::nullopt;
  SQLSetConfigMode(ODBC_BOTH_DSN);
  return state;
}

// Runs a write of the data source r names and prints its result: with
// --json the document, with --diff the keys that changed. The section is
// read before and after; a request that names no data source (a dialog
// asks for the name) has no section to report.
int WithResult(const Invocation &inv, Request &r, const std::function<int()> &write) {
  SetFailedSection(r.name);
  std::optional<SectionState> before = StateOf(r.scope, r.name);
  int status = write();
  if (status != kOk || (!inv.json && !inv.diff))
    return status;
  std::vector<SectionResult> results;
  std::optional<SectionState> after = StateOf(r.scope, r.name);
  if (before && after) {
    SectionResult result;
    result.name = r.name;
    result.scope = r.scope;
    result.file = DataSourcesFileOf(r.scope);
    result.result = ResultOf(*before, *after);
    result.keys = KeysChanged(before->pairs, after->pairs);
    results.push_back(std::move(result));
  }
  if (inv.json)
    PrintWriteResult(results, false, inv.diff);
  else if (!results.empty())
    std::printf("%s: %s\n%s", Printable(r.name).c_str(), results[0].result.c_str(),
                DiffText(results[0].keys).c_str());
  return status;
}

int RunAdd(const Invocation &inv) {
  if (inv.words.empty())
    return UsageError("add needs the name of a driver (see 'odbcadm drivers')", "add");
  Request r;
  r.driver = inv.words[0];
  r.scope = inv.scope == Scope::System ? Scope::System : Scope::User;
  if (int status = ReadPairs({inv.words.begin() + 1, inv.words.end()}, "add", r, true);
      status != kOk) {
    return status;
  }
  SetFailedSection(r.name);
  if (!r.name.empty() && !inv.window) {
    std::optional<Found> there = FindDataSource(r.name, {r.scope});
    if (!there)
      return kFailed;
    if (there->scope != Scope::Unset) {
      Complain("a data source named '" + r.name + "' is there already in the " + NameOf(r.scope) +
               " configuration; change it with 'odbcadm configure'");
      return kFailed;
    }
  }
  return WithResult(inv, r, [&] { return AddOrConfigureGuarded(inv, r, ODBC_ADD_DSN, "add"); });
}

// The data source of configure and remove: looked up in the configuration the
// user named, else in the user's and then the system's; its driver is the one
// it is listed under unless --driver says otherwise. kOk, or the exit status.
int Existing(const Invocation &inv, const char *command, Request &r) {
  if (inv.words.empty())
    return UsageError(
        std::string(command) + " needs the name of a data source (see 'odbcadm list')", command);
  r.name = inv.words[0];
  std::optional<Found> found = FindDataSource(r.name, ScopesOf(inv.scope));
  if (!found)
    return kFailed;
  r.driver = inv.driver.empty() ? found->driver : inv.driver;
  r.keepDriver = inv.driver.empty() && found->scope != Scope::Unset;
  if (found->scope == Scope::Unset) {
    if (inv.driver.empty()) {
      Complain("no data source named '" + r.name + "'" + InScope(inv.scope) +
               "; give its driver with --driver to reach it anyway");
      return kFailed;
    }
    found->scope = ScopesOf(inv.scope)[0];
  }
  r.scope = found->scope;
  return kOk;
}

int RunConfigure(const Invocation &inv) {
  Request r;
  if (!inv.words.empty()) {
    if (int status = ReadPairs({inv.words.begin() + 1, inv.words.end()}, "configure", r, false);
        status != kOk) {
      return status;
    }
  }
  if (int status = Existing(inv, "configure", r); status != kOk)
    return status;
  if (r.driver.empty()) {
    Complain("the data source '" + r.name + "' names no driver; give one with --driver");
    return kFailed;
  }
  return WithResult(inv, r,
                    [&] { return AddOrConfigureGuarded(inv, r, ODBC_CONFIG_DSN, "configure"); });
}

int RemoveDirectly(const Request &r, const std::string &why) {
  SQLSetConfigMode(ModeOf(r.scope));
  if (!SQLRemoveDSNFromIni(r.name.c_str()))
    return FailWithInstallerErrors("the data source could not be removed");
  SQLSetConfigMode(ODBC_BOTH_DSN);
  Note("remove: data source '" + r.name + "' removed directly (" + NameOf(r.scope) +
       " configuration): " + why);
  return kOk;
}

int RemoveOne(const Invocation &inv, Request &r);

int RunRemove(const Invocation &inv) {
  if (!inv.file.empty()) {
    // The data sources that a template names, as import --absent.
    if (!inv.words.empty())
      return UsageError("remove takes either NAME or -f FILE, not both", "remove");
    Invocation absent = inv;
    absent.absent = true;
    return ApplyTemplate(absent, inv.file);
  }
  if (inv.words.size() > 1) {
    for (std::size_t i = 1; i < inv.words.size(); ++i) {
      auto pair = SplitPair(inv.words[i]);
      if (pair && SameName(pair->first, "DSN"))
        return UsageError("give the data source's name as the first argument, not as DSN=",
                          "remove");
    }
    return UsageError("remove takes only the name of a data source", "remove");
  }
  Request r;
  if (!inv.words.empty())
    SetFailedSection(inv.words[0]);
  if (inv.ifExists && !inv.words.empty()) {
    // Gone already is what was asked for.
    std::optional<Found> found = FindDataSource(inv.words[0], ScopesOf(inv.scope));
    if (!found)
      return kFailed;
    if (found->scope == Scope::Unset) {
      Scope scope = ScopesOf(inv.scope)[0];
      if (inv.json) {
        SectionResult absent;
        absent.name = inv.words[0];
        absent.scope = scope;
        absent.file = DataSourcesFileOf(scope);
        absent.result = "absent";
        PrintWriteResult({absent}, false, inv.diff);
      } else {
        Note("remove: no data source named '" + inv.words[0] + "'" + InScope(inv.scope) +
             ": nothing to remove");
      }
      return kOk;
    }
  }
  if (int status = Existing(inv, "remove", r); status != kOk)
    return status;
  return WithResult(inv, r, [&] { return RemoveOne(inv, r); });
}

int RemoveOne(const Invocation &inv, Request &r) {
  // The setup library is asked first: it may keep more of the data source
  // than its section (a driver's own files, say).
  std::optional<Registration> registration;
  if (!r.driver.empty())
    registration = FindRegistration(r.driver, Scope::Both);
  if (!registration)
    return RemoveDirectly(r, "its driver is not installed");
  if (registration->Value("Setup").empty())
    return RemoveDirectly(r, "the driver has no setup library");
  HWND window = inv.window ? reinterpret_cast<HWND>(1) : nullptr;
  std::string missing;
  switch (ThroughSetup(window, ODBC_REMOVE_DSN, r, &missing)) {
  case Outcome::SetupMissing: return RemoveDirectly(r, missing);
  case Outcome::Refused: SQLSetConfigMode(ODBC_BOTH_DSN); return kFailed;
  default: break;
  }
  std::optional<Found> still = FindDataSource(r.name, {r.scope});
  if (still && still->scope != Scope::Unset && !inv.window)
    return RemoveDirectly(r, "the setup library left it in place");
  return kOk;
}

} // namespace

const Command kAddCommand = {
    "add",
    "add DRIVER [DSN=NAME] [KEY=VALUE ...] [--system] [--no-window] [--password-stdin]",
    "add a data source of DRIVER",
    "Hands the request to DRIVER's setup library, which opens its dialog for\n"
    "the new data source; the data source is stored when you confirm it.\n"
    "KEY=VALUE pairs give the dialog its starting values, e.g. Server=db1.\n"
    "The data source goes into your own configuration, or with --system into\n"
    "the system's.\n"
    "\n"
    "With --no-window no dialog opens: the data source DSN=NAME is written\n"
    "directly, with its \"ODBC Data Sources\" line, its Driver key and the\n"
    "pairs. Another driver's setup library is asked first without a dialog;\n"
    "when it cannot be loaded or stores nothing, odbcadm writes the data\n"
    "source itself and says so. For \"Halvern Generic ODBC\" the keys are\n"
    "checked against its setup library's attribute table (short or long\n"
    "keyword, stored under the long one, within its length); an unknown key\n"
    "stores nothing. A driver without a setup library is always written\n"
    "directly.\n"
    "\n"
    "With --password-stdin the password is read from one line of standard\n"
    "input and stored under Password, so that it never shows in a process list.\n"
    "A password stored in your own file that others may read closes it to you\n"
    "(0600); in a system file that everyone may read, a warning says so.\n",
    kOptScope | kOptWindow | kOptPasswordStdin | kOptWrites | kOptJson,
    RunAdd,
};

const Command kConfigureCommand = {
    "configure",
    "configure NAME [KEY=VALUE ...] [--user | --system] [--no-window] "
    "[--driver DRIVER] [--password-stdin]",
    "change the data source NAME",
    "Opens the setup dialog of the data source's driver on NAME; KEY=VALUE\n"
    "pairs override the stored values shown in it. NAME is looked up in your\n"
    "configuration, then in the system's, unless --user or --system says\n"
    "which; its driver is the one it is listed under, or DRIVER.\n"
    "With --no-window the pairs are written as for 'add --no-window'; the\n"
    "data source's listing line and Driver key stay as they are unless\n"
    "--driver names another driver.\n",
    kOptScope | kOptWindow | kOptDriver | kOptPasswordStdin | kOptWrites | kOptJson,
    RunConfigure,
};

const Command kRemoveCommand = {
    "remove",
    "remove NAME [--user | --system] [--driver DRIVER] [--if-exists]\n"
    "       odbcadm remove -f FILE|- [--user | --system]",
    "remove the data source NAME",
    "Asks the data source's driver to remove NAME. NAME is looked up as for\n"
    "configure. A data source whose driver has no setup library (or one that\n"
    "cannot be loaded), or is not installed at all, is removed directly.\n"
    "With --if-exists a data source that is not there is no error: there is\n"
    "nothing to remove. -f FILE removes the data sources that a template\n"
    "names, in one batch, as 'import --absent FILE' does.\n",
    kOptScope | kOptWindow | kOptDriver | kOptRemove | kOptWrites | kOptJson,
    RunRemove,
};

} // namespace odbcadm
