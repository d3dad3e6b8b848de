#include "ops.h"

#include <algorithm>
#include <charconv>
#include <limits>
#include <unordered_set>

namespace pinst {

namespace {

bool IsListSection(std::string_view section) {
  return SameName(section, kDataSourcesSection) || SameName(section, kDriversSection);
}

// The parsed file into *doc, null when it is absent. False when the file is
// there but cannot be read (an error is posted, and *doc is null). Finding
// the file a write goes to stops there: the write is aimed at that file and
// fails, rather than landing in the next file of the mode, where the file
// that could not be read would still override it.
bool Readable(const File &file, DocPtr *doc) {
  std::string error;
  if (Load(file.path, doc, &error))
    return true;
  PostError(ODBC_ERROR_GENERAL_ERR, error);
  return false;
}

// The parsed file, or null when it is absent or unreadable (read as absent).
DocPtr Read(const File &file) {
  DocPtr doc;
  Readable(file, &doc);
  return doc;
}

bool Write(const File &file, const std::function<bool(Document &)> &edit, DWORD code) {
  std::string error;
  if (Update(file.path, file.how, edit, &error))
    return true;
  PostError(code, error);
  return false;
}

// The file a write of key in section goes to: in mode both the first file
// that has the key in that section, else the first that has the section,
// else the user's; in the other modes the mode's own file.
File TargetOf(Config config, std::string_view section, std::optional<std::string_view> key) {
  std::vector<File> files = FilesOf(config, Mode());
  if (files.size() == 1)
    return files.front();
  DocPtr doc;
  if (key)
    for (const File &f : files)
      if (!Readable(f, &doc) || (doc && doc->HasKey(section, *key)))
        return f;
  for (const File &f : files)
    if (!Readable(f, &doc) || (doc && doc->HasSection(section)))
      return f;
  return files.front();
}

// The first file of the mode whose document satisfies has, or none; or the
// first that cannot be read (see Readable).
std::optional<File> FirstWith(Config config, const std::function<bool(const Document &)> &has) {
  for (const File &f : FilesOf(config, Mode())) {
    DocPtr doc;
    if (!Readable(f, &doc) || (doc && has(*doc)))
      return f;
  }
  return std::nullopt;
}

// Whether the line that d.Set(section, key, value) writes is one that other
// ODBC programs read whole; a longer one they would split, and its tail would
// be read as a line of its own (a header, an entry). *why gets the message.
bool Fits(const Document &d, std::string_view section, std::string_view key, std::string_view value,
          std::string *why) {
  std::size_t length = d.EntryLength(section, key, value);
  if (length <= kMaxLine)
    return true;
  *why = "the value of " + std::string(key) +
         " is too long for other ODBC programs to read: its line would be " +
         std::to_string(length) + " bytes, and they read lines of up to " +
         std::to_string(kMaxLine) + " bytes";
  return false;
}

// Posts the message of a refused line; false when there is one.
bool NoLongLine(const std::string &why) {
  if (why.empty())
    return true;
  PostError(ODBC_ERROR_INVALID_KEYWORD_VALUE, why);
  return false;
}

// The names of the drivers that a drivers file without an "ODBC Drivers"
// section registers: every section but "ODBC", as other ODBC programs read it.
std::vector<std::string_view> DriverSections(const Document &doc) {
  std::vector<std::string_view> out;
  for (std::string_view name : doc.SectionNames())
    if (!SameName(name, "ODBC") && !SameName(name, kDriversSection))
      out.push_back(name);
  return out;
}

void AddUnique(std::vector<std::string> *out, std::unordered_set<std::string> *seen,
               std::string_view name) {
  if (seen->insert(FoldName(name)).second)
    out->emplace_back(name);
}

DWORD ParseCount(std::string_view text, DWORD fallback) {
  DWORD v = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  if (ec != std::errc() || end != text.data() + text.size() || v == 0)
    return fallback;
  return v;
}

// The "Driver" key of the driver's registration (the user's, else the
// system's), or empty when it has none.
std::string RegisteredLibrary(std::string_view driver) {
  for (const File &f : AllFilesOf(Config::kDrivers)) {
    DocPtr doc = Read(f);
    if (!doc || !doc->HasSection(driver))
      continue;
    std::string_view path;
    return doc->Get(driver, "Driver", &path) ? std::string(path) : std::string();
  }
  return {};
}

std::string DirName(std::string_view path) {
  std::size_t slash = path.rfind('/');
  if (slash == std::string_view::npos)
    return {};
  return std::string(path.substr(0, slash == 0 ? 1 : slash));
}

} // namespace

bool ConfigOfFile(const char *file, Config *config) {
  // ASCII case only, as for every name: strcasecmp follows the host's locale,
  // and in a Turkish one "ODBC.INI" would not be "odbc.ini".
  if (file != nullptr && SameName(file, "odbc.ini")) {
    *config = Config::kDataSources;
    return true;
  }
  if (file != nullptr && SameName(file, "odbcinst.ini")) {
    *config = Config::kDrivers;
    return true;
  }
  PostError(ODBC_ERROR_INVALID_NAME, "the file is neither odbc.ini nor odbcinst.ini");
  return false;
}

Profile GetProfile(Config config, const std::optional<std::string_view> &section,
                   const std::optional<std::string_view> &key, std::string_view defaultValue) {
  Profile out;
  std::vector<File> files = FilesOf(config, Mode());
  if (!section) {
    out.isList = true;
    std::unordered_set<std::string> seen;
    for (const File &f : files)
      if (DocPtr doc = Read(f))
        for (std::string_view name : doc->SectionNames())
          AddUnique(&out.names, &seen, name);
    return out;
  }
  bool merged = IsListSection(*section);
  // A drivers file without the list registers its drivers by their sections.
  auto listedBySections = [&](const Document &doc) {
    return config == Config::kDrivers && SameName(*section, kDriversSection) &&
           !doc.HasSection(kDriversSection);
  };
  if (!key) {
    out.isList = true;
    std::unordered_set<std::string> seen;
    for (const File &f : files) {
      DocPtr doc = Read(f);
      if (!doc)
        continue;
      if (listedBySections(*doc)) {
        for (std::string_view name : DriverSections(*doc))
          AddUnique(&out.names, &seen, name);
        continue;
      }
      if (!doc->HasSection(*section))
        continue;
      for (std::string_view name : doc->Keys(*section))
        AddUnique(&out.names, &seen, name);
      if (!merged)
        break;
    }
    return out;
  }
  for (const File &f : files) {
    DocPtr doc = Read(f);
    if (!doc)
      continue;
    if (listedBySections(*doc)) {
      if (!IsReservedName(*key) && doc->HasSection(*key)) {
        out.value = "Installed";
        return out;
      }
      continue;
    }
    if (!doc->HasSection(*section))
      continue;
    std::string_view v;
    if (doc->Get(*section, *key, &v)) {
      out.value = std::string(v);
      return out;
    }
    if (!merged)
      break;
  }
  out.value = std::string(defaultValue);
  return out;
}

bool WriteProfile(Config config, std::string_view section,
                  const std::optional<std::string_view> &key,
                  const std::optional<std::string_view> &value) {
  if (!CheckSection(section))
    return false;
  if (!key) {
    std::optional<File> where =
        FilesOf(config, Mode()).size() == 1
            ? std::optional<File>(FilesOf(config, Mode()).front())
            : FirstWith(config, [&](const Document &d) { return d.HasSection(section); });
    if (!where)
      return true;
    return Write(
        *where, [&](Document &d) { return d.RemoveSection(section); },
        ODBC_ERROR_WRITING_SYSINFO_FAILED);
  }
  if (!CheckKey(*key))
    return false;
  if (!value) {
    std::optional<File> where =
        FilesOf(config, Mode()).size() == 1
            ? std::optional<File>(FilesOf(config, Mode()).front())
            : FirstWith(config, [&](const Document &d) { return d.HasKey(section, *key); });
    if (!where)
      return true;
    return Write(
        *where, [&](Document &d) { return d.RemoveKey(section, *key); },
        ODBC_ERROR_WRITING_SYSINFO_FAILED);
  }
  if (!CheckValue(*value))
    return false;
  std::string tooLong;
  return Write(
             TargetOf(config, section, key),
             [&](Document &d) {
               return Fits(d, section, *key, *value, &tooLong) && d.Set(section, *key, *value);
             },
             ODBC_ERROR_WRITING_SYSINFO_FAILED) &&
         NoLongLine(tooLong);
}

bool WriteProfileAt(const std::string &path, std::string_view section,
                    const std::optional<std::string_view> &key,
                    const std::optional<std::string_view> &value) {
  if (!CheckSection(section))
    return false;
  File file{path, NewFile::kShared};
  if (!key)
    return Write(
        file, [&](Document &d) { return d.RemoveSection(section); },
        ODBC_ERROR_WRITING_SYSINFO_FAILED);
  if (!CheckKey(*key))
    return false;
  if (!value)
    return Write(
        file, [&](Document &d) { return d.RemoveKey(section, *key); },
        ODBC_ERROR_WRITING_SYSINFO_FAILED);
  if (!CheckValue(*value))
    return false;
  std::string tooLong;
  return Write(
             file,
             [&](Document &d) {
               return Fits(d, section, *key, *value, &tooLong) && d.Set(section, *key, *value);
             },
             ODBC_ERROR_WRITING_SYSINFO_FAILED) &&
         NoLongLine(tooLong);
}

bool WriteDsn(std::string_view dsn, std::string_view driver) {
  if (!CheckNotReserved(dsn, "data source"))
    return false;
  if (const char *why = DsnFault(dsn)) {
    PostError(ODBC_ERROR_INVALID_DSN, std::string("data source name ") + why);
    return false;
  }
  if (!CheckNotReserved(driver, "driver") || !CheckSection(driver) || !CheckValue(driver))
    return false;
  // The library that the driver's registration names, if it has one: a
  // data source that holds that path is the driver's already.
  std::string library = RegisteredLibrary(driver);
  std::string tooLong;
  return Write(
             TargetOf(Config::kDataSources, dsn, std::nullopt),
             [&](Document &d) {
               // A new data source names its driver, as unixODBC writes it
               // (odbcinst -i -s, odbc.ini(5)): the name finds the library
               // through the registration, also after an upgrade moves it.
               // One that the driver serves already keeps its Driver key as
               // it stands, a path or a name: an administrator or another
               // tool wrote it so, and it loads. Only a data source of
               // another driver is pointed at this one, and one that holds
               // the registration's bare library name, which no driver
               // manager loads from a data source, is mended.
               std::string value(driver);
               std::string_view current, listed;
               bool bare = !library.empty() && library.front() != '/';
               if (d.Get(dsn, "Driver", &current) && !current.empty() &&
                   !(bare && current == library) &&
                   (SameName(current, driver) || (!library.empty() && current == library) ||
                    (d.Get(kDataSourcesSection, dsn, &listed) && SameName(listed, driver))))
                 value = std::string(current);
               if (!Fits(d, kDataSourcesSection, dsn, driver, &tooLong) ||
                   !Fits(d, dsn, "Driver", value, &tooLong))
                 return false;
               bool a = d.Set(kDataSourcesSection, dsn, driver);
               bool b = d.Set(dsn, "Driver", value);
               return a || b;
             },
             ODBC_ERROR_CREATE_DSN_FAILED) &&
         NoLongLine(tooLong);
}

bool RemoveDsn(std::string_view dsn) {
  if (dsn.empty() || !ValidUtf8(dsn)) {
    PostError(ODBC_ERROR_INVALID_DSN, "invalid data source name");
    return false;
  }
  if (!CheckNotReserved(dsn, "data source"))
    return false;
  auto has = [&](const Document &d) {
    return d.HasSection(dsn) || d.HasKey(kDataSourcesSection, dsn);
  };
  std::optional<File> where = FirstWith(Config::kDataSources, has);
  if (!where)
    return true;
  return Write(
      *where,
      [&](Document &d) {
        bool a = d.RemoveKey(kDataSourcesSection, dsn);
        bool b = d.RemoveSection(dsn);
        return a || b;
      },
      ODBC_ERROR_REMOVE_DSN_FAILED);
}

bool GetKeyword(std::string_view dsn, std::string_view key, std::string *value) {
  if (!CheckNotReserved(dsn, "data source"))
    return false;
  for (const File &f : FilesOf(Config::kDataSources, Mode())) {
    DocPtr doc = Read(f);
    if (!doc || !doc->HasSection(dsn))
      continue;
    std::string_view v;
    if (!doc->Get(dsn, key, &v)) {
      PostError(ODBC_ERROR_COMPONENT_NOT_FOUND, "the data source has no such key");
      return false;
    }
    *value = std::string(v);
    return true;
  }
  PostError(ODBC_ERROR_INVALID_DSN, "no such data source");
  return false;
}

bool SetKeyword(std::string_view dsn, std::string_view key, std::string_view value) {
  if (!CheckNotReserved(dsn, "data source") || !CheckSection(dsn, ODBC_ERROR_INVALID_DSN) ||
      !CheckKey(key) || !CheckValue(value))
    return false;
  std::optional<File> where =
      FirstWith(Config::kDataSources, [&](const Document &d) { return d.HasSection(dsn); });
  bool missing = !where;
  std::string tooLong;
  if (where && !Write(
                   *where,
                   [&](Document &d) {
                     // Removed by another process since it was found. In a batch
                     // this is asked again when the batch is committed.
                     missing = !d.HasSection(dsn);
                     return !missing && Fits(d, dsn, key, value, &tooLong) &&
                            d.SetExisting(dsn, key, value);
                   },
                   ODBC_ERROR_WRITING_SYSINFO_FAILED))
    return false;
  if (!NoLongLine(tooLong))
    return false;
  if (missing) {
    PostError(ODBC_ERROR_INVALID_DSN, "no such data source");
    return false;
  }
  return true;
}

bool InstallDriver(const std::vector<std::string> &list, const std::optional<std::string> &pathIn,
                   WORD request, std::string *pathOut, DWORD *usageCount) {
  if (list.empty() || list.front().empty()) {
    PostError(ODBC_ERROR_INVALID_NAME, "no driver name");
    return false;
  }
  const std::string &name = list.front();
  if (!CheckNotReserved(name, "driver") || !CheckSection(name) || !CheckKey(name))
    return false;
  std::vector<std::pair<std::string, std::string>> pairs;
  for (std::size_t i = 1; i < list.size(); ++i) {
    std::size_t eq = list[i].find('=');
    if (eq == std::string::npos) {
      PostError(ODBC_ERROR_INVALID_KEYWORD_VALUE, "a driver attribute has no '='");
      return false;
    }
    std::string key = list[i].substr(0, eq);
    std::string value = list[i].substr(eq + 1);
    if (!CheckKey(key) || !CheckValue(value))
      return false;
    if (SameName(key, "UsageCount"))
      continue;
    pairs.emplace_back(std::move(key), std::move(value));
  }
  if (request != ODBC_INSTALL_INQUIRY && request != ODBC_INSTALL_COMPLETE) {
    PostError(ODBC_ERROR_INVALID_REQUEST_TYPE);
    return false;
  }
  File target = TargetOf(Config::kDrivers, name, std::nullopt);
  if (pathIn && !pathIn->empty()) {
    *pathOut = *pathIn;
  } else {
    *pathOut = DirName(target.path);
    for (const auto &[k, v] : pairs)
      if (SameName(k, "Driver") && v.find('/') != std::string::npos)
        *pathOut = DirName(v);
  }
  if (request == ODBC_INSTALL_INQUIRY)
    return true;
  DWORD count = 0;
  std::string tooLong;
  bool ok = Write(
                target,
                [&](Document &d) {
                  for (const auto &[k, v] : pairs)
                    if (!Fits(d, name, k, v, &tooLong))
                      return false;
                  // A section without a count was registered by hand or by
                  // another tool: it is installed once.
                  std::string_view old;
                  count = d.Get(name, "UsageCount", &old) ? ParseCount(old, 1)
                          : d.HasSection(name)            ? 1
                                                          : 0;
                  if (count < std::numeric_limits<DWORD>::max())
                    ++count; // else it stays at the most it can count
                  // The list is kept up to date where there is one; other
                  // ODBC programs take every section of the file for a
                  // driver, so a new list would be a driver to them.
                  d.SetExisting(kDriversSection, name, "Installed");
                  for (const auto &[k, v] : pairs)
                    d.Set(name, k, v);
                  d.Set(name, "UsageCount", std::to_string(count));
                  return true;
                },
                ODBC_ERROR_USAGE_UPDATE_FAILED) &&
            NoLongLine(tooLong);
  if (ok && usageCount != nullptr)
    *usageCount = count;
  return ok;
}

namespace {

// The one rule for which data sources belong to a driver: those that go with
// its last installation (SQLRemoveDriver with removeDSNs), that odbcadm
// announces before it removes a driver, and that the Ansible module removes.
// Found in the odbc.ini of the configuration the driver is registered in, by
// the driver's name: a Driver key holding it, or the listing line when the
// Driver key leads to no driver that is still registered. A Driver key that
// holds the driver's library path is the driver's when no other registration
// serves that library and no other driver's name lists it. What another
// registration still serves (a second name of the same library, the other
// configuration's) stays: it still loads.
class DriverSources {
public:
  // `library`: the driver's own Driver key, empty when it has none.
  DriverSources(std::string_view driver, std::string library)
      : driver_(driver), library_(std::move(library)) {
    for (const File &f : AllFilesOf(Config::kDrivers)) {
      DocPtr doc = Read(f);
      if (!doc)
        continue;
      for (std::string_view name : DriverSections(*doc)) {
        if (SameName(name, driver_))
          continue;
        others_.insert(FoldName(name));
        std::string_view v;
        if (doc->Get(name, "Driver", &v) && !v.empty())
          libraries_.emplace(v);
      }
    }
  }

