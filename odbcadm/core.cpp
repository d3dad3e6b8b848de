// What every command shares: the printer, the installer's errors and the
// reads of the configuration.
#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "odbcadm.h"
#include "odbcmodule/odbcmodule.h"
#include "pelmarinst.h"

namespace odbcadm {

namespace {
constexpr char kTool[] = "odbcadm";

// When set, Note prints nothing; Complain ignores it, so errors and warnings always reach standard
// error.
bool gQuiet = false;
// Every message given to Complain, kept unescaped in order, so that PrintWriteError can repeat
// them all in its JSON "error" field.
std::vector<std::string> gComplaints;
// The section a write failed on, reported by PrintWriteError as "section"; while empty, that field
// is JSON null.
std::string gFailedSection;
// Set once a JSON result has gone to standard output, so that a later PrintWriteError adds no
// second document; nothing shown clears it.
bool gResultPrinted = false;
} // namespace

void Complain(const std::string &message) {
  // The printed form goes through Printable, while the stored form keeps the message as given.
  std::fprintf(stderr, "%s: %s\n", kTool, Printable(message).c_str());
  gComplaints.push_back(message);
}

void Note(const std::string &message) {
  if (!gQuiet)
    std::fprintf(stderr, "%s: %s\n", kTool, Printable(message).c_str());
}

void SetQuiet(bool quiet) {
  gQuiet = quiet;
}

// Joins the recorded complaints with newlines and no trailing newline, e.g. "a" and "b" give
// "a\nb"; with none recorded the result is empty.
std::string Complaints() {
  std::string all;
  for (const std::string &c : gComplaints)
    all += (all.empty() ? "" : "\n") + c;
  return all;
}

// Reports a command-line mistake, points at the command's help or at the general help when command
// is null, and returns kUsage for the caller to pass on as the exit status.
int UsageError(const std::string &message, const char *command) {
  Complain(message);
  if (command != nullptr)
    std::fprintf(stderr, "Try '%s help %s'.\n", kTool, command);
  else
    std::fprintf(stderr, "Try '%s --help'.\n", kTool);
  return kUsage;
}

namespace {

const char *InstallerErrorName(DWORD code) {
  static const char *const names[] = {
      "",
      "general installer error",
      "invalid buffer length",
      "invalid window handle",
      "invalid string",
      "invalid request type",
      "component not found",
      "invalid name",
      "invalid keyword-value pair",
      "invalid data source name",
      "invalid setup information",
      "request failed",
      "invalid path",
      "the driver's setup library could not be loaded",
      "invalid parameter sequence",
      "invalid log file",
      "cancelled by the user",
      "usage count could not be updated",
      "the data source could not be created",
      "the system information could not be written",
      "the data source could not be removed",
      "out of memory",
      "output truncated",
      "driver-specific error",
  };
  // Codes past the end of the table get the generic "installer error" rather than reading beyond
  // the array.
  return code < sizeof names / sizeof names[0] ? names[code] : "installer error";
}

} // namespace

int PrintInstallerErrors() {
  int printed = 0;
  // The installer queue is read from index 1 up to 8; the loop stops at the first index that
  // reports no error, so the count returned is how many were queued, up to 8.
  for (WORD index = 1; index <= 8; ++index) {
    DWORD code = 0;
    char message[1024] = {};
    WORD length = 0;
    RETCODE rc = SQLInstallerError(index, &code, message, sizeof message, &length);
    if (rc != SQL_SUCCESS && rc != SQL_SUCCESS_WITH_INFO)
      break;
    // Forces a terminator in case the library filled the buffer without one.
    message[sizeof message - 1] = '\0';
    // A record without its own text is described by its code instead, e.g. code 21 gives "out of
    // memory (installer error 21)".
    if (message[0] != '\0')
      Complain(message);
    else
      Complain(std::string(InstallerErrorName(code)) + " (installer error " + std::to_string(code) +
               ")");
    ++printed;
  }
  return printed;
}

int FailWithInstallerErrors(const std::string &whatFailed) {
  // The caller's own text is used only when the installer queued nothing to explain the failure.
  if (PrintInstallerErrors() == 0)
    Complain(whatFailed);
  // Puts the configuration mode back to both scopes, so a failure leaves no scope-limited mode
  // behind for later reads.
  SQLSetConfigMode(ODBC_BOTH_DSN);
  return kFailed;
}

DWORD FirstInstallerError() {
  DWORD code = 0;
  // Only the code is wanted, so the message buffer is tiny; a cut message comes back as
  // SQL_SUCCESS_WITH_INFO, which is accepted below.
  char message[2] = {};
  WORD length = 0;
  RETCODE rc = SQLInstallerError(1, &code, message, sizeof message, &length);
  // 0 means no error is queued; ErrorPosted depends on this.
  return rc == SQL_SUCCESS || rc == SQL_SUCCESS_WITH_INFO ? code : 0;
}

// Returns the text of the first queued installer error, or an empty string when none is queued.
std::string FirstInstallerMessage() {
  DWORD code = 0;
  char message[1024] = {};
  WORD length = 0;
  RETCODE rc = SQLInstallerError(1, &code, message, sizeof message, &length);
  message[sizeof message - 1] = '\0';
  return rc == SQL_SUCCESS || rc == SQL_SUCCESS_WITH_INFO ? message : "";
}

// Builds a double-terminated list: {"A=1","B=2"} becomes "A=1\0B=2\0\0", 9 bytes, and an empty
// vector gives a single NUL.
std::string NulList(const std::vector<std::string> &items) {
  std::string list;
  for (const std::string &item : items) {
    list += item;
    list += '\0';
  }
  list += '\0';
  return list;
}

// Reads a double-terminated list back into strings, never reading past size bytes.
std::vector<std::string> SplitList(const char *list, std::size_t size) {
  std::vector<std::string> items;
  std::size_t offset = 0;
  // An empty item ends the list, as the second NUL of a double-terminated list does.
  while (offset < size && list[offset] != '\0') {
    std::size_t length = strnlen(list + offset, size - offset);
    // An item with no terminator before size is dropped rather than taken as whole.
    if (offset + length == size)
      break;
    items.emplace_back(list + offset, length);
    offset += length + 1;
  }
  return items;
}

// Maps a scope to the installer's configuration mode; any scope other than User or System reads
// and writes both.
UWORD ModeOf(Scope scope) {
  switch (scope) {
  case Scope::User: return ODBC_USER_DSN;
  case Scope::System: return ODBC_SYSTEM_DSN;
  default: return ODBC_BOTH_DSN;
  }
}

// Any scope other than System is named "user".
const char *NameOf(Scope scope) {
  return scope == Scope::System ? "system" : "user";
}

// Gives the " in the user configuration" or " in the system configuration" suffix for messages,
// and nothing when the scope is neither.
std::string InScope(Scope scope) {
  if (scope != Scope::User && scope != Scope::System)
    return "";
  return std::string(" in the ") + NameOf(scope) + " configuration";
}

// The order matters to the callers: with no single scope chosen, the user's configuration is
// searched before the system's.
std::vector<Scope> ScopesOf(Scope scope) {
  if (scope == Scope::User || scope == Scope::System)
    return {scope};
  return {Scope::User, Scope::System};
}

// Compares names without regard to ASCII case; the lengths must match first, so "PWD" does not
// match "PWDX".
bool SameName(std::string_view a, std::string_view b) {
  return a.size() == b.size() && strncasecmp(a.data(), b.data(), a.size()) == 0;
}

// Splits at the first "=", so "A=b=c" gives ("A", "b=c"); a word without "=" or starting with one
// gives nullopt.
std::optional<std::pair<std::string, std::string>> SplitPair(const std::string &word) {
  std::size_t equals = word.find('=');
  if (equals == std::string::npos || equals == 0)
    return std::nullopt;
  return std::make_pair(word.substr(0, equals), word.substr(equals + 1));
}

namespace {

// Whether the installer library posted an error for its last call. A read
// posts one for a file that is there but cannot be read, and answers as if
// the file were empty: only the error tells the two apart.
bool ErrorPosted() {
  return FirstInstallerError() != 0;
}

} // namespace

// An empty value comes back as Missing, so a key stored with no value cannot be told from an
// absent one.
Lookup ReadValue(Scope scope, const std::string &section, const std::string &key, const char *file,
                 std::string &value) {
  // The installer library answers with as much as fits: a value that fills
  // the buffer may be longer, so the buffer grows until it does not.
  std::vector<char> buffer(4096);
  for (;;) {
    std::fill(buffer.begin(), buffer.end(), '\0');
    // The mode is set again before each attempt, so every read is made in the scope asked for.
    SQLSetConfigMode(ModeOf(scope));
    int n = pelmarinst_get_profile_string(section.c_str(), key.c_str(), "", buffer.data(),
                                          static_cast<int>(buffer.size()), file);
    if (ErrorPosted())
      return Lookup::Unreadable;
    // A result within 8 bytes of the buffer's size counts as possibly cut; the buffer then grows
    // 4096, 16384, 65536, 262144, 1048576, 4194304, and the loop stops at 4194304 whatever the
    // answer.
    if (n < static_cast<int>(buffer.size()) - 8 || buffer.size() >= (1u << 22))
      break;
    buffer.resize(buffer.size() * 4);
  }
  // Guards the terminator whichever way the loop ended.
  buffer.back() = '\0';
  value = buffer.data();
  return value.empty() ? Lookup::Missing : Lookup::Found;
}

bool ReadNames(Scope scope, const char *section, const char *file,
               std::vector<std::string> &names) {
  // The installer library lists whole names only and stops before the first
  // one that does not fit, whatever room is left; so the buffer grows until a
  // larger one adds nothing, and no name is silently left out.
  // A section's keys are few; the list of sections may be long.
  std::vector<char> buffer(section != nullptr ? 2048 : 32000);
  // The count from the previous, smaller buffer; the loop ends once doubling no longer raises it.
  int last = -1;
  for (;;) {
    std::fill(buffer.begin(), buffer.end(), '\0');
    SQLSetConfigMode(ModeOf(scope));
    int n = pelmarinst_get_profile_string(section, nullptr, "", buffer.data(),
                                          static_cast<int>(buffer.size()), file);
    if (ErrorPosted())
      return false;
    // Ends on an empty answer, on the same count as last time, or once the buffer reaches 1<<26
    // bytes; e.g. 2048 giving 2040, then 4096 giving 2040, stops at 4096.
    if (n <= 0 || n == last || buffer.size() >= (1u << 26)) {
      // A null section lists section names; a named section lists its keys.
      names = SplitList(buffer.data(), buffer.size());
      return true;
    }
    last = n;
    buffer.resize(buffer.size() * 2);
  }
}

bool ReadSection(Scope scope, const std::string &section, const char *file, Pairs &pairs) {
  std::vector<std::string> keys;
  if (!ReadNames(scope, section.c_str(), file, keys))
    return false;
  // The output is cleared only once the keys have been read, but a failing value read leaves it
  // partly filled.
  pairs.clear();
  for (const std::string &key : keys) {
    std::string value;
    if (ReadValue(scope, section, key, file, value) == Lookup::Unreadable)
      return false;
    pairs.emplace_back(key, value);
  }
  return true;
}

bool IsReservedSection(const std::string &name) {
  // The data-source listing section and the "ODBC" section are never taken as data source names.
  return SameName(name, kDataSources) || SameName(name, "ODBC");
}

// Lowers ASCII letters only; other bytes, including UTF-8 sequences, stay as they are, so the fold
// works on any encoding.
std::string FoldAscii(std::string name) {
  for (char &c : name) {
    if (c >= 'A' && c <= 'Z')
      c = static_cast<char>(c - 'A' + 'a');
  }
  return name;
}

namespace {

// The whole file at path, when it is a file that can be read; nullopt
// otherwise (what the installer library reports, or nothing to read).
std::optional<std::string> ReadWhole(const std::string &path) {
  // O_NONBLOCK keeps the open from waiting on a pipe; fstat then rejects anything that is not a
  // regular file.
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0)
    return std::nullopt;
  struct stat st {};
  std::optional<std::string> text;
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
    text.emplace();
    char chunk[65536];
    for (;;) {
      ssize_t n = ::read(fd, chunk, sizeof chunk);
      // A read interrupted by a signal is retried; any other read error discards what was
      // gathered, so no partial text is returned.
      if (n < 0 && errno == EINTR)
        continue;
      if (n < 0)
        text.reset();
      if (n <= 0)
        break;
      text->append(chunk, static_cast<std::size_t>(n));
    }
  }
  ::close(fd);
  return text;
}

} // namespace

