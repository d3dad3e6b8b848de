// The drivers and data sources of the files in effect, as a program's driver
// manager meets them: a data source's "Driver" key names a registration (the
// user's first) or a library; its "ODBC Data Sources" line is what programs
// list; a user data source hides a system one of the same name.
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "check.h"
#include "model/attrs.h"
#include "odbcmodule/odbcmodule.h"

namespace odbcadm::check {

namespace {

enum FileIndex : std::size_t {
  kUserSources = 0,
  kSystemSources = 1,
  kUserDrivers = 2,
  kSystemDrivers = 3
};

const std::vector<const char *> kDriverEntries = {"SQLDriverConnect", "SQLDriverConnectW",
                                                  "SQLConnect", "SQLConnectW"};
const std::vector<const char *> kSetupEntries = {"ConfigDSN", "ConfigDSNW"};

bool IsDriverSection(const std::string &name) {
  return !SameName(name, "ODBC Drivers") && !SameName(name, "ODBC");
}

struct DriverRef {
  const File *file;
  const Section *section;
};

class Checker {
public:
  Checker(const std::vector<File> &files, Findings &out) : files_(files), out_(out) {
    for (std::size_t index : {kUserDrivers, kSystemDrivers}) {
      const File &file = files_[index];
      if (file.ignored)
        continue;
      for (const Section &s : file.sections) {
        if (IsDriverSection(s.name) && FindDriver(s.name) == nullptr)
          drivers_.push_back({&file, &s});
      }
    }
  }

  const DriverRef *FindDriver(const std::string &name) const {
    for (const DriverRef &d : drivers_) {
      if (SameName(d.section->name, name))
        return &d;
    }
    return nullptr;
  }

  const std::vector<DriverRef> &Drivers() const { return drivers_; }

  // Each driver once, however many data sources name it.
  void CheckDriver(const DriverRef &driver) {
    for (const Section *done : checked_) {
      if (done == driver.section)
        return;
    }
    checked_.push_back(driver.section);
    const Section &s = *driver.section;
    LibraryUse use;
    use.subject = "driver";
    use.name = s.name;
    use.file = driver.file->path;
    const Entry *library = s.Find("Driver");
    if (library == nullptr || library->value.empty()) {
      Finding f = Make(true, "driver", s.name, *driver.file, s.line, "driver-library-unset");
      f.message = "the driver '" + s.name +
                  "' names no library (its Driver key is missing or empty): programs cannot "
                  "load it";
      f.fix = "Add Driver=/path/to/the/driver.so to its section.";
      out_.push_back(std::move(f));
    } else {
      use.key = "Driver";
      use.line = library->line;
      use.entryPoints = kDriverEntries;
      CheckLibrary(library->value, use, out_);
    }
    if (const Entry *setup = s.Find("Setup"); setup != nullptr && !setup->value.empty()) {
      use.key = "Setup";
      use.line = setup->line;
      use.entryPoints = kSetupEntries;
      CheckLibrary(setup->value, use, out_);
    }
  }

  void CheckDataSource(const File &file, const Section &s) {
    const Entry *key = s.Find("Driver");
    if (key == nullptr || key->value.empty()) {
      Finding f = Make(true, "data source", s.name, file, s.line, "data-source-driver-unset");
      f.message = "the data source '" + s.name +
                  "' has no Driver key: programs fail with \"Data source name not found and no "
                  "default driver specified\"";
      f.fix = "Add Driver=NAME (a driver that 'odbcadm drivers' lists) to its section.";
      out_.push_back(std::move(f));
    } else if (const DriverRef *driver = FindDriver(key->value); driver != nullptr) {
      CheckDriver(*driver);
    } else if (LooksLikeLibrary(key->value)) {
      LibraryUse use;
      use.subject = "data source";
      use.name = s.name;
      use.file = file.path;
      use.line = key->line;
      use.key = "Driver";
      use.entryPoints = kDriverEntries;
      CheckLibrary(key->value, use, out_);
    } else {
      Finding f = Make(true, "data source", s.name, file, key->line, "driver-not-registered");
      f.message = "the data source '" + s.name + "' names the driver '" + key->value +
                  "', which is neither a registered driver nor a library: programs fail with "
                  "\"Can't open lib '" +
                  key->value + "' : file not found\"";
      f.fix = "Install and register the driver, or set Driver to a name that 'odbcadm drivers' "
              "lists.";
      out_.push_back(std::move(f));
    }
    CheckListing(file, s, key);
    CheckShadow(file, s);
    if (key != nullptr && SameName(DriverName(key->value), kOwnDriver))
      CheckOwnKeys(file, s);
    CheckPassword(file, s);
  }

