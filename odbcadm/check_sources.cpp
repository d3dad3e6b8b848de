// The drivers and data sources of the files in effect, followed as unixODBC's
// driver manager follows them (DriverManager/__connection.c,
// __find_lib_name):
//   - a data source's Driver key is read from the user's file alone, and
//     when it is missing or empty there from the system's alone; a section
//     without one is no data source to connect to (IM002, unless a
//     [Default] data source lends its driver);
//   - a value that starts with '/' is loaded as a library; any other value
//     is a driver's name, looked up in the drivers files (the system's
//     first), where on a 64-bit system Driver64 is taken when it is set and
//     Driver otherwise; a name that no registration has is IM002 ("Data
//     source name not found and no default driver specified"), a bare
//     library name included;
//   - the driver reads its keys from the first section of the name in the
//     user's file with the system's appended (check_files), so a user's
//     section hides the system's whole.
// The [ODBC Data Sources] list plays no part: programs list the sections
// (odbcinst -q -s, SQLDataSources, pyodbc.dataSources()), with the Driver
// key as the description.
#include <glob.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "check.h"
#include "model/attrs.h"
#include "odbcmodule/odbcmodule.h"

namespace odbcadm::check {

namespace {

// unixODBC reads Driver64 and Setup64 where a long has 64 bits.
constexpr bool kPlatform64 = sizeof(long) == 8;

// The IM002 message with its state, quoted as the driver manager reports it. Every finding about a
// name that leads to no driver ends with this text.
constexpr char kNotFoundMessage[] =
    "\"[unixODBC][Driver Manager]Data source name not found and no default driver specified\" "
    "(IM002)";

// Every section of a drivers file counts as a registration except [ODBC Drivers] and [ODBC]. Both
// names are matched with SameName, so they match in any ASCII case.
bool IsDriverSection(const std::string &name) {
  return !SameName(name, "ODBC Drivers") && !SameName(name, "ODBC");
}

// Both pointers point into the Configuration the Checker was built from, so that Configuration
// must outlive every Registration.
struct Registration {
  const File *file = nullptr;
  const Section *section = nullptr;
};

// The library key a program loads for a registration: Driver64 when it is
// set (on a 64-bit system), else Driver; null when neither is.
const Entry *LibraryEntry(const Section &s) {
  // An empty Driver64 does not count as set: a section with "Driver64=" and a filled Driver loads
  // Driver. Setup64 below behaves differently.
  if (kPlatform64) {
    if (const Entry *e = s.Find("Driver64"); e != nullptr && !e->value.empty())
      return e;
  }
  // An empty Driver is treated like a missing one. A section whose only library key is "Driver="
  // therefore gives null here.
  const Entry *e = s.Find("Driver");
  return e != nullptr && !e->value.empty() ? e : nullptr;
}

// The setup library key: Setup64 when it is there at all (on a 64-bit
// system), else Setup.
const Entry *SetupEntry(const Section &s) {
  // Unlike Driver64, Setup64 wins even when its value is empty. An empty Setup64 then hides a
  // filled Setup on a 64-bit system, and the check below skips the empty value.
  if (kPlatform64) {
    if (const Entry *e = s.Find("Setup64"); e != nullptr)
      return e;
  }
  return s.Find("Setup");
}

// A section of a drivers file that reads like a data source: its Driver
// names a driver (no library), or it has no library but a data source's keys.
bool LooksLikeDataSource(const Section &s,
                         const std::unordered_map<std::string, std::size_t> &drivers) {
  // When there is a library value, the section reads as a data source only if that value looks
  // like a driver's name. It must have no '/' and no ".so", must be a registered name once ASCII
  // case is folded, and must not be the section's own name. For example, [MyDB] Driver=PostgreSQL
  // with [PostgreSQL] registered gives true, while Driver=/usr/lib/x.so gives false.
  const Entry *library = LibraryEntry(s);
  if (library != nullptr) {
    const std::string &v = library->value;
    return v.find('/') == std::string::npos && v.find(".so") == std::string::npos &&
           drivers.count(FoldAscii(v)) != 0 && !SameName(v, s.name);
  }
  // Without a library, one connection key is enough to make the section look like a data source,
  // but only when it has no setup key. A setup key marks it as a driver registration whose library
  // is missing.
  for (const char *key : {"Database", "Server", "Servername", "Host", "Port", "UID", "User"}) {
    if (s.Find(key) != nullptr)
      return SetupEntry(s) == nullptr;
  }
  return false;
}

// Registrations as the distribution's driver packages write them
// (/usr/share/<package>/odbcinst.ini and the like): name -> Driver, Setup.
const std::unordered_map<std::string, std::pair<std::string, std::string>> &Stock() {
  // The map is built on the first call and then kept for the life of the process, so later changes
  // under /usr/share go unseen. The function-local static makes its initialisation thread-safe.
  static const std::unordered_map<std::string, std::pair<std::string, std::string>> stock = [] {
    std::unordered_map<std::string, std::pair<std::string, std::string>> found;
    glob_t g{};
    // Once a glob succeeds, later patterns use GLOB_APPEND, so their matches land in the same g
    // after the earlier ones. A pattern that matches nothing leaves flags as it was.
    int flags = 0;
    for (const char *pattern : {"/usr/share/*/*odbc*.ini*", "/usr/share/*/odbcinst*"}) {
      if (::glob(pattern, flags, nullptr, &g) == 0)
        flags = GLOB_APPEND;
    }
    // At most 200 matches are read. Each must be a regular file of at most 1 MiB (1 << 20 bytes);
    // anything else is skipped.
    for (std::size_t i = 0; i < g.gl_pathc && i < 200; ++i) {
      struct stat st {};
      if (::stat(g.gl_pathv[i], &st) != 0 || !S_ISREG(st.st_mode) || st.st_size > (1 << 20))
        continue;
      File file;
      file.path = g.gl_pathv[i];
      // Mode "re" opens the file read-only; the 'e' is glibc's request for close-on-exec.
      FILE *in = std::fopen(g.gl_pathv[i], "re");
      if (in == nullptr)
        continue;
      // The buffer is sized from stat and then cut to what fread actually delivered. A file that
      // shrank between the two calls therefore leaves no trailing NUL bytes in text.
      std::string text(static_cast<std::size_t>(st.st_size), '\0');
      text.resize(std::fread(text.data(), 1, text.size(), in));
      std::fclose(in);
      // Parse findings about the packages' own files are dropped; only their registrations are
      // kept.
      Findings unused;
      ParseInto(text, file, unused);
      // emplace keeps the first registration of each folded name. If two package files register
      // the same name, the one read first decides what counts as stock.
      for (const Section &s : file.first.sections) {
        const Entry *driver = LibraryEntry(s);
        const Entry *setup = SetupEntry(s);
        if (driver != nullptr)
          found.emplace(FoldAscii(s.name),
                        std::make_pair(driver->value, setup != nullptr ? setup->value : ""));
      }
    }
    if (flags != 0)
      ::globfree(&g);
    return found;
  }();
  return stock;
}

// A registration is stock only if a package file has its name (ASCII case folded) and exactly the
// same library and setup values. A missing setup matches an empty one. Any edit to either value
// makes it non-stock, so its problems are reported as warnings again.
bool IsStock(const Section &s) {
  auto it = Stock().find(FoldAscii(s.name));
  if (it == Stock().end())
    return false;
  const Entry *driver = LibraryEntry(s);
  const Entry *setup = SetupEntry(s);
  return driver != nullptr && driver->value == it->second.first &&
         (setup != nullptr ? setup->value : std::string()) == it->second.second;
}

// Each name is quoted and the list is joined. For example, {"a","b","c"} gives 'a', 'b' or 'c',
// one name gives 'a', and an empty list gives an empty string.
std::string Join(const std::vector<std::string> &names, const char *last = " or ") {
  std::string out;
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (i > 0)
      out += i + 1 == names.size() ? last : ", ";
    out += "'" + names[i] + "'";
  }
  return out;
}

// This is the driver manager's message for a library it cannot load; it is used as the consequence
// of a failed CheckLibrary.
std::string CantOpen(const std::string &value) {
  return "\"[unixODBC][Driver Manager]Can't open lib '" + value + "' : file not found\"";
}

// The name is passed in rather than taken from a section. This lets a finding be about a name that
// has no section, as in NotFound and the stray-file checks.
Finding Make(Severity severity, const char *subject, const std::string &name, const File &file,
             int line, const char *code) {
  Finding f;
  f.severity = severity;
  f.subject = subject;
  f.name = name;
  f.file = file.path;
  f.line = line;
  f.code = code;
  return f;
}

class Checker {
public:
  // The system's file is added first, and AddDriver keeps the first registration of each folded
  // name. So a user's registration with the same name as a system one is never indexed. names_
  // follows the order of drivers_, and that order shows up in Join and NearNames.
  Checker(const Configuration &config, Findings &out) : config_(config), out_(out) {
    // Drivers as programs see them: the system's file, then the user's
    // appended; none when the system's does not open.
    if (config_.driversOpen) {
      for (const Section &s : config_.systemDrivers.first.sections)
        AddDriver(config_.systemDrivers, s);
      if (config_.userDrivers.Holds()) {
        for (const Section &s : config_.userDrivers.appended.sections)
          AddDriver(config_.userDrivers, s);
      }
    }
    for (const Registration &r : drivers_)
      names_.push_back(r.section->name);
  }