// True means the path names no object, or one that can be read as a file, or is empty; false means
// the installer queue now holds the reason, as ErrorPosted and PrintInstallerErrors expect.
bool FileOrNothing(const std::string &path) {
  struct stat st {};
  if (path.empty() || ::stat(path.c_str(), &st) != 0)
    return true;
  const char *what = S_ISDIR(st.st_mode)    ? "a folder"
                     : S_ISFIFO(st.st_mode) ? "a pipe"
                     : S_ISSOCK(st.st_mode) ? "a socket"
                                            : nullptr;
  // stat follows links, so a link to a folder is refused as a folder; other kinds, such as
  // devices, pass.
  if (what == nullptr)
    return true;
  SQLPostInstallerError(
      ODBC_ERROR_GENERAL_ERR,
      (path + " is " + what + ", not a file: nothing can be read from it").c_str());
  return false;
}

bool DataSourcesOf(Scope scope, std::vector<DataSource> &out) {
  const std::string path = DataSourcesFileOf(scope);
  std::vector<std::string> listed;
  std::vector<std::string> sections;
  // The file check comes first, so that its queued error is the one reported when it fails.
  if (!FileOrNothing(path) || !ReadNames(scope, kDataSources, kDataSourcesFile, listed) ||
      !ReadNames(scope, nullptr, kDataSourcesFile, sections)) {
    return false;
  }
  // The whole-file scan is made only when sections were found; an unreadable file just skips the
  // check.
  if (!sections.empty()) {
    std::optional<std::string> text = ReadWhole(path);
    // A positive line number from LineBeforeFirstSection means stray text before the first
    // section; the scope is then reported with no data sources added.
    if (int line = text ? LineBeforeFirstSection(*text) : 0; line > 0) {
      Complain("note: " + path + ":" + std::to_string(line) +
               ": this line comes before the first [section], so ODBC programs ignore the "
               "whole file; none of its data sources is in effect");
      SQLSetConfigMode(ODBC_BOTH_DSN);
      return true;
    }
  }
  // Listed drivers are keyed by the folded name, so a listing and a section that differ only in
  // case still match.
  std::unordered_map<std::string, std::string> listings;
  for (const std::string &name : listed) {
    std::string driver;
    if (ReadValue(scope, kDataSources, name, kDataSourcesFile, driver) == Lookup::Unreadable)
      return false;
    listings.emplace(FoldAscii(name), driver);
  }
  std::unordered_set<std::string> seen;
  for (const std::string &name : sections) {
    // Only the first of several sections differing only in case is taken, and the reserved ones
    // are skipped.
    if (IsReservedSection(name) || !seen.insert(FoldAscii(name)).second)
      continue;
    DataSource source;
    source.name = name;
    // source.key is the section's own "Driver" value; source.listed is what the listing section
    // says.
    if (ReadValue(scope, name, "Driver", kDataSourcesFile, source.key) == Lookup::Unreadable)
      return false;
    if (auto it = listings.find(FoldAscii(name)); it != listings.end())
      source.listed = it->second;
    out.push_back(std::move(source));
  }
  // The mode goes back to both before DriverShown, which reads the driver registrations in each
  // scope itself.
  SQLSetConfigMode(ODBC_BOTH_DSN);
  // Entries already in out before this call are also given a driver name here.
  for (DataSource &source : out)
    source.driver = DriverShown(source.key, source.listed);
  return true;
}