  // Lines of "ODBC Data Sources" that name no section.
  void CheckListedOnly(const File &file) {
    const Section *list = file.Find(kDataSources);
    if (list == nullptr)
      return;
    for (const Entry &e : list->entries) {
      if (file.Find(e.key) != nullptr)
        continue;
      Finding f = Make(true, "data source", e.key, file, e.line, "data-source-section-missing");
      f.message = "the data source '" + e.key +
                  "' is listed but has no section: programs show it, and connecting to it fails "
                  "with \"Data source name not found\"";
      f.fix = "Add the data source again (odbcadm add), or remove this line.";
      out_.push_back(std::move(f));
    }
  }

private:
  static Finding Make(bool error, const char *subject, const std::string &name, const File &file,
                      int line, const char *code) {
    Finding f;
    f.error = error;
    f.subject = subject;
    f.name = name;
    f.file = file.path;
    f.line = line;
    f.code = code;
    return f;
  }

  // A value that the driver manager will try to load as it is, having found
  // no registration of that name.
  static bool LooksLikeLibrary(const std::string &value) {
    return hvl::ResolveOdbcLibrary(value).find('/') != std::string::npos ||
           value.find(".so") != std::string::npos;
  }

  // The registered name the key leads to: the registration it names, else
  // one whose library it names; the key itself when none does.
  std::string DriverName(const std::string &key) const {
    if (const DriverRef *d = FindDriver(key); d != nullptr)
      return d->section->name;
    for (const DriverRef &d : drivers_) {
      const Entry *library = d.section->Find("Driver");
      if (library != nullptr && !library->value.empty() &&
          (library->value == key ||
           hvl::ResolveOdbcLibrary(library->value) == hvl::ResolveOdbcLibrary(key)))
        return d.section->name;
    }
    return key;
  }

  void CheckListing(const File &file, const Section &s, const Entry *key) {
    const Section *list = file.Find(kDataSources);
    const Entry *line = list != nullptr ? list->Find(s.name) : nullptr;
    if (line == nullptr) {
      Finding f = Make(false, "data source", s.name, file, s.line, "data-source-not-listed");
      f.message = "the data source '" + s.name + "' has no line in [" + kDataSources +
                  "]: programs connect to it, but those that list data sources do not show it";
      f.fix = "Add the line '" + s.name + "=DRIVER' under [" + kDataSources +
              "] (odbcadm configure writes it).";
      out_.push_back(std::move(f));
      return;
    }
    if (key == nullptr || key->value.empty())
      return;
    std::string driver = DriverName(key->value);
    if (SameName(line->value, driver) || SameName(line->value, key->value))
      return;
    Finding f = Make(false, "data source", s.name, file, line->line, "listing-disagrees");
    f.message = "the data source '" + s.name + "' is listed under the driver '" + line->value +
                "' but its Driver key (line " + std::to_string(key->line) + ") loads '" + driver +
                "': programs that list data sources show the wrong driver";
    f.fix = "Make the line read '" + s.name + "=" + driver + "'.";
    out_.push_back(std::move(f));
  }

  void CheckShadow(const File &file, const Section &s) {
    if (&file != &files_[kUserSources])
      return;
    const File &system = files_[kSystemSources];
    const Section *hidden = system.ignored ? nullptr : system.Find(s.name);
    if (hidden == nullptr)
      return;
    Finding f = Make(false, "data source", s.name, file, s.line, "data-source-shadowed");
    f.message = "the data source '" + s.name + "' of " + file.path + " hides the one of " +
                system.path + " (line " + std::to_string(hidden->line) +
                "): this user's programs open the user's, every other user's the system's";
    f.fix = "Remove or rename one of the two (odbcadm remove --user " + s.name + ").";
    out_.push_back(std::move(f));
  }

  void CheckOwnKeys(const File &file, const Section &s) {
    for (const Entry &e : s.entries) {
      if (SameName(e.key, "Driver"))
        continue;
      const hvl::AttrEntry *entry = OwnKeyEntry(e.key);
      if (entry == nullptr) {
        Finding f = Make(false, "data source", s.name, file, e.line, "unknown-key");
        f.message =
            "'" + e.key + "' is no key of a " + kOwnDriver + " data source: the driver ignores it";
        f.fix = "Remove the line, or correct the key's name (odbcadm help add lists the keys).";
        out_.push_back(std::move(f));
        continue;
      }
      std::size_t characters = 0, bad = 0;
      bool valid = CountUtf8(e.value, characters, bad);
      if (!valid) {
        Finding f = Make(true, "data source", s.name, file, e.line, "value-not-utf8");
        f.message = "the value of " + e.key + " is not valid UTF-8: the driver cannot read it";
        f.fix = "Write the value again in UTF-8 (odbcadm configure).";
        out_.push_back(std::move(f));
      } else if (characters > static_cast<std::size_t>(entry->maxLen)) {
        Finding f = Make(true, "data source", s.name, file, e.line, "value-too-long");
        f.message = "the value of " + e.key + " has " + std::to_string(characters) +
                    " characters, more than the " + std::to_string(entry->maxLen) +
                    " the driver takes";
        f.fix = "Shorten the value to at most " + std::to_string(entry->maxLen) + " characters.";
        out_.push_back(std::move(f));
      }
    }
  }