  // The data sources file of the configuration whose drivers file is
  // `registered`.
  static const File &FileFor(const File &registered, const std::vector<File> &dsnFiles) {
    return registered.path == AllFilesOf(Config::kDrivers).front().path ? dsnFiles.front()
                                                                        : dsnFiles.back();
  }

  std::vector<std::string> Of(const Document &d) const {
    std::vector<std::string> found;
    auto add = [&](std::string_view name) {
      for (const std::string &f : found)
        if (SameName(f, name))
          return;
      found.emplace_back(name);
    };
    for (std::string_view dsn : d.Keys(kDataSourcesSection)) {
      std::string_view listed, v;
      if (!d.Get(kDataSourcesSection, dsn, &listed) || !SameName(listed, driver_))
        continue;
      if (!d.Get(dsn, "Driver", &v) || SameName(v, driver_) || !ServedByOther(v))
        add(dsn);
    }
    for (std::string_view section : d.SectionNames()) {
      std::string_view v, listed;
      if (IsListSection(section) || !d.Get(section, "Driver", &v))
        continue;
      bool listedElsewhere = d.Get(kDataSourcesSection, section, &listed) && !listed.empty() &&
                             !SameName(listed, driver_);
      if (SameName(v, driver_) ||
          (!library_.empty() && v == library_ && !ServedByOther(v) && !listedElsewhere))
        add(section);
    }
    return found;
  }

private:
  bool ServedByOther(std::string_view v) const {
    return !v.empty() && (others_.count(FoldName(v)) > 0 || libraries_.count(std::string(v)) > 0);
  }