namespace {

// One driver section of the drivers file, with its library as written and that library as resolved
// to a path.
struct Registered {
  std::string name;
  std::string library; // its "Driver" key as stored
  std::string path;    // where that leads
};

// Every driver registration, the user's first; a name registered in both is
// the user's, as the driver manager reads it.
const std::vector<Registered> &Registrations() {
  // Built on first use and kept for the whole process, so registrations changed after that are not
  // seen.
  static const std::vector<Registered> all = [] {
    std::vector<Registered> found;
    std::unordered_set<std::string> seen;
    for (Scope scope : {Scope::User, Scope::System}) {
      std::vector<std::string> sections;
      // A scope whose driver file cannot be read is skipped, not reported.
      if (!ReadNames(scope, nullptr, kDriversFile, sections))
        continue;
      for (const std::string &name : sections) {
        if (SameName(name, "ODBC Drivers") || SameName(name, "ODBC") ||
            !seen.insert(FoldAscii(name)).second) {
          continue;
        }
        Registered r{name, {}, {}};
        // The path is resolved only when a "Driver" value was found; otherwise both stay empty.
        if (ReadValue(scope, name, "Driver", kDriversFile, r.library) == Lookup::Found)
          r.path = hvl::ResolveOdbcLibrary(r.library);
        found.push_back(std::move(r));
      }
    }
    SQLSetConfigMode(ODBC_BOTH_DSN);
    return found;
  }();
  return all;
}

// Same text, or both paths resolve to one real path; a path that cannot be resolved matches
// nothing but itself.
bool SameFile(const std::string &a, const std::string &b) {
  if (a == b)
    return true;
  char ra[PATH_MAX];
  char rb[PATH_MAX];
  return ::realpath(a.c_str(), ra) != nullptr && ::realpath(b.c_str(), rb) != nullptr &&
         std::strcmp(ra, rb) == 0;
}

} // namespace