  void CheckPassword(const File &file, const Section &s) {
    const Entry *password = nullptr;
    for (const Entry &e : s.entries) {
      if (IsPasswordKey(e.key) && !e.value.empty()) {
        password = &e;
        break;
      }
    }
    struct stat st {};
    if (password == nullptr || ::stat(file.path.c_str(), &st) != 0)
      return;
    bool system = &file == &files_[kSystemSources];
    if ((st.st_mode & (S_IRGRP | S_IROTH)) == 0 && !system)
      return;
    if (system && (st.st_mode & S_IROTH) == 0)
      return;
    char mode[8];
    std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(st.st_mode & 07777));
    Finding f = Make(false, "data source", s.name, file, password->line, "password-readable");
    if (system) {
      f.message = "the data source '" + s.name + "' keeps its password in the system file " +
                  file.path + " (mode " + mode + "), which every local user can read";
      f.fix = "Keep the data source in your own file (odbcadm add --user), or leave the "
              "password out and give it when connecting.";
    } else {
      f.message = "the data source '" + s.name + "' keeps its password in " + file.path +
                  " (mode " + mode + "), which users other than its owner can read";
      f.fix = "Close the file to its owner: chmod 600 " + file.path + ".";
    }
    out_.push_back(std::move(f));
  }

  const std::vector<File> &files_;
  Findings &out_;
  std::vector<DriverRef> drivers_;
  std::vector<const Section *> checked_;
};

std::vector<std::size_t> SourceFiles(Scope scope) {
  if (scope == Scope::User)
    return {kUserSources};
  if (scope == Scope::System)
    return {kSystemSources};
  return {kUserSources, kSystemSources};
}

} // namespace

void CheckConfiguration(const std::vector<File> &files, const std::vector<std::string> &names,
                        Scope scope, Findings &out, std::vector<std::string> &dataSources) {
  Checker checker(files, out);
  std::vector<std::size_t> sourceFiles = SourceFiles(scope);
  if (names.empty()) {
    for (const DriverRef &d : checker.Drivers()) {
      bool user = d.file == &files[kUserDrivers];
      if (scope == Scope::Unset || scope == Scope::Both || user == (scope == Scope::User))
        checker.CheckDriver(d);
    }
    for (std::size_t index : sourceFiles) {
      const File &file = files[index];
      if (file.ignored)
        continue;
      for (const Section &s : file.sections) {
        if (IsReservedSection(s.name))
          continue;
        checker.CheckDataSource(file, s);
        if (std::none_of(dataSources.begin(), dataSources.end(),
                         [&](const std::string &n) { return SameName(n, s.name); }))
          dataSources.push_back(s.name);
      }
      checker.CheckListedOnly(file);
    }
    return;
  }
  for (const std::string &name : names) {
    bool found = false;
    // The data source a program opens: the first scope that has it.
    for (std::size_t index : sourceFiles) {
      const File &file = files[index];
      const Section *s = file.ignored || IsReservedSection(name) ? nullptr : file.Find(name);
      if (s == nullptr)
        continue;
      checker.CheckDataSource(file, *s);
      dataSources.push_back(s->name);
      found = true;
      break;
    }
    if (const DriverRef *d = checker.FindDriver(name); d != nullptr) {
      checker.CheckDriver(*d);
      found = true;
    }
    if (found)
      continue;
    Finding f;
    f.error = true;
    f.subject = "data source";
    f.name = name;
    f.code = "not-found";
    f.message = "there is no data source or driver named '" + name +
                "' in the files in effect: programs fail with \"Data source name not found\"";
    f.fix = "Add it (odbcadm add), or see 'odbcadm list' for the names there are.";
    for (std::size_t index : sourceFiles) {
      const File &file = files[index];
      if (const Section *s = file.ignored ? file.Find(name) : nullptr; s != nullptr) {
        f.file = file.path;
        f.line = s->line;
        f.message = "the data source '" + name + "' is in " + file.path +
                    ", which unixODBC ignores whole (a line before its first section): programs "
                    "fail with \"Data source name not found\"";
        f.fix = "Remove or comment out the line before the file's first section.";
        break;
      }
    }
    out.push_back(std::move(f));
  }
}

} // namespace odbcadm::check