  std::string driver_;
  std::string library_;
  std::unordered_set<std::string> others_;    // folded names of the other drivers
  std::unordered_set<std::string> libraries_; // their Driver keys
};

bool RegisteredAs(const Document &d, std::string_view driver) {
  return d.HasSection(driver) || d.HasKey(kDriversSection, driver);
}

bool CheckDriverName(std::string_view driver) {
  if (driver.empty() || !ValidUtf8(driver)) {
    PostError(ODBC_ERROR_INVALID_NAME, "invalid driver name");
    return false;
  }
  return CheckNotReserved(driver, "driver");
}

} // namespace

bool DriverDataSources(std::string_view driver, std::vector<std::string> *names) {
  names->clear();
  if (!CheckDriverName(driver))
    return false;
  std::optional<File> where =
      FirstWith(Config::kDrivers, [&](const Document &d) { return RegisteredAs(d, driver); });
  DocPtr registration = where ? Read(*where) : nullptr;
  if (registration == nullptr) {
    PostError(ODBC_ERROR_COMPONENT_NOT_FOUND, "the driver is not installed");
    return false;
  }
  std::string_view v;
  DriverSources sources(driver, registration->Get(driver, "Driver", &v) ? std::string(v) : "");
  std::vector<File> dsnFiles = AllFilesOf(Config::kDataSources);
  if (DocPtr doc = Read(DriverSources::FileFor(*where, dsnFiles)))
    *names = sources.Of(*doc);
  return true;
}

bool RemoveDriver(std::string_view driver, bool removeDsns, DWORD *usageCount) {
  if (!CheckDriverName(driver))
    return false;
  auto registered = [&](const Document &d) { return RegisteredAs(d, driver); };
  std::optional<File> where = FirstWith(Config::kDrivers, registered);
  bool missing = !where;
  DWORD count = 0;
  std::string library;
  if (where && !Write(
                   *where,
                   [&](Document &d) {
                     missing = !registered(d);
                     if (missing)
                       return false;
                     std::string_view v;
                     count = d.Get(driver, "UsageCount", &v) ? ParseCount(v, 1) : 1;
                     --count;
                     if (count > 0)
                       return d.Set(driver, "UsageCount", std::to_string(count));
                     library = d.Get(driver, "Driver", &v) ? std::string(v) : std::string();
                     d.RemoveKey(kDriversSection, driver);
                     d.RemoveSection(driver);
                     return true;
                   },
                   ODBC_ERROR_USAGE_UPDATE_FAILED))
    return false;
  if (missing) {
    PostError(ODBC_ERROR_COMPONENT_NOT_FOUND, "the driver is not installed");
    return false;
  }
  if (usageCount != nullptr)
    *usageCount = count;
  if (count > 0 || !removeDsns)
    return true;
  DriverSources sources(driver, library);
  std::vector<File> dsnFiles = AllFilesOf(Config::kDataSources);
  return Write(
      DriverSources::FileFor(*where, dsnFiles),
      [&](Document &d) {
        bool changed = false;
        for (const std::string &dsn : sources.Of(d)) {
          changed |= d.RemoveKey(kDataSourcesSection, dsn);
          changed |= d.RemoveSection(dsn);
        }
        return changed;
      },
      ODBC_ERROR_REMOVE_DSN_FAILED);
}

std::vector<std::string> InstalledDrivers() {
  std::vector<std::string> out;
  std::unordered_set<std::string> seen;
  for (const File &f : FilesOf(Config::kDrivers, Mode())) {
    DocPtr doc = Read(f);
    if (!doc)
      continue;
    for (std::string_view name : doc->Keys(kDriversSection))
      AddUnique(&out, &seen, name);
    // Drivers registered by tools that keep no list have their section only.
    for (std::string_view name : doc->SectionNames())
      if (!SameName(name, kDriversSection) && !SameName(name, "ODBC"))
        AddUnique(&out, &seen, name);
  }
  return out;
}

} // namespace pinst