  // The lookup ignores ASCII case. The returned pointer points into drivers_, which is filled only
  // in the constructor, so the pointer stays valid for the life of the Checker.
  const Registration *FindDriver(const std::string &name) const {
    auto it = driverIndex_.find(FoldAscii(name));
    return it == driverIndex_.end() ? nullptr : &drivers_[it->second];
  }
  const std::vector<Registration> &Drivers() const { return drivers_; }

  // The data sources of a file as programs read it first: its sections
  // but the list of data sources, and [ODBC] unless it names a driver
  // (unixODBC connects to it then; without one it holds settings that some
  // drivers read).
  static std::vector<const Section *> SourcesOf(const File &file) {
    // A section is kept only when Find returns that very section for its name. A name repeated
    // later in the file therefore yields one data source, not two.
    std::vector<const Section *> out;
    if (!file.Holds())
      return out;
    for (const Section &s : file.first.sections) {
      if (file.first.Find(s.name) == &s && IsSource(s))
        out.push_back(&s);
    }
    return out;
  }

  static bool IsSource(const Section &s) {
    // The [ODBC Data Sources] list is never a source, and [ODBC] is one only when it has a
    // non-empty Driver. Every other section, [Default] included, is a source.
    if (SameName(s.name, kDataSources))
      return false;
    if (SameName(s.name, "ODBC")) {
      const Entry *driver = s.Find("Driver");
      return driver != nullptr && !driver->value.empty();
    }
    return true;
  }

