// What every command shares: the printer, the installer's errors and the
// reads of the configuration.
#include <strings.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include <nlohmann/json.hpp>

#include "odbcadm.h"
#include "pelmarinst.h"

namespace odbcadm {

namespace {
constexpr char kTool[] = "odbcadm";
} // namespace

void Complain(const std::string &message) {
  std::fprintf(stderr, "%s: %s\n", kTool, Printable(message).c_str());
}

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
  return code < sizeof names / sizeof names[0] ? names[code] : "installer error";
}

} // namespace

int PrintInstallerErrors() {
  int printed = 0;
  for (WORD index = 1; index <= 8; ++index) {
    DWORD code = 0;
    char message[1024] = {};
    WORD length = 0;
    RETCODE rc = SQLInstallerError(index, &code, message, sizeof message, &length);
    if (rc != SQL_SUCCESS && rc != SQL_SUCCESS_WITH_INFO)
      break;
    message[sizeof message - 1] = '\0';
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
  if (PrintInstallerErrors() == 0)
    Complain(whatFailed);
  SQLSetConfigMode(ODBC_BOTH_DSN);
  return kFailed;
}

DWORD FirstInstallerError() {
  DWORD code = 0;
  char message[2] = {};
  WORD length = 0;
  RETCODE rc = SQLInstallerError(1, &code, message, sizeof message, &length);
  return rc == SQL_SUCCESS || rc == SQL_SUCCESS_WITH_INFO ? code : 0;
}

std::string FirstInstallerMessage() {
  DWORD code = 0;
  char message[1024] = {};
  WORD length = 0;
  RETCODE rc = SQLInstallerError(1, &code, message, sizeof message, &length);
  message[sizeof message - 1] = '\0';
  return rc == SQL_SUCCESS || rc == SQL_SUCCESS_WITH_INFO ? message : "";
}

std::string NulList(const std::vector<std::string> &items) {
  std::string list;
  for (const std::string &item : items) {
    list += item;
    list += '\0';
  }
  list += '\0';
  return list;
}

std::vector<std::string> SplitList(const char *list, std::size_t size) {
  std::vector<std::string> items;
  std::size_t offset = 0;
  while (offset < size && list[offset] != '\0') {
    std::size_t length = strnlen(list + offset, size - offset);
    if (offset + length == size)
      break;
    items.emplace_back(list + offset, length);
    offset += length + 1;
  }
  return items;
}

UWORD ModeOf(Scope scope) {
  switch (scope) {
  case Scope::User: return ODBC_USER_DSN;
  case Scope::System: return ODBC_SYSTEM_DSN;
  default: return ODBC_BOTH_DSN;
  }
}

const char *NameOf(Scope scope) {
  return scope == Scope::System ? "system" : "user";
}

std::string InScope(Scope scope) {
  if (scope != Scope::User && scope != Scope::System)
    return "";
  return std::string(" in the ") + NameOf(scope) + " configuration";
}

std::vector<Scope> ScopesOf(Scope scope) {
  if (scope == Scope::User || scope == Scope::System)
    return {scope};
  return {Scope::User, Scope::System};
}

bool SameName(std::string_view a, std::string_view b) {
  return a.size() == b.size() && strncasecmp(a.data(), b.data(), a.size()) == 0;
}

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

Lookup ReadValue(Scope scope, const std::string &section, const std::string &key, const char *file,
                 std::string &value) {
  // The installer library answers with as much as fits: a value that fills
  // the buffer may be longer, so the buffer grows until it does not.
  std::vector<char> buffer(4096);
  for (;;) {
    std::fill(buffer.begin(), buffer.end(), '\0');
    SQLSetConfigMode(ModeOf(scope));
    int n = SQLGetPrivateProfileString(section.c_str(), key.c_str(), "", buffer.data(),
                                       static_cast<int>(buffer.size()), file);
    if (ErrorPosted())
      return Lookup::Unreadable;
    if (n < static_cast<int>(buffer.size()) - 8 || buffer.size() >= (1u << 22))
      break;
    buffer.resize(buffer.size() * 4);
  }
  buffer.back() = '\0';
  value = buffer.data();
  return value.empty() ? Lookup::Missing : Lookup::Found;
}

bool ReadNames(Scope scope, const char *section, const char *file,
               std::vector<std::string> &names) {
  // The installer library lists whole names only and stops before the first
  // one that does not fit, whatever room is left; so the buffer grows until a
  // larger one adds nothing, and no name is silently left out.
  std::vector<char> buffer(32000);
  int last = -1;
  for (;;) {
    std::fill(buffer.begin(), buffer.end(), '\0');
    SQLSetConfigMode(ModeOf(scope));
    int n = SQLGetPrivateProfileString(section, nullptr, "", buffer.data(),
                                       static_cast<int>(buffer.size()), file);
    if (ErrorPosted())
      return false;
    if (n <= 0 || n == last || buffer.size() >= (1u << 26)) {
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
  return SameName(name, kDataSources) || SameName(name, "ODBC");
}

namespace {

std::string FoldAscii(std::string name) {
  for (char &c : name) {
    if (c >= 'A' && c <= 'Z')
      c = static_cast<char>(c - 'A' + 'a');
  }
  return name;
}

} // namespace

bool DataSourcesOf(Scope scope, std::vector<DataSource> &out) {
  std::vector<std::string> listed;
  std::vector<std::string> sections;
  if (!ReadNames(scope, kDataSources, kDataSourcesFile, listed))
    return false;
  std::unordered_set<std::string> seen;
  for (const std::string &name : listed) {
    std::string driver;
    if (ReadValue(scope, kDataSources, name, kDataSourcesFile, driver) == Lookup::Unreadable)
      return false;
    seen.insert(FoldAscii(name));
    out.push_back({name, driver});
  }
  if (!ReadNames(scope, nullptr, kDataSourcesFile, sections))
    return false;
  for (const std::string &name : sections) {
    if (IsReservedSection(name) || !seen.insert(FoldAscii(name)).second)
      continue;
    std::string driver;
    if (ReadValue(scope, name, "Driver", kDataSourcesFile, driver) == Lookup::Unreadable)
      return false;
    out.push_back({name, driver});
  }
  return true;
}

std::optional<Found> FindDataSource(const std::string &name, const std::vector<Scope> &scopes) {
  Found found;
  for (Scope candidate : scopes) {
    std::string driver;
    Lookup listed = ReadValue(candidate, kDataSources, name, kDataSourcesFile, driver);
    if (listed == Lookup::Missing && !IsReservedSection(name)) {
      // A data source that another tool wrote without listing it is found
      // by its section, under the driver that its "Driver" key names; a
      // section without one is still a data source.
      std::vector<std::string> keys;
      if (!ReadNames(candidate, name.c_str(), kDataSourcesFile, keys)) {
        listed = Lookup::Unreadable;
      } else if (!keys.empty()) {
        listed = ReadValue(candidate, name, "Driver", kDataSourcesFile, driver);
        if (listed == Lookup::Missing)
          listed = Lookup::Found;
      }
    }
    if (listed == Lookup::Unreadable) {
      FailWithInstallerErrors("the " + std::string(NameOf(candidate)) +
                              " data sources cannot be read");
      return std::nullopt;
    }
    if (listed == Lookup::Found) {
      found.scope = candidate;
      found.driver = driver;
      break;
    }
  }
  SQLSetConfigMode(ODBC_BOTH_DSN);
  return found;
}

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
    if (!ReadNames(candidate, nullptr, kDriversFile, sections))
      continue;
    bool present = std::any_of(sections.begin(), sections.end(),
                               [&](const std::string &s) { return SameName(s, driver); });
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
  return r ? r->Value("Setup") : std::string();
}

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

void PrintJson(const nlohmann::ordered_json &value) {
  std::string text = value.dump(2, ' ', true, nlohmann::ordered_json::error_handler_t::replace);
  std::printf("%s\n", text.c_str());
}

} // namespace odbcadm