// Returns the registered name for a data source's "Driver" value, which may be a registered name
// or a library path; an empty value stays empty.
std::string DriverShown(const std::string &key, const std::string &listed) {
  if (key.empty())
    return key;
  const std::vector<Registered> &all = Registrations();
  // A value that already names a registration returns that name with its stored case.
  for (const Registered &r : all) {
    if (SameName(r.name, key))
      return r.name;
  }
  const std::string path = hvl::ResolveOdbcLibrary(key);
  const Registered *first = nullptr;
  for (const Registered &r : all) {
    // A registration matches when its library is written the same or leads to the same file.
    if (r.library.empty() || (r.library != key && !SameFile(r.path, path)))
      continue;
    // Among registrations for one library, the one the listing names wins: with A and B both on
    // libx.so and the listing saying "B", the result is B.
    if (SameName(r.name, listed))
      return r.name;
    if (first == nullptr)
      first = &r;
  }
  // Otherwise the first match in user-then-system order, else the value itself.
  return first != nullptr ? first->name : key;
}

std::optional<std::vector<std::string>> DriverDataSources(const std::string &driver, Scope scope) {
  std::vector<char> buffer(4096);
  DWORD needed = 0;
  SQLSetConfigMode(ModeOf(scope));
  BOOL ok = pelmarinst_driver_data_sources(driver.c_str(), buffer.data(),
                                           static_cast<DWORD>(buffer.size()), &needed);
  // A failed call that says more room is needed is made once more with needed + 1 bytes, leaving
  // room for the final terminator.
  if (!ok && needed + 1 > buffer.size()) {
    buffer.assign(needed + 1, '\0');
    SQLSetConfigMode(ModeOf(scope));
    ok = pelmarinst_driver_data_sources(driver.c_str(), buffer.data(),
                                        static_cast<DWORD>(buffer.size()), &needed);
  }
  SQLSetConfigMode(ODBC_BOTH_DSN);
  if (!ok)
    return std::nullopt;
  std::vector<std::string> names;
  // The answer is read as a double-terminated list: names until an empty one.
  for (const char *at = buffer.data(); *at != '\0'; at += std::strlen(at) + 1)
    names.emplace_back(at);
  return names;
}