  // Whether a section reads like a data source of its own: keys a
  // connection needs, beside the Driver it lacks.
  static bool HasConnectionKeys(const Section &s) {
    // This only decides how severe the finding is for a data source without a Driver. Any one of
    // these keys marks it as a data source someone meant to connect to.
    for (const char *key : {"Server", "Servername", "Host", "HostName", "Database", "Port", "UID",
                            "User", "UserName", "DSN", "Protocol", "Socket"}) {
      if (s.Find(key) != nullptr)
        return true;
    }
    return false;
  }

  // Where the driver manager finds a data source's driver, and where its
  // driver finds its keys.
  struct Source {
    // When the user's section lacks a Driver, this differs from driverFile/driverSection below,
    // which then point at the system's section.
    const File *file = nullptr; // where it is defined (the user's first)
    const Section *section = nullptr;
    const File *driverFile = nullptr;
    const Section *driverSection = nullptr;
    const Entry *driver = nullptr;
    // keysFile and keys are null when the user's file has no section of the name (or did not open)
    // and the system's file holds nothing.
    const File *keysFile = nullptr;
    const Section *keys = nullptr;
  };

  // The user's section is preferred for where the data source is defined. The Driver key is looked
  // for in the user's section, then the system's, and the first non-empty one wins. For example, a
  // user [Pg] without Driver and a system [Pg] with Driver=PostgreSQL give the driver from the
  // system but the keys from the user's section; CheckDataSource reports that case as
  // data-source-split.
  Source Resolve(const std::string &name) const {
    Source src;
    const File &user = config_.userSources;
    const File &system = config_.systemSources;
    const Section *u = user.Holds() ? user.first.Find(name) : nullptr;
    const Section *s = system.Holds() ? system.first.Find(name) : nullptr;
    src.file = u != nullptr ? &user : s != nullptr ? &system : nullptr;
    src.section = u != nullptr ? u : s;
    for (auto [file, section] : {std::pair{&user, u}, std::pair{&system, s}}) {
      if (section == nullptr)
        continue;
      const Entry *d = section->Find("Driver");
      if (d != nullptr && !d->value.empty()) {
        src.driverFile = file;
        src.driverSection = section;
        src.driver = d;
        break;
      }
    }
    // The keys come from the user's section only when the user's file opened and has it. Otherwise
    // they come from the system file: from its appended sections when the user's file is open, and
    // from its first sections when it is not.
    if (config_.userSourcesOpen && u != nullptr) {
      src.keysFile = &user;
      src.keys = u;
    } else if (system.Holds()) {
      src.keysFile = &system;
      src.keys = config_.userSourcesOpen ? system.appended.Find(name) : s;
    }
    return src;
  }

  // Which registrations some data source in effect uses.
  void NoteUses() {
    // Both files are scanned whatever the scope. A driver used only by a system data source
    // therefore counts as used even when only the user's scope is checked.
    for (const File *file : {&config_.userSources, &config_.systemSources}) {
      for (const Section *s : SourcesOf(*file)) {
        Source src = Resolve(s->name);
        if (src.driver == nullptr)
          continue;
        // Only a name leads through a registration; a path is loaded as it is.
        if (const Registration *r = FindDriver(src.driver->value);
            r != nullptr && src.driver->value[0] != '/')
          used_.insert(r->section);
      }
    }
  }

  // CheckConfiguration calls this for drivers named on the command line, so their problems come
  // out as errors.
  void MarkUsed(const Registration &r) { used_.insert(r.section); }

  // The registration a Driver value leads to: the one it names, or for a
  // path, one whose library is that file.
  const Registration *DriverOf(const std::string &value) const {
    if (value.empty())
      return nullptr;
    if (value[0] != '/')
      return FindDriver(value);
    auto it = byLibrary_.find(value);
    if (it != byLibrary_.end())
      return it->second;
    const Registration *found = nullptr;
    for (const Registration &r : drivers_) {
      const Entry *library = LibraryEntry(*r.section);
      if (library != nullptr && PlanLoad(library->value).path == PlanLoad(value).path &&
          !PlanLoad(value).path.empty()) {
        found = &r;
        break;
      }
    }
    byLibrary_.emplace(value, found);
    return found;
  }