// Case-insensitive, so "pwd" and "PASSWORD" count too.
bool IsPasswordKey(std::string_view key) {
  return SameName(key, "Password") || SameName(key, "PWD");
}

void GuardPassword(Scope scope) {
  const std::string path = DataSourcesFileOf(scope);
  // The file is opened and then checked through the descriptor, so the checks and the fchmod below
  // act on the same file.
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0)
    return;
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return;
  }
  // The file that changes is the one the path leads to: a user's file may be
  // a link to another file, even to the system one.
  char real[PATH_MAX];
  std::string where = path;
  bool linked = ::realpath(path.c_str(), real) != nullptr && path != real;
  if (linked)
    where = path + " (a link to " + real + ")";
  char mode[8];
  // The permission bits as four octal digits, e.g. "0644".
  std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(st.st_mode & 07777));
  bool systemFile = scope == Scope::System;
  // A user file that resolves to the same real file as the system one is treated as the system
  // file.
  if (!systemFile && linked) {
    const std::string system = DataSourcesFileOf(Scope::System);
    char systemReal[PATH_MAX];
    systemFile =
        ::realpath(system.c_str(), systemReal) != nullptr && std::strcmp(real, systemReal) == 0;
  }
  if (systemFile) {
    // Closing the system file to its owner would close every system data
    // source to every other user: it is left as it is.
    if ((st.st_mode & S_IROTH) != 0)
      Complain("warning: every local user can read the password in " + where + " (mode " + mode +
               "); a user data source (--user) in a file of your own keeps it to you");
  } else if ((st.st_mode & (S_IRWXG | S_IRWXO)) != 0) {
    // Only the owner can change the mode, so for another's file a warning is all that is done.
    if (st.st_uid != ::geteuid()) {
      Complain("warning: " + where + " (mode " + mode +
               ") will hold the password, and others may read it; it is not yours to close");
    } else if (::fchmod(fd, st.st_mode & S_IRWXU) != 0) {
      Complain("warning: " + where + " (mode " + mode +
               ") will hold the password, and others may read it; it could not be closed: " +
               std::strerror(errno));
    } else {
      char closed[8];
      std::snprintf(closed, sizeof closed, "%04o", static_cast<unsigned>(st.st_mode & S_IRWXU));
      Note(where + " holds a password: it was open to others (mode " + mode +
           "), now to you alone (mode " + closed + ")");
    }
  }
  ::close(fd);
}

// Looks in each scope in turn and stops at the first one where the name is found; nullopt only
// when a scope cannot be read.
std::optional<Found> FindDataSource(const std::string &name, const std::vector<Scope> &scopes) {
  Found found;
  for (Scope candidate : scopes) {
    std::string driver;
    Lookup listed = ReadValue(candidate, kDataSources, name, kDataSourcesFile, driver);
    // The reserved sections are never looked up as sections here.
    if (listed == Lookup::Missing && !IsReservedSection(name)) {
      // A data source that another tool wrote without listing it is found
      // by its section, under the driver that its "Driver" key names; a
      // section without one is still a data source.
      std::vector<std::string> keys;
      if (!ReadNames(candidate, name.c_str(), kDataSourcesFile, keys)) {
        listed = Lookup::Unreadable;
      } else if (!keys.empty()) {
        listed = ReadValue(candidate, name, "Driver", kDataSourcesFile, driver);
        // A section with keys but no "Driver" still counts as found, with an empty driver.
        if (listed == Lookup::Missing)
          listed = Lookup::Found;
      }
    }
    if (listed == Lookup::Unreadable) {
      FailWithInstallerErrors("the " + std::string(NameOf(candidate)) +
                              " data sources cannot be read");
      // The installer errors have been printed by FailWithInstallerErrors, which also restored the
      // mode.
      return std::nullopt;
    }
    if (listed == Lookup::Found) {
      found.scope = candidate;
      found.driver = driver;
      break;
    }
  }
  SQLSetConfigMode(ODBC_BOTH_DSN);
  // When no scope has the name, the result is a default Found, whose driver is empty; callers take
  // that empty driver as not found.
  return found;
}