  // Each driver once, however many data sources name it.
  void CheckDriver(const Registration &driver, bool named = false) {
    // Only the first call for a registration does any work. A later call returns at once whatever
    // its named argument, so the severity the first call settled on stays.
    if (!checked_.insert(driver.section).second)
      return;
    const Section &s = *driver.section;
    const File &file = *driver.file;
    const bool used = named || used_.count(driver.section) != 0;
    const bool stock = !used && IsStock(s);
    // A used driver gets Error. An unused stock one gets Note, and an unused one written by hand
    // gets Warning. For example, a driver installed by a package that no data source uses, with
    // its library missing, gets a Note and a softened fix.
    const Severity severity = used ? Severity::Error : stock ? Severity::Note : Severity::Warning;
    const std::string unusedNote =
        used    ? std::string()
        : stock ? " (no data source uses it; the distribution's package registers it so)"
                : " (no data source uses it yet)";
    CheckWording(file, s, "driver", out_);
    // A section that reads like a data source gets this one finding and nothing else: neither its
    // library nor its setup is checked.
    if (LooksLikeDataSource(s, driverIndex_)) {
      Finding f = Make(named ? Severity::Error : Severity::Warning, "driver", s.name, file, s.line,
                       "data-source-in-drivers-file");
      f.message = "[" + s.name + "] in the drivers file " + file.path +
                  " reads like a data source, but programs look for data sources only in "
                  "odbc.ini: connecting to '" +
                  s.name + "' fails with " + kNotFoundMessage;
      f.fix = "Move the section into " + config_.userSources.path + " or " +
              config_.systemSources.path + " (cut it here, paste it there).";
      out_.push_back(std::move(f));
      return;
    }
    const Entry *library = LibraryEntry(s);
    if (library == nullptr) {
      Finding f = Make(severity, "driver", s.name, file, s.line, "driver-library-unset");
      f.message = "the driver '" + s.name + "' names no library (" +
                  (kPlatform64 ? "Driver64 and Driver are" : "its Driver key is") +
                  " missing or empty): data sources that name it fail with " + kNotFoundMessage +
                  unusedNote;
      f.fix = "Add Driver=/path/to/the/driver.so to its section.";
      out_.push_back(std::move(f));
    } else {
      LibraryUse use;
      use.subject = "driver";
      use.name = s.name;
      use.file = file.path;
      use.line = library->line;
      use.key = library->key;
      use.severity = severity;
      use.consequence = "programs that connect through it fail with " + CantOpen(library->value);
      // The extra note appears only when Driver64 was chosen and a different, non-empty Driver
      // also exists, because editing Driver would change nothing on this system.
      const Entry *plain = s.Find("Driver");
      if (SameName(library->key, "Driver64") && plain != nullptr && !plain->value.empty() &&
          plain->value != library->value)
        use.consequence += " (on this 64-bit system unixODBC loads Driver64 when it is set, and "
                           "never falls back to Driver)";
      use.consequence += unusedNote;
      // before records where this check's findings start, so Soften rewrites only what
      // CheckLibrary adds.
      std::size_t before = out_.size();
      CheckLibrary(library->value, use, out_);
      if (stock)
        Soften(before, "Nothing to mend while no data source uses it; to use it: ");
    }
    if (const Entry *setup = SetupEntry(s); setup != nullptr && !setup->value.empty()) {
      LibraryUse use;
      use.subject = "driver";
      use.name = s.name;
      use.file = file.path;
      use.line = setup->line;
      use.key = setup->key;
      use.setup = true;
      // The setup library's severity does not depend on use: Note for a stock registration,
      // Warning otherwise, and never Error, because programs connect without it.
      use.severity = IsStock(s) ? Severity::Note : Severity::Warning;
      use.consequence = "the driver's setup dialog cannot open, so a data source cannot be added "
                        "or configured through it (programs still connect)";
      std::size_t before = out_.size();
      CheckLibrary(setup->value, use, out_);
      if (use.severity == Severity::Note)
        Soften(before, "Nothing to mend: programs connect without it, and odbcadm add and "
                       "configure write such a driver's data sources directly; for its dialog: ");
    }
  }

  void CheckDataSource(const std::string &name, bool named = false) {
    // A name that neither file holds gives no finding here; NotFound handles unknown names given
    // on the command line.
    Source src = Resolve(name);
    if (src.section == nullptr)
      return;
    const File &file = *src.file;
    const Section &s = *src.section;
    CheckWording(file, s, "data source", out_);
    // The user's section is looked up on its own so that it can be compared with the section that
    // supplied the Driver.
    const Section *userSection =
        config_.userSources.Holds() ? config_.userSources.first.Find(name) : nullptr;
    if (src.driver == nullptr) {
      // A section without a Driver and without what a connection needs is
      // more likely a driver's settings than a data source nobody finished.
      const bool settings = !named && !HasConnectionKeys(s);
      Finding f = Make(settings ? Severity::Warning : Severity::Error, "data source", s.name, file,
                       s.line, "data-source-driver-unset");
      f.message = "the data source '" + s.name + "' has no Driver key (or an empty one): " +
                  (settings ? "programs list it among the data sources, but connecting to it "
                              "fails: " +
                                  Failing(s.name)
                            : Failing(s.name));
      f.fix = settings ? "If it holds a driver's own settings, move them where the driver reads "
                         "them (its own file, or its registration); else add Driver=NAME."
                       : "Add Driver=NAME (a driver that 'odbcadm drivers' lists) to its section.";
      out_.push_back(std::move(f));
    } else {
      // Here the user's section exists, but the Driver came from the system's section. The driver
      // then gets the user's keys only.
      if (userSection != nullptr && src.driverSection != userSection) {
        Finding f = Make(Severity::Error, "data source", s.name, config_.userSources,
                         userSection->line, "data-source-split");
        f.message = "the user's data source '" + s.name +
                    "' has no Driver key: programs load the driver of the system's (" +
                    config_.systemSources.path + " line " +
                    std::to_string(src.driverSection->line) +
                    ") but hand it the keys of this section only, none of the system's";
        f.fix = "Add the Driver key to this section, or remove it so that the system's data "
                "source is used whole (odbcadm remove --user " +
                s.name + ").";
        out_.push_back(std::move(f));
      }
      // The Driver key is checked in the section it came from, which may be the system's.
      CheckDriverKey(*src.driverFile, *src.driverSection, *src.driver);
    }
    // Shadowing is reported only when the user's section carries its own Driver. In the split case
    // above, the data-source-split finding already covers the pair.
    if (userSection != nullptr && src.driverSection == userSection &&
        config_.systemSources.Holds()) {
      if (const Section *hidden = config_.systemSources.first.Find(name); hidden != nullptr) {
        Finding f =
            Make(Severity::Warning, "data source", s.name, file, s.line, "data-source-shadowed");
        f.message = "the data source '" + s.name + "' of " + file.path + " hides the one of " +
                    config_.systemSources.path + " (line " + std::to_string(hidden->line) +
                    "): this user's programs open the user's, every other user's the system's";
        f.fix = "Remove or rename one of the two (odbcadm remove --user " + s.name + ").";
        out_.push_back(std::move(f));
      }
    }
    // The keys are checked only when a keys section was found. The check of the driver's own keys
    // runs only when the Driver leads to the kOwnDriver registration, by name or by library path.
    if (src.keys != nullptr) {
      const Registration *driver = src.driver != nullptr ? DriverOf(src.driver->value) : nullptr;
      if (driver != nullptr && SameName(driver->section->name, kOwnDriver))
        CheckOwnKeys(*src.keysFile, *src.keys);
      CheckPassword(*src.keysFile, *src.keys);
    }
  }