// The first key matching without regard to case; an empty string when there is none.
std::string Registration::Value(std::string_view key) const {
  for (const auto &[k, v] : keys) {
    if (SameName(k, key))
      return v;
  }
  return {};
}

std::optional<Registration> FindRegistration(const std::string &driver, Scope scope) {
  for (Scope candidate : ScopesOf(scope)) {
    Registration r;
    std::vector<std::string> sections;
    // An unreadable scope is passed over and the next one is tried.
    if (!ReadNames(candidate, nullptr, kDriversFile, sections))
      continue;
    bool present = std::any_of(sections.begin(), sections.end(),
                               [&](const std::string &s) { return SameName(s, driver); });
    // The section is read under the name as given; ReadNames and ReadValue are left to match its
    // case.
    if (!present || !ReadSection(candidate, driver, kDriversFile, r.keys))
      continue;
    r.scope = candidate;
    SQLSetConfigMode(ODBC_BOTH_DSN);
    return r;
  }
  SQLSetConfigMode(ODBC_BOTH_DSN);
  return std::nullopt;
}

std::string SetupOf(const std::string &driver) {
  std::optional<Registration> r = FindRegistration(driver, Scope::Both);
  // Empty both when no registration exists and when it has no "Setup" key.
  return r ? r->Value("Setup") : std::string();
}

// Appends each section of the data sources file as "[name]" followed by its "key=value" lines, in
// file order; false as soon as a read fails.
bool Snapshot(Scope scope, std::vector<std::string> &out) {
  std::vector<std::string> sections;
  if (!ReadNames(scope, nullptr, kDataSourcesFile, sections))
    return false;
  for (const std::string &section : sections) {
    Pairs pairs;
    if (!ReadSection(scope, section, kDataSourcesFile, pairs))
      return false;
    out.push_back("[" + section + "]");
    for (const auto &[key, value] : pairs)
      out.push_back(key + "=" + value);
  }
  return true;
}

std::string DriversFileOf(Scope scope) {
  return FilesInEffect()[scope == Scope::System ? 3 : 2].path;
}

// Keys are matched without regard to case: before {A=1, B=2} and after {a=1, B=3, C=4} give B 2->3
// and C none->4, while A is unchanged.
std::vector<KeyChange> KeysChanged(const Pairs &before, const Pairs &after) {
  std::vector<KeyChange> changes;
  auto find = [](const Pairs &pairs, const std::string &key) -> const std::string * {
    for (const auto &[k, v] : pairs) {
      if (SameName(k, key))
        return &v;
    }
    return nullptr;
  };
  // Removed and changed keys come first in before's order, then added keys in after's order.
  for (const auto &[key, value] : before) {
    const std::string *now = find(after, key);
    if (now == nullptr)
      changes.push_back({key, value, std::nullopt});
    else if (*now != value)
      changes.push_back({key, value, *now});
  }
  for (const auto &[key, value] : after) {
    if (find(before, key) == nullptr)
      changes.push_back({key, std::nullopt, value});
  }
  return changes;
}

bool ReadSectionState(Scope scope, const std::string &name, bool driver, SectionState &out) {
  const char *file = driver ? kDriversFile : kDataSourcesFile;
  out = SectionState();
  std::vector<std::string> keys;
  if (!ReadNames(scope, name.c_str(), file, keys))
    return false;
  for (std::string &key : keys) {
    std::string value;
    if (ReadValue(scope, name, key, file, value) == Lookup::Unreadable)
      return false;
    out.pairs.emplace_back(std::move(key), std::move(value));
  }
  // A driver's listing lives in "ODBC Drivers", a data source's in the data sources listing; the
  // name is looked up there in the same file.
  Lookup listed = ReadValue(scope, driver ? "ODBC Drivers" : kDataSources, name, file, out.listed);
  if (listed == Lookup::Unreadable)
    return false;
  // A section counts as present if it has any key or is listed, so a listing alone is enough.
  out.there = !out.pairs.empty() || listed == Lookup::Found;
  return true;
}

// The compare is of whole vectors, so a change in key order or case also counts as "changed".
std::string ResultOf(const SectionState &before, const SectionState &after) {
  if (!before.there)
    return after.there ? "added" : "absent";
  if (!after.there)
    return "removed";
  return before.pairs == after.pairs && before.listed == after.listed ? "unchanged" : "changed";
}

namespace {

constexpr char kMasked[] = "********";

nlohmann::ordered_json Shown(const KeyChange &k, const std::optional<std::string> &value) {
  // An absent value becomes JSON null; a password value, even an empty one, is masked.
  if (!value)
    return nullptr;
  return IsPasswordKey(k.key) ? std::string(kMasked) : *value;
}

} // namespace

nlohmann::ordered_json WriteResultJson(const std::vector<SectionResult> &sections, bool check,
                                       bool diff) {
  bool changed = false;
  nlohmann::ordered_json list = nlohmann::ordered_json::array();
  for (const SectionResult &s : sections) {
    // "unchanged" and "absent" are the only results that leave changed false.
    changed = changed || (s.result != "unchanged" && s.result != "absent");
    nlohmann::ordered_json item = {
        {"name", s.name},
        {"kind", s.kind != nullptr ? s.kind
                 : s.driver        ? "driver"
                                   : "data source"},
        {"scope", s.scope == Scope::System ? "system" : "user"},
        {"file", s.file},
        {"result", s.result},
    };
    // Key details are added only when asked for, so without them an item has no "keys" field at
    // all.
    if (diff) {
      nlohmann::ordered_json keys = nlohmann::ordered_json::array();
      for (const KeyChange &k : s.keys)
        keys.push_back({{"key", k.key}, {"old", Shown(k, k.before)}, {"new", Shown(k, k.after)}});
      item["keys"] = std::move(keys);
    }
    list.push_back(std::move(item));
  }
  return {{"changed", changed}, {"check", check}, {"sections", std::move(list)}};
}

// After this, PrintWriteError prints nothing, so standard output holds a single JSON document.
void PrintWriteResult(const std::vector<SectionResult> &sections, bool check, bool diff) {
  PrintJson(WriteResultJson(sections, check, diff));
  gResultPrinted = true;
}

// One line per change, e.g. "  Port: '5432' -> '5433'\n"; an absent side reads "(none)" and a
// password "********".
std::string DiffText(const std::vector<KeyChange> &keys) {
  auto shown = [](const KeyChange &k, const std::optional<std::string> &v) {
    if (!v)
      return std::string("(none)");
    return IsPasswordKey(k.key) ? std::string(kMasked) : "'" + Printable(*v) + "'";
  };
  std::string text;
  for (const KeyChange &k : keys)
    text += "  " + Printable(k.key) + ": " + shown(k, k.before) + " -> " + shown(k, k.after) + "\n";
  return text;
}

void SetFailedSection(const std::string &name) {
  gFailedSection = name;
}

// The error document has the same "changed" and "sections" fields as a result, with "sections"
// empty, and carries every complaint so far.
void PrintWriteError() {
  if (gResultPrinted)
    return;
  nlohmann::ordered_json section = nullptr;
  if (!gFailedSection.empty())
    section = gFailedSection;
  PrintJson({{"changed", false},
             {"error", Complaints()},
             {"section", std::move(section)},
             {"sections", nlohmann::ordered_json::array()}});
  gResultPrinted = true;
}

void PrintJson(const nlohmann::ordered_json &value) {
  // Two-space indent with non-ASCII escaped; invalid UTF-8 is replaced instead of making dump
  // throw.
  std::string text = value.dump(2, ' ', true, nlohmann::ordered_json::error_handler_t::replace);
  std::printf("%s\n", text.c_str());
}

} // namespace odbcadm