  // The [ODBC Data Sources] lines that name no section: programs neither
  // list them nor connect to them.
  void CheckListedOnly(const File &file) {
    if (!file.Holds())
      return;
    const Section *list = file.first.Find(kDataSources);
    if (list == nullptr)
      return;
    for (const Entry &e : list->entries) {
      // A listed name is skipped if this file has a section of that name or either file resolves
      // it, so a user's list entry backed by a system section is not reported.
      if (file.first.Find(e.key) != nullptr || Resolve(e.key).section != nullptr)
        continue;
      Finding f = Make(Severity::Warning, "data source", e.key, file, e.line,
                       "data-source-section-missing");
      f.message = "the data source '" + e.key +
                  "' is listed under [ODBC Data Sources] but has no section: unixODBC lists "
                  "and opens sections only, so programs neither show it nor connect to it (" +
                  kNotFoundMessage + ")";
      f.fix = "Remove this line, or add the data source (odbcadm add).";
      out_.push_back(std::move(f));
    }
  }

  // Registrations of the user's drivers file that the system's hides.
  void CheckShadowedDrivers() {
    const File &user = config_.userDrivers;
    const File &system = config_.systemDrivers;
    if (!user.Holds() || !system.Holds())
      return;
    // The Find check skips the second and later sections of a repeated name in the user's file, so
    // each name is reported at most once.
    for (const Section &s : user.first.sections) {
      const Section *hidden = system.first.Find(s.name);
      if (!IsDriverSection(s.name) || hidden == nullptr || user.first.Find(s.name) != &s)
        continue;
      Finding f = Make(Severity::Warning, "driver", s.name, user, s.line, "driver-shadowed");
      f.message = "the driver '" + s.name + "' of " + user.path +
                  " is ignored: unixODBC reads the system's registration of that name (" +
                  system.path + " line " + std::to_string(hidden->line) + ") first, and only it";
      f.fix = "Rename the user's registration (and the Driver key of its data sources), or "
              "remove one of the two.";
      out_.push_back(std::move(f));
    }
  }

  // Files that no program reads holding data sources, while those that are
  // read hold none.
  void CheckStrays() {
    // Strays are reported only when neither file that is read holds any data source; otherwise a
    // stray file is mentioned only by NotFound.
    if (!SourcesOf(config_.userSources).empty() || !SourcesOf(config_.systemSources).empty())
      return;
    for (const File &stray : config_.strays) {
      // Only stray files of the data_sources kind that hold at least one data source are reported.
      if (std::string(stray.key) != "data_sources" || SourcesOf(stray).empty())
        continue;
      Finding f = Make(Severity::Warning, "file", "", stray, 0, "data-sources-elsewhere");
      // The finding is about the whole file, so it carries no name.
      f.name.reset();
      f.message = Unread(stray) + ", and the files that programs read hold no data source";
      f.fix = MoveFix(stray, "");
      out_.push_back(std::move(f));
    }
  }

  // Why a name is neither data source nor driver.
  void NotFound(const std::string &name, Scope scope) {
    // The explanations are tried in a fixed order: a file ignored whole, then a stray file, then a
    // list entry without a section, then near names. The first that fits is pushed and ends the
    // search. Near names are only added to the generic message.
    Finding f;
    f.severity = Severity::Error;
    f.subject = "data source";
    f.name = name;
    f.code = "not-found";
    f.message = "there is no data source or driver named '" + name +
                "' in the files in effect: programs fail with " + kNotFoundMessage;
    f.fix = "Add it (odbcadm add), or see 'odbcadm list' for the names there are.";
    std::vector<const File *> files;
    if (scope != Scope::System)
      files.push_back(&config_.userSources);
    if (scope != Scope::User)
      files.push_back(&config_.systemSources);
    for (const File *file : files) {
      // Only files marked ignored are searched here, so an ignored file that holds the name
      // explains the failure.
      if (const Section *s = file->ignored ? file->first.Find(name) : nullptr; s != nullptr) {
        f.file = file->path;
        f.line = s->line;
        f.message = "the data source '" + name + "' is in " + file->path +
                    ", which unixODBC ignores whole (a line before its first section): "
                    "programs fail with " +
                    kNotFoundMessage;
        f.fix = "Remove or comment out the line before the file's first section.";
        out_.push_back(std::move(f));
        return;
      }
    }
    // Stray files of both kinds are searched, so a data source sitting in a stray drivers file is
    // also found.
    for (const File &stray : config_.strays) {
      const Section *s = stray.first.Find(name);
      if (s == nullptr)
        continue;
      f.code = "file-not-read";
      f.file = stray.path;
      f.line = s->line;
      f.message = "'" + name + "' is in " + stray.path + ": " + Unread(stray) +
                  ", so programs fail with " + kNotFoundMessage;
      f.fix = MoveFix(stray, name);
      out_.push_back(std::move(f));
      return;
    }
    for (const File *file : files) {
      const Section *list = file->Holds() ? file->first.Find(kDataSources) : nullptr;
      if (const Entry *e = list != nullptr ? list->Find(name) : nullptr; e != nullptr) {
        f.code = "data-source-section-missing";
        f.file = file->path;
        f.line = e->line;
        f.message = "the data source '" + name +
                    "' is listed under [ODBC Data Sources] but has no section: unixODBC lists "
                    "and opens sections only, so programs fail with " +
                    kNotFoundMessage;
        f.fix = "Add the data source's section (odbcadm add), or remove the line.";
        out_.push_back(std::move(f));
        return;
      }
    }
    // The candidates are every registered driver name plus the data sources of the files in scope.
    std::vector<std::string> candidates = names_;
    for (const File *file : files) {
      for (const Section *s : SourcesOf(*file))
        candidates.push_back(s->name);
    }
    if (std::vector<std::string> near = NearNames(name, candidates); !near.empty()) {
      f.message += "; did you mean " + Join(near) + "?";
      f.fix = "Use the name " + Join(near) + " as it is written in the file.";
    }
    out_.push_back(std::move(f));
  }

private:
  // The fixes of the findings from before on, as for something nobody needs
  // to mend.
  void Soften(std::size_t before, const char *lead) {
    // Only the first byte of each fix is lowered, with ASCII tolower, before the lead is put in
    // front. For example, "Add Driver=/x.so to its section." becomes "Nothing to mend while no
    // data source uses it; to use it: add Driver=/x.so to its section.". Empty fixes are left
    // alone.
    for (std::size_t i = before; i < out_.size(); ++i) {
      std::string &fix = out_[i].fix;
      if (!fix.empty())
        fix = lead + std::string(1, static_cast<char>(std::tolower(fix[0]))) + fix.substr(1);
    }
  }

  // The first registration of each folded name wins, and later ones are dropped silently. Its
  // index is its position in drivers_ before the push.
  void AddDriver(const File &file, const Section &s) {
    if (!IsDriverSection(s.name) || driverIndex_.count(FoldAscii(s.name)) != 0)
      return;
    driverIndex_.emplace(FoldAscii(s.name), drivers_.size());
    drivers_.push_back({&file, &s});
  }

  // What a program meets when a data source leads to no driver: IM002, or
  // the [Default] data source's driver.
  std::string Failing(const std::string &name) const {
    // [Default] never falls back to itself. Any other data source without a usable driver borrows
    // the driver of [Default] when Resolve finds a non-empty Driver there.
    if (!SameName(name, "Default")) {
      Source fallback = Resolve("Default");
      if (fallback.driver != nullptr)
        return "programs open it through the driver of the data source [Default] (" +
               fallback.driver->value + ") instead";
    }
    return "programs fail with " + std::string(kNotFoundMessage);
  }

  void CheckDriverKey(const File &file, const Section &s, const Entry &key) {
    const std::string &value = key.value;
    // value is never empty here, because Resolve sets the key only for a non-empty value.
    // libraryOk_ runs CheckLibrary once for a path that loads. A path that failed is checked again
    // for each data source that names it, so every such data source gets its own findings.
    if (value[0] == '/') {
      LibraryUse use;
      use.subject = "data source";
      use.name = s.name;
      use.file = file.path;
      use.line = key.line;
      use.key = "Driver";
      use.consequence = "connecting to it fails with " + CantOpen(value);
      auto [it, fresh] = libraryOk_.emplace(value, true);
      if (fresh || !it->second) {
        Findings found;
        it->second = CheckLibrary(value, use, found);
        out_.insert(out_.end(), found.begin(), found.end());
      }
      return;
    }
    // The registration is marked used before it is checked, so its problems come out as errors,
    // unless CheckDriver has already run for it.
    if (const Registration *r = FindDriver(value); r != nullptr) {
      used_.insert(r->section);
      CheckDriver(*r);
      return;
    }
    Finding f =
        Make(Severity::Error, "data source", s.name, file, key.line, "driver-not-registered");
    f.message = "the data source '" + s.name + "' names the driver '" + value +
                "', which no registration has: " + Failing(s.name);
    f.fix = "Set Driver to a driver that 'odbcadm drivers' lists" +
            (names_.empty() ? std::string() : " (" + Join(names_) + ")") +
            ", or register the driver.";
    // Only the first hint that fits is used: near names, then a value that is a data source's
    // name, then a value that looks like a library, then a drivers file that did not open, then a
    // stray file that registers the name.
    if (std::vector<std::string> near = NearNames(value, names_); !near.empty()) {
      f.message += "; did you mean " + Join(near) + "?";
      f.fix = "Correct the name: Driver=" + near[0] +
              (near.size() > 1 ? " (or another of them)" : "") + ".";
    } else if (const Section *named = Resolve(value).section;
               named != nullptr && !SameName(value, s.name) &&
               (named->Find("Driver") == nullptr ||
                !SameName(named->Find("Driver")->value, value))) {
      f.message += " ('" + named->name +
                   "' is a data source, not a driver: Driver names a "
                   "driver" +
                   (SameName(s.name, "Default")
                        ? ", also in [Default], which lends its driver to data sources that "
                          "have none"
                        : "") +
                   ")";
      const Entry *its = named->Find("Driver");
      f.fix = its != nullptr && !its->value.empty()
                  ? "Name the driver that '" + named->name + "' uses: Driver=" + its->value + "."
                  : "Name a driver that 'odbcadm drivers' lists.";
    } else if (value.find(".so") != std::string::npos) {
      // The registration that loads the same library is found by exact value or by the path
      // PlanLoad gives. There is no break, so when several match, the last one in drivers_ is
      // named in the fix.
      const LoadPlan &plan = PlanLoad(value);
      std::string registered;
      for (const Registration &r : drivers_) {
        const Entry *library = LibraryEntry(*r.section);
        if (library != nullptr &&
            (library->value == value ||
             (!plan.path.empty() && PlanLoad(library->value).path == plan.path)))
          registered = r.section->name;
      }
      f.message += " (unixODBC takes a Driver value for a library only when it is a path that "
                   "starts with '/')";
      f.fix = !registered.empty() ? "Name the driver that loads it: Driver=" + registered + "."
              : !plan.path.empty() && plan.path[0] == '/'
                  ? "Give the library's full path: Driver=" + plan.path + "."
                  : "Give the library's full path, starting with '/'.";
    } else if (!config_.driversOpen) {
      f.message += " (no driver is found at all: the system drivers file " +
                   config_.systemDrivers.path + " does not open)";
    } else {
      // Only stray drivers files are searched. The first one holding the name supplies both the
      // note and the fix.
      for (const File &stray : config_.strays) {
        if (const Section *elsewhere = stray.first.Find(value);
            elsewhere != nullptr && std::string(stray.key) == "drivers") {
          f.message +=
              " (it is registered in " + stray.path + ", which " + Unread(stray, false) + ")";
          f.fix = MoveFix(stray, value);
          break;
        }
      }
    }
    out_.push_back(std::move(f));
  }

  // "X is read by no program: unixODBC reads ... from ...".
  std::string Unread(const File &stray, bool subject = true) const {
    // When ODBCSYSINI is set and non-empty, its value is added as the reason the system's files
    // are where they are.
    bool drivers = std::string(stray.key) == "drivers";
    std::string read =
        drivers ? "drivers from " + config_.systemDrivers.path + " and " + config_.userDrivers.path
                : "data sources from " + config_.userSources.path + " and " +
                      config_.systemSources.path;
    std::string why;
    const char *sys = std::getenv("ODBCSYSINI");
    if (sys != nullptr && *sys != '\0')
      why = " (ODBCSYSINI=" + std::string(sys) + ")";
    return (subject ? stray.path + " is read by no program" : std::string("no program reads")) +
           ": unixODBC reads the " + read + why;
  }

  std::string MoveFix(const File &stray, const std::string &name) const {
    bool drivers = std::string(stray.key) == "drivers";
    const File &user = drivers ? config_.userDrivers : config_.userSources;
    const File &system = drivers ? config_.systemDrivers : config_.systemSources;
    // For a path without '/', both base and folder come out as the whole path, because rfind gives
    // npos.
    std::string base = stray.path.substr(stray.path.rfind('/') + 1);
    std::string folder = stray.path.substr(0, stray.path.rfind('/'));
    // A rename is suggested when the stray has the plain file name, the user's file does not exist
    // yet, and both live in the same folder. For instance, a stray odbc.ini next to a missing
    // .odbc.ini in the same folder would get an mv suggestion.
    if ((base == "odbc.ini" || base == "odbcinst.ini") && !user.exists &&
        user.path.substr(0, user.path.rfind('/')) == folder)
      return "Rename it: mv " + stray.path + " " + user.path + ".";
    // When ODBCSYSINI is set and the stray's folder is not the system file's folder, the fix
    // offers to repoint the variable as well as to move the sections.
    if (folder != system.path.substr(0, system.path.rfind('/')) && std::getenv("ODBCSYSINI") &&
        (base == "odbc.ini" || base == "odbcinst.ini"))
      return "Point ODBCSYSINI at " + folder + " (or unset it), or move " +
             (name.empty() ? std::string("its sections") : "[" + name + "]") + " into " +
             system.path + ".";
    return "Move " + (name.empty() ? std::string("its sections") : "[" + name + "]") + " into " +
           user.path + " or " + system.path + ".";
  }

  void CheckOwnKeys(const File &file, const Section &s) {
    for (const Entry &e : s.entries) {
      if (SameName(e.key, "Driver"))
        continue;
      // OwnKeyEntry returns null for a key the driver does not know, and such a key is reported as
      // unknown.
      const hvl::AttrEntry *entry = OwnKeyEntry(e.key);
      if (entry == nullptr) {
        Finding f = Make(Severity::Warning, "data source", s.name, file, e.line, "unknown-key");
        f.message =
            "'" + e.key + "' is no key of a " + kOwnDriver + " data source: the driver ignores it";
        f.fix = "Remove the line, or correct the key's name (odbcadm help add lists the keys).";
        out_.push_back(std::move(f));
        continue;
      }
      // maxLen is compared with the count of characters CountUtf8 gives, not with bytes. The
      // length is checked only when the value is valid UTF-8.
      std::size_t characters = 0, bad = 0;
      bool valid = CountUtf8(e.value, characters, bad);
      if (!valid) {
        Finding f = Make(Severity::Error, "data source", s.name, file, e.line, "value-not-utf8");
        f.message = "the value of " + e.key + " is not valid UTF-8: the driver cannot read it";
        f.fix = "Write the value again in UTF-8 (odbcadm configure).";
        out_.push_back(std::move(f));
      } else if (characters > static_cast<std::size_t>(entry->maxLen)) {
        Finding f = Make(Severity::Error, "data source", s.name, file, e.line, "value-too-long");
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
    if (password == nullptr)
      return;
    // modes_ runs stat once per file path. A stat that fails records 0, and mode 0 skips the
    // finding.
    auto [it, fresh] = modes_.emplace(file.path, 0);
    if (fresh) {
      struct stat st {};
      it->second = ::stat(file.path.c_str(), &st) == 0 ? st.st_mode : 0;
    }
    const mode_t mode = it->second;
    bool system = &file == &config_.systemSources;
    // For a user's file, the finding needs group or others to be able to read it; for the system
    // file, others must be able to read it. For example, a user file with 0640 is reported, and a
    // system file with 0640 is not.
    if (mode == 0 || ((mode & (S_IRGRP | S_IROTH)) == 0 && !system) ||
        (system && (mode & S_IROTH) == 0))
      return;
    // "%04o" of a value masked to 07777 writes at most four digits plus the NUL, which fits in 8
    // bytes.
    char shown[8];
    std::snprintf(shown, sizeof shown, "%04o", static_cast<unsigned>(mode & 07777));
    Finding f =
        Make(Severity::Warning, "data source", s.name, file, password->line, "password-readable");
    if (system) {
      f.message = "the data source '" + s.name + "' keeps its password in the system file " +
                  file.path + " (mode " + shown + "), which every local user can read";
      f.fix = "Keep the data source in your own file (odbcadm add --user), or leave the "
              "password out and give it when connecting.";
    } else {
      f.message = "the data source '" + s.name + "' keeps its password in " + file.path +
                  " (mode " + shown + "), which users other than its owner can read";
      f.fix = "Close the file to its owner: chmod 600 " + file.path + ".";
    }
    out_.push_back(std::move(f));
  }

  const Configuration &config_;
  Findings &out_;
  std::vector<Registration> drivers_;
  std::unordered_map<std::string, std::size_t> driverIndex_;
  std::vector<std::string> names_;
  // used_ holds the registrations some data source leads to; CheckDriver reads it to choose Error
  // over Warning or Note.
  std::unordered_set<const Section *> used_;
  // checked_ holds the registrations CheckDriver has already handled, so each driver is reported
  // once.
  std::unordered_set<const Section *> checked_;
  // libraryOk_ maps a Driver path to its last CheckLibrary result; only a path that loaded is not
  // checked again.
  std::unordered_map<std::string, bool> libraryOk_;
  std::unordered_map<std::string, mode_t> modes_;
  // byLibrary_ is mutable so that the const DriverOf can cache its lookups of paths, failed ones
  // included.
  mutable std::unordered_map<std::string, const Registration *> byLibrary_;
};

} // namespace

// The library is resolved as the driver manager would resolve it. A path Driver is returned as it
// stands, and a name gives its registration's library by the Driver64 rule. The result is empty
// when there is no Driver, no registration, or no library. The Checker's findings are thrown away.
std::string LibraryOf(const Configuration &config, const std::string &dataSource) {
  Findings unused;
  Checker checker(config, unused);
  Checker::Source src = checker.Resolve(dataSource);
  if (src.driver == nullptr)
    return {};
  if (src.driver->value[0] == '/')
    return src.driver->value;
  const Registration *r = checker.FindDriver(src.driver->value);
  const Entry *library = r != nullptr ? LibraryEntry(*r->section) : nullptr;
  return library != nullptr ? library->value : std::string();
}

// With no names, NoteUses runs first so that every driver's severity is known before any data
// source checks it. Data sources are checked in user-then-system order, followed by the drivers in
// scope. With names, each name is checked as a data source in the first file in scope that has it,
// and also as a driver.
void CheckConfiguration(const Configuration &config, const std::vector<std::string> &names,
                        Scope scope, Findings &out, std::vector<std::string> &dataSources) {
  Checker checker(config, out);
  std::vector<const File *> sourceFiles;
  if (scope != Scope::System)
    sourceFiles.push_back(&config.userSources);
  if (scope != Scope::User)
    sourceFiles.push_back(&config.systemSources);
  std::unordered_set<std::string> seen;
  if (names.empty()) {
    checker.NoteUses();
    for (const File *file : sourceFiles) {
      for (const Section *s : Checker::SourcesOf(*file)) {
        // seen spans both files, so a system data source with the same ASCII-folded name as a
        // user's is not checked a second time; the user's shadowing finding covers it.
        if (!seen.insert(FoldAscii(s->name)).second)
          continue;
        checker.CheckDataSource(s->name);
        dataSources.push_back(s->name);
      }
      checker.CheckListedOnly(*file);
    }
    for (const Registration &d : checker.Drivers()) {
      bool user = d.file == &config.userDrivers;
      // Unset and Both check every registration. User checks only those from the user's drivers
      // file, and System only the others.
      if (scope == Scope::Unset || scope == Scope::Both || user == (scope == Scope::User))
        checker.CheckDriver(d);
    }
    checker.CheckShadowedDrivers();
    checker.CheckStrays();
    return;
  }
  for (const std::string &name : names) {
    bool found = false;
    for (const File *file : sourceFiles) {
      const Section *s = file->Holds() ? file->first.Find(name) : nullptr;
      if (s == nullptr || !Checker::IsSource(*s))
        continue;
      checker.CheckDataSource(s->name, true);
      dataSources.push_back(s->name);
      found = true;
      break;
    }
    // A name can be both a data source and a driver, and then both are checked. NotFound runs only
    // when neither matched.
    if (const Registration *d = checker.FindDriver(name); d != nullptr) {
      checker.MarkUsed(*d);
      checker.CheckDriver(*d, true);
      found = true;
    }
    if (!found)
      checker.NotFound(name, scope);
  }
}

} // namespace odbcadm::check
