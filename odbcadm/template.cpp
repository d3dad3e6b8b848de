// odbcadm import and export: the template files that unixODBC's odbcinst
// takes with -i -s -f (data sources) and -i -d -f (drivers): sections of
// KEY = VALUE lines, a data source's driver in its "Driver" key.
//
// import adds or updates each section and writes only the keys whose values
// differ, so that a second run of the same file changes no byte of any file
// and says "unchanged": what a configuration management tool needs to tell
// changed from unchanged.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "check.h"
#include "odbcadm.h"
#include "text.h"

namespace odbcadm {

namespace {

// Every entry's key in the section of the scope's file, a key given twice
// listed twice, as unixODBC lists them.
std::vector<std::string> EntriesOf(Scope scope, const std::string &section, const char *file) {
  std::vector<char> buffer(1 << 16, '\0');
  SQLSetConfigMode(ModeOf(scope));
  int n = SQLGetPrivateProfileString(section.c_str(), nullptr, "", buffer.data(),
                                     static_cast<int>(buffer.size()), file);
  return n > 0 ? SplitList(buffer.data(), buffer.size()) : std::vector<std::string>{};
}

const std::string *ValueOf(const Pairs &pairs, std::string_view key) {
  for (const auto &[k, v] : pairs) {
    if (SameName(k, key))
      return &v;
  }
  return nullptr;
}

// What a section of a template is: a data source or a driver, the file's
// listing of them ([ODBC Data Sources] in a data source template, [ODBC
// Drivers] in a driver template), the driver manager's own settings
// ([ODBC]), or the other file's listing, which has no place here.
enum class Part { Entry, Listing, Settings, Foreign };

Part PartOf(const Invocation &inv, const std::string &name) {
  if (SameName(name, "ODBC"))
    return Part::Settings;
  if (SameName(name, kDataSources))
    return inv.drivers ? Part::Foreign : Part::Listing;
  if (SameName(name, "ODBC Drivers"))
    return inv.drivers ? Part::Listing : Part::Foreign;
  return Part::Entry;
}

// Why a name of a data source or a driver cannot be kept by the files
// (nullptr when it can): it would end its section header, its line in the
// listing, or the line itself, or lose what the file does not keep.
const char *BreakingFault(const std::string &name) {
  for (char ch : name) {
    auto c = static_cast<unsigned char>(ch);
    if (c < 0x20 || c == 0x7F)
      return "holds a control character, which no line of the file can keep";
  }
  if (name.find_first_of("[]") != std::string::npos)
    return "holds '[' or ']', which end its section header";
  if (name.find('=') != std::string::npos)
    return "holds '=', which ends the key of its line in the listing";
  if (name.front() == '#' || name.front() == ';')
    return "begins with '#' or ';', which makes its line in the listing a comment";
  if (name.front() == ' ' || name.back() == ' ')
    return "begins or ends with a space, which the file does not keep";
  return nullptr;
}

std::string Where(const TemplateSection &s) {
  return "[" + s.name + "] (line " + std::to_string(s.line) + ")";
}

bool KeysOnce(const TemplateSection &s, std::string &why) {
  for (std::size_t i = 0; i < s.pairs.size(); ++i) {
    for (std::size_t j = 0; j < i; ++j) {
      if (SameName(s.pairs[i].first, s.pairs[j].first)) {
        why = Where(s) + ": the key " + s.pairs[i].first + " is given twice, on lines " +
              std::to_string(s.lines[j]) + " and " + std::to_string(s.lines[i]);
        return false;
      }
    }
  }
  return true;
}

// The checks that add makes, made on a template's section before anything
// is written: the name, the keys given once, and for the kit's own driver the
// keys and bounds of its attribute table (keys renamed to the long form).
// For removal only the name matters: the keys are not used. False with the
// reason in why; what is written all the same but deserves a word is added
// to warnings.
bool CheckSection(const Invocation &inv, TemplateSection &s, std::string &why,
                  std::vector<std::string> &warnings) {
  const std::string where = Where(s);
  const char *what = inv.drivers ? "driver" : "data source";
  switch (PartOf(inv, s.name)) {
  case Part::Foreign:
    why = where + ": '" + s.name + "' is the listing of " +
          (inv.drivers ? "odbc.ini, not of a driver template"
                       : "odbcinst.ini, not of a data source template");
    return false;
  case Part::Settings:
    if (inv.absent) {
      why = where + ": [ODBC] holds the driver manager's settings, no " + std::string(what) +
            " to remove";
      return false;
    }
    for (const auto &pair : s.pairs) {
      if (SameName(pair.first, "Driver") || SameName(pair.first, "Setup")) {
        why = where +
              ": [ODBC] holds the driver manager's settings (Trace, TraceFile, Pooling, "
              "...); a " +
              pair.first + " key there would make it a " + what + " to ODBC programs";
        return false;
      }
    }
    return KeysOnce(s, why);
  case Part::Listing: return inv.absent || KeysOnce(s, why);
  case Part::Entry: break;
  }
  if (const char *fault = BreakingFault(s.name)) {
    why = where + ": the " + std::string(what) + " name '" + s.name + "' " + fault;
    return false;
  }
  if (inv.absent)
    return true;
  const std::string *driver = inv.drivers ? nullptr : ValueOf(s.pairs, "Driver");
  if (!inv.drivers && !SQLValidDSN(s.name.c_str())) {
    warnings.push_back(where + ": '" + s.name +
                       "' is outside the ODBC rules for data source names (1 to 32 characters, "
                       "none of []{}(),;?*=!@ nor a backslash): unixODBC's programs open it, "
                       "other driver managers may not");
  }
  if (!inv.drivers && (driver == nullptr || driver->empty())) {
    warnings.push_back(where +
                       " has no Driver key: it is written, but no program can open it "
                       "until it names its driver (odbcadm configure '" +
                       s.name + "' --driver NAME)");
  }
  if (!KeysOnce(s, why))
    return false;
  if (!inv.drivers && driver != nullptr && SameName(*driver, kOwnDriver)) {
    Pairs keys;
    for (const auto &pair : s.pairs) {
      if (!SameName(pair.first, "Driver"))
        keys.push_back(pair);
    }
    std::string reason;
    if (!CheckOwnKeys(keys, reason)) {
      why = where + ": " + reason;
      return false;
    }
    for (std::size_t i = 0, k = 0; i < s.pairs.size(); ++i) {
      if (!SameName(s.pairs[i].first, "Driver"))
        s.pairs[i].first = keys[k++].first;
    }
    // Two keywords of one attribute are one key once renamed.
    if (!KeysOnce(s, why))
      return false;
  }
  return true;
}

// Only the pairs of all whose keys names gives.
Pairs OnlyNamed(const Pairs &all, const Pairs &names) {
  Pairs out;
  for (const auto &pair : all) {
    if (ValueOf(names, pair.first) != nullptr)
      out.push_back(pair);
  }
  return out;
}

// Everything that can be read from fd. False with the reason.
bool ReadAll(int fd, std::string &text, std::string &why) {
  char chunk[65536];
  for (;;) {
    ssize_t n = ::read(fd, chunk, sizeof chunk);
    if (n < 0 && errno == EINTR)
      continue;
    if (n < 0) {
      why = errno == EBADF ? "it is closed" : std::strerror(errno);
      return false;
    }
    if (n == 0)
      return true;
    text.append(chunk, static_cast<std::size_t>(n));
  }
}

// What one file looked like before the batch was committed, to tell
// afterwards whether a failed commit wrote it.
struct FileMark {
  std::string path;
  bool exists = false;
  struct stat st {};
};

FileMark MarkOf(const std::string &path) {
  FileMark mark;
  mark.path = path;
  mark.exists = ::stat(path.c_str(), &mark.st) == 0;
  return mark;
}

bool Rewritten(const FileMark &mark) {
  struct stat now {};
  bool exists = ::stat(mark.path.c_str(), &now) == 0;
  if (exists != mark.exists)
    return true;
  return exists &&
         (now.st_ino != mark.st.st_ino || now.st_dev != mark.st.st_dev ||
          now.st_size != mark.st.st_size || now.st_mtim.tv_sec != mark.st.st_mtim.tv_sec ||
          now.st_mtim.tv_nsec != mark.st.st_mtim.tv_nsec);
}

// Why a file cannot be replaced, empty when it can: a file is replaced by a
// new one written beside it, so its folder must take a new file.
std::string WhyNotWritable(const std::string &path) {
  if (path.empty())
    return "there is no place for it: the user has no home folder";
  std::size_t slash = path.rfind('/');
  std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
  if (::access(folder.c_str(), W_OK | X_OK) != 0)
    return "its folder " + folder + " cannot be written: " + std::strerror(errno);
  if (::access(path.c_str(), F_OK) == 0 && ::access(path.c_str(), W_OK) != 0)
    return std::string("it cannot be written: ") + std::strerror(errno);
  return {};
}

} // namespace

// A template, validated whole, then applied as one batch of writes: every
// section is written, or (on any error, or with --check) none is.
int ApplyTemplate(const Invocation &inv, const std::string &source) {
  const std::string shownSource = source == "-" ? std::string("standard input") : source;
  std::string text;
  std::string why;
  int fd = source == "-" ? STDIN_FILENO : ::open(source.c_str(), O_RDONLY | O_CLOEXEC);
  bool read = fd >= 0 ? ReadAll(fd, text, why) : (why = std::strerror(errno), false);
  if (fd >= 0 && fd != STDIN_FILENO)
    ::close(fd);
  if (!read) {
    Complain("cannot read " + shownSource + ": " + why + "; nothing was written");
    return kFailed;
  }
  std::vector<TemplateSection> sections;
  std::string error;
  if (!ParseTemplate(text, sections, error)) {
    Complain(shownSource + ":" + error + "; nothing was written");
    return kFailed;
  }

  // Every section checked before anything is written. A section named twice
  // would be written twice, the later one winning on every run: neither is
  // taken.
  std::size_t failed = 0;
  auto fail = [&](const TemplateSection &s, const std::string &reason) {
    if (failed++ == 0)
      SetFailedSection(s.name);
    Complain(reason);
  };
  std::unordered_map<std::string, std::size_t> first;
  std::vector<std::string> warnings;
  for (std::size_t i = 0; i < sections.size(); ++i) {
    auto [at, added] = first.emplace(FoldAscii(sections[i].name), i);
    if (!added) {
      fail(sections[i], "[" + sections[i].name + "] is given twice, on lines " +
                            std::to_string(sections[at->second].line) + " and " +
                            std::to_string(sections[i].line));
      continue;
    }
    if (!CheckSection(inv, sections[i], why, warnings))
      fail(sections[i], why);
  }
  if (failed > 0) {
    Complain(shownSource + ": nothing was written: " + std::to_string(failed) + " section" +
             (failed == 1 ? "" : "s") + " of the template failed");
    return kFailed;
  }
  for (const std::string &w : warnings)
    Complain("warning: " + w);

  // The drivers that the data sources name, looked up once each.
  std::unordered_map<std::string, bool> registered;
  auto isRegistered = [&](const std::string &driver) {
    auto [at, added] = registered.emplace(driver, false);
    if (added)
      at->second = FindRegistration(driver, Scope::Both).has_value();
    return at->second;
  };
  const char *file = inv.drivers ? kDriversFile : kDataSourcesFile;
  const char *listing = inv.drivers ? "ODBC Drivers" : kDataSources;
  auto scopeOf = [&](const TemplateSection &s) {
    // The command line's scope, else the template's marker, else the user's.
    return inv.scope == Scope::System || inv.scope == Scope::User ? inv.scope
           : s.scope == TemplateSection::Scope::System            ? Scope::System
                                                                  : Scope::User;
  };
  // A drivers' file that lists its drivers gets a line for a new one.
  bool listsDrivers[2] = {false, false};
  if (inv.drivers && !inv.absent) {
    for (Scope scope : {Scope::User, Scope::System}) {
      std::vector<std::string> names;
      ReadNames(scope, nullptr, kDriversFile, names);
      for (const std::string &name : names)
        listsDrivers[scope == Scope::System] =
            listsDrivers[scope == Scope::System] || SameName(name, listing);
    }
  }
  if (!inv.drivers && !inv.absent) {
    for (const TemplateSection &s : sections) {
      const std::string *driver = ValueOf(s.pairs, "Driver");
      if (PartOf(inv, s.name) == Part::Entry && driver != nullptr && !driver->empty())
        isRegistered(*driver);
    }
  }

  // The template's own listing lines, by the folded name they list, with
  // the scope of their section: a data source or driver of the template in
  // that scope is listed so, and any other line is written only for one
  // that exists there.
  struct ListingLine {
    const std::string *value;
    Scope scope;
  };
  std::unordered_map<std::string, ListingLine> listingLines;
  std::unordered_map<std::string, Scope> entries;
  for (const TemplateSection &s : sections) {
    Part part = PartOf(inv, s.name);
    if (part == Part::Entry)
      entries.emplace(FoldAscii(s.name), scopeOf(s));
    if (part == Part::Listing && !inv.absent) {
      for (const auto &[key, value] : s.pairs)
        listingLines.emplace(FoldAscii(key), ListingLine{&value, scopeOf(s)});
    }
  }
  auto wantedListing = [&](const TemplateSection &s, Scope scope) -> const std::string * {
    auto at = listingLines.find(FoldAscii(s.name));
    return at != listingLines.end() && at->second.scope == scope ? at->second.value : nullptr;
  };
  // The listings as they were before the batch, for their result lines.
  std::vector<SectionState> listingBefore(sections.size());
  for (std::size_t i = 0; i < sections.size(); ++i) {
    if (PartOf(inv, sections[i].name) == Part::Listing && !inv.absent &&
        !ReadSectionState(scopeOf(sections[i]), listing, inv.drivers, listingBefore[i])) {
      return FailWithInstallerErrors(Where(sections[i]) + " cannot be read; nothing was written");
    }
  }
  SQLSetConfigMode(ODBC_BOTH_DSN);

  std::vector<SectionResult> results;
  results.reserve(sections.size());
  bool changed[2] = {false, false};
  bool password[2] = {false, false};
  pelmarinst_begin_reads();
  pelmarinst_begin_writes();
  auto failWrites = [&](const TemplateSection &s) {
    SetFailedSection(s.name);
    PrintInstallerErrors();
    pelmarinst_abort_writes();
    pelmarinst_end_reads();
    SQLSetConfigMode(ODBC_BOTH_DSN);
    Complain(Where(s) + " could not be imported; nothing was written");
    return kFailed;
  };
  std::vector<std::string> toCheck[2];
  std::unordered_set<std::string> checkedDrivers[2];
  for (TemplateSection &s : sections) {
    const Part part = PartOf(inv, s.name);
    if (part == Part::Listing)
      continue;
    Scope scope = scopeOf(s);
    SectionState before;
    if (!ReadSectionState(scope, s.name, inv.drivers, before))
      return failWrites(s);
    SQLSetConfigMode(ModeOf(scope));
    bool ok = true;
    bool wrote = false;
    if (inv.absent) {
      if (before.there) {
        if (inv.drivers) {
          ok = SQLWritePrivateProfileString(listing, s.name.c_str(), nullptr, file) != FALSE &&
               SQLWritePrivateProfileString(s.name.c_str(), nullptr, nullptr, file) != FALSE;
        } else {
          ok = SQLRemoveDSNFromIni(s.name.c_str()) != FALSE;
        }
        wrote = true;
      }
    } else {
      const bool entry = part == Part::Entry;
      const std::string *driver = inv.drivers || !entry ? nullptr : ValueOf(s.pairs, "Driver");
      if (driver != nullptr && driver->empty())
        driver = nullptr;
      bool viaListing = driver != nullptr && isRegistered(*driver);
      // A name outside the ODBC rules (or one the installer library keeps
      // for the files) gets its listing line and Driver key written as
      // plain keys: the installer's data source call refuses it.
      bool viaDsnCall = viaListing && SQLValidDSN(s.name.c_str()) != FALSE;
      // The listing line wanted: the template's own, else the driver's name
      // for a registered driver, else for a new driver "Installed" where
      // the file lists its drivers.
      const std::string installed = "Installed";
      const std::string *wanted = entry ? wantedListing(s, scope) : nullptr;
      if (wanted == nullptr && viaListing)
        wanted = driver;
      if (wanted == nullptr && entry && inv.drivers && listsDrivers[scope == Scope::System] &&
          before.listed.empty())
        wanted = &installed;
      std::string listedNow = before.listed;
      // Listed as wanted and naming the driver: nothing for the data source
      // call to change.
      const std::string *stored = ValueOf(before.pairs, "Driver");
      bool listedAlready = viaDsnCall && wanted != nullptr && before.listed == *wanted &&
                           stored != nullptr && *stored == *driver;
      if (viaDsnCall && !listedAlready) {
        // The listing line and the Driver key, as every other tool writes
        // them.
        ok = SQLWriteDSNToIni(s.name.c_str(), driver->c_str()) != FALSE;
        wrote = true;
        listedNow = *driver;
      }
      if (ok && wanted != nullptr && listedNow != *wanted) {
        ok = SQLWritePrivateProfileString(listing, s.name.c_str(), wanted->c_str(), file) != FALSE;
        wrote = true;
      }
      for (const auto &[key, value] : s.pairs) {
        if (!ok)
          break;
        if (viaDsnCall && SameName(key, "Driver"))
          continue;
        const std::string *now = ValueOf(before.pairs, key);
        if (now != nullptr && *now == value)
          continue;
        ok =
            SQLWritePrivateProfileString(s.name.c_str(), key.c_str(), value.c_str(), file) != FALSE;
        wrote = true;
        password[scope == Scope::System] = password[scope == Scope::System] ||
                                           (!inv.drivers && IsPasswordKey(key) && !value.empty());
      }
      if (inv.replace) {
        // Keys that the template does not give go.
        for (const auto &[key, value] : before.pairs) {
          if (!ok)
            break;
          if (ValueOf(s.pairs, key) != nullptr)
            continue;
          ok = SQLWritePrivateProfileString(s.name.c_str(), key.c_str(), nullptr, file) != FALSE;
          wrote = true;
        }
        // A key that the template gives and the section holds more than once
        // (HOST beside host) keeps one entry: the template's.
        std::vector<std::string> held = EntriesOf(scope, s.name, file);
        for (const auto &[key, value] : s.pairs) {
          if (!ok)
            break;
          auto same = [&key = key](const std::string &k) { return SameName(k, key); };
          if (std::count_if(held.begin(), held.end(), same) < 2)
            continue;
          ok = SQLWritePrivateProfileString(s.name.c_str(), key.c_str(), nullptr, file) != FALSE &&
               SQLWritePrivateProfileString(s.name.c_str(), key.c_str(), value.c_str(), file) !=
                   FALSE;
          wrote = true;
        }
      }
    }
    if (!ok)
      return failWrites(s);
    // A section that was not there is added by any write; its keys are
    // read back only to show them.
    SectionState after = before;
    if (wrote && (before.there || inv.diff) && !ReadSectionState(scope, s.name, inv.drivers, after))
      return failWrites(s);
    if (wrote && !before.there)
      after.there = true;
    SectionResult r;
    r.name = s.name;
    r.driver = inv.drivers;
    r.kind = part == Part::Settings ? "settings" : nullptr;
    r.scope = scope;
    r.result = ResultOf(before, after);
    if (r.result != "unchanged" && r.result != "absent") {
      changed[scope == Scope::System] = true;
      // A data source without a driver has had its warning above. What a
      // check finds about a data source is its driver's: one data source
      // of each driver is checked, so that a template of many data sources
      // of one driver costs one check and gives one warning.
      const std::string *driver = inv.drivers ? nullptr : ValueOf(s.pairs, "Driver");
      if (part == Part::Entry && !inv.absent && (inv.drivers || driver != nullptr) &&
          (driver == nullptr ||
           checkedDrivers[scope == Scope::System].insert(FoldAscii(*driver)).second))
        toCheck[scope == Scope::System].push_back(s.name);
    }
    if (inv.diff)
      r.keys = KeysChanged(before.pairs, after.pairs);
    results.push_back(std::move(r));
  }
  // The listing sections: each line for a data source (or driver) of the
  // template is written with it above; any other line only for one that
  // exists, else it is a warning.
  for (std::size_t i = 0; i < sections.size() && !inv.absent; ++i) {
    const TemplateSection &s = sections[i];
    if (PartOf(inv, s.name) != Part::Listing)
      continue;
    Scope scope = scopeOf(s);
    bool ok = true;
    for (std::size_t k = 0; k < s.pairs.size() && ok; ++k) {
      const auto &[name, value] = s.pairs[k];
      auto entry = entries.find(FoldAscii(name));
      if (entry != entries.end() && entry->second == scope)
        continue;
      SectionState there;
      if (!ReadSectionState(scope, name, inv.drivers, there))
        return failWrites(s);
      if (there.pairs.empty()) {
        Complain("warning: " + Where(s) + ": line " + std::to_string(s.lines[k]) + " lists '" +
                 name + "', which is no " + (inv.drivers ? "driver" : "data source") +
                 " of the template nor of the " + NameOf(scope) +
                 " configuration: it is not written");
        continue;
      }
      if (there.listed != value) {
        SQLSetConfigMode(ModeOf(scope));
        ok = SQLWritePrivateProfileString(listing, name.c_str(), value.c_str(), file) != FALSE;
      }
    }
    SectionState after;
    if (!ok || !ReadSectionState(scope, listing, inv.drivers, after))
      return failWrites(s);
    SectionState before = listingBefore[i];
    before.pairs = OnlyNamed(before.pairs, s.pairs);
    before.there = true;
    after.pairs = OnlyNamed(after.pairs, s.pairs);
    after.there = true;
    SectionResult r;
    r.name = s.name;
    r.driver = inv.drivers;
    r.kind = "listing";
    r.scope = scope;
    r.result = ResultOf(before, after);
    if (r.result != "unchanged")
      changed[scope == Scope::System] = true;
    if (inv.diff)
      r.keys = KeysChanged(before.pairs, after.pairs);
    results.push_back(std::move(r));
  }
  pelmarinst_end_reads();
  SQLSetConfigMode(ODBC_BOTH_DSN);

  std::string paths[2];
  for (Scope scope : {Scope::User, Scope::System})
    paths[scope == Scope::System] = inv.drivers ? DriversFileOf(scope) : DataSourcesFileOf(scope);
  for (SectionResult &r : results)
    r.file = paths[r.scope == Scope::System];

  if (inv.check || (!changed[0] && !changed[1])) {
    pelmarinst_abort_writes();
  } else {
    // Each file of the batch is replaced whole, one after the other: one
    // that cannot be is found out before any is, so that a refused write
    // leaves every file as it was.
    std::vector<FileMark> marks;
    for (int i = 0; i < 2; ++i) {
      if (!changed[i])
        continue;
      std::string whyNot = WhyNotWritable(paths[i]);
      if (!whyNot.empty()) {
        pelmarinst_abort_writes();
        Complain((paths[i].empty() ? std::string("the user's file") : paths[i]) + ": " + whyNot +
                 "; nothing was written");
        return kFailed;
      }
      marks.push_back(MarkOf(paths[i]));
    }
    // A file that will hold a password is closed first, so that its
    // replacement never holds the password readable by others.
    for (int i = 0; i < 2; ++i) {
      if (password[i] && changed[i])
        GuardPassword(i == 1 ? Scope::System : Scope::User);
    }
    if (!pelmarinst_commit_writes()) {
      PrintInstallerErrors();
      std::string written;
      for (const FileMark &m : marks) {
        if (Rewritten(m))
          written += (written.empty() ? "" : ", ") + m.path;
      }
      Complain(written.empty() ? "the template could not be written; nothing was written"
                               : "the template could not be written whole: " + written +
                                     " was written, the rest was not");
      return kFailed;
    }
    // What a check of the sections written finds, as add and driver
    // install say it: a driver that is neither registered nor a library, a
    // library that cannot load.
    for (int i = 0; i < 2; ++i)
      WarnAfterWrite(toCheck[i], i == 1 ? Scope::System : Scope::User, inv.drivers);
  }

  if (inv.json) {
    PrintWriteResult(results, inv.check, inv.diff);
  } else {
    std::string out;
    for (const SectionResult &r : results) {
      out += Printable(r.name) + ": " + r.result + "\n";
      if (inv.diff)
        out += DiffText(r.keys);
    }
    std::fwrite(out.data(), 1, out.size(), stdout);
    if (inv.check)
      Note("checked only: nothing was written");
  }
  return kOk;
}

namespace {

int RunImport(const Invocation &inv) {
  if (inv.words.size() != 1)
    return UsageError("import needs one template file, or - for standard input", "import");
  if (inv.absent && inv.replace)
    return UsageError("give either --absent or --replace, not both", "import");
  return ApplyTemplate(inv, inv.words[0]);
}

// Prints one section, as stored, or for a terminal with what it would act
// on escaped; false when something had to be escaped.
bool PrintSection(const std::string &name, const Pairs &pairs, bool first, bool forPeople) {
  bool exact = true;
  auto shown = [&](const std::string &text) {
    if (!forPeople)
      return text;
    std::string escaped = PrintableKeepingBackslashes(text);
    exact = exact && escaped == text;
    return escaped;
  };
  std::string text = first ? "" : "\n";
  text += "[" + shown(name) + "]\n";
  for (const auto &[key, value] : pairs)
    text += shown(key) + "=" + shown(value) + "\n";
  std::fwrite(text.data(), 1, text.size(), stdout);
  return exact;
}

int RunExport(const Invocation &inv) {
  int status = kOk;
  bool clean = true;
  bool first = true;
  // A template is data, written byte for byte; only on a terminal is it
  // shown escaped, for a person to read.
  const bool forPeople = ::isatty(STDOUT_FILENO) != 0;
  Scope marked = Scope::User;
  std::vector<std::string> done;
  nlohmann::ordered_json json = nlohmann::ordered_json::array();
  auto wanted = [&](const std::string &name) {
    if (inv.words.empty())
      return true;
    for (const std::string &w : inv.words) {
      if (SameName(w, name))
        return true;
    }
    return false;
  };
  auto seen = [&](const std::string &name) {
    for (const std::string &d : done) {
      if (SameName(d, name))
        return true;
    }
    done.push_back(name);
    return false;
  };
  for (Scope scope : ScopesOf(inv.scope)) {
    std::vector<std::string> names;
    if (inv.drivers) {
      if (!FileOrNothing(FilesInEffect()[scope == Scope::System ? 3 : 2].path) ||
          !ReadNames(scope, nullptr, kDriversFile, names)) {
        status = FailWithInstallerErrors(std::string("the ") + NameOf(scope) +
                                         " drivers cannot be read");
        continue;
      }
    } else {
      std::vector<DataSource> sources;
      if (!DataSourcesOf(scope, sources)) {
        status = FailWithInstallerErrors(std::string("the ") + NameOf(scope) +
                                         " data sources cannot be read");
        continue;
      }
      for (const DataSource &d : sources)
        names.push_back(d.name);
    }
    for (std::size_t i = 0; i < names.size(); ++i) {
      const std::string &name = names[i];
      if ((inv.drivers && (SameName(name, "ODBC Drivers") || SameName(name, "ODBC"))) ||
          !wanted(name) || seen(name)) {
        continue;
      }
      Pairs stored;
      if (!ReadSection(scope, name, inv.drivers ? kDriversFile : kDataSourcesFile, stored)) {
        status = FailWithInstallerErrors("[" + name + "] cannot be read");
        continue;
      }
      Pairs pairs;
      if (!inv.drivers) {
        // The Driver key first, as stored: the driver that ODBC programs
        // load for the data source, whatever its listing line says.
        for (const auto &pair : stored) {
          if (SameName(pair.first, "Driver"))
            pairs.push_back(pair);
        }
        for (const auto &pair : stored) {
          if (!SameName(pair.first, "Driver"))
            pairs.push_back(pair);
        }
      } else {
        pairs = stored;
      }
      if (inv.json) {
        nlohmann::ordered_json keys = nlohmann::ordered_json::object();
        for (const auto &[key, value] : pairs)
          keys[key] = value;
        json.push_back({{"name", name},
                        {"kind", inv.drivers ? "driver" : "data source"},
                        {"scope", NameOf(scope)},
                        {"keys", std::move(keys)}});
        continue;
      }
      if (scope != marked) {
        // So that import puts the section back into the same configuration.
        std::printf("%s%s\n", first ? "" : "\n",
                    scope == Scope::System ? kSystemMarker : kUserMarker);
        marked = scope;
        first = true;
      }
      clean = PrintSection(name, pairs, first, forPeople) && clean;
      first = false;
    }
  }
  SQLSetConfigMode(ODBC_BOTH_DSN);
  if (inv.json)
    PrintJson(json);
  for (const std::string &w : inv.words) {
    bool found = false;
    for (const std::string &d : done)
      found = found || SameName(d, w);
    if (!found) {
      Complain("no " + std::string(inv.drivers ? "driver" : "data source") + " named '" + w + "'");
      status = kFailed;
    }
  }
  if (!clean)
    Complain("note: some names or values hold control characters or bytes that are not UTF-8: "
             "shown escaped (\\xNN) on this terminal; redirected to a file or a pipe, the "
             "template holds them as stored");
  return status;
}

} // namespace

const Command kImportCommand = {
    "import",
    "import [--user | --system] [--drivers] [--replace | --absent] [--check] [--diff] "
    "[--json] [--quiet] FILE|-",
    "add, update or remove data sources (or drivers) from a template",
    "Reads a template, as unixODBC's 'odbcinst -i -s -f' (or with --drivers\n"
    "'-i -d -f') takes it: [NAME] sections of KEY = VALUE lines, each data\n"
    "source's driver in its Driver key. Each section is added, or updated key\n"
    "by key (keys that the template does not name are kept), in your\n"
    "configuration, in the one that a '# scope: system' or '# scope: user'\n"
    "line before it names, or in the one --user or --system names. Prints one\n"
    "line per section: NAME: added, changed or unchanged. A second run of the\n"
    "same template changes no byte of any file. FILE - reads standard input.\n"
    "\n"
    "The template goes in whole or not at all: every section is checked\n"
    "first, as add checks the same request, and then all are written in one\n"
    "batch, each file replaced once. On any error nothing is written, and the\n"
    "message names the section: a key given twice, a name given to two\n"
    "sections, a name that the file cannot keep ([, ], =, a control\n"
    "character, # or ; first); for \"Halvern Generic ODBC\" its keys and their\n"
    "lengths. A NUL byte anywhere imports nothing.\n"
    "\n"
    "[ODBC Data Sources] (with --drivers [ODBC Drivers]) holds listing lines:\n"
    "a line for a section of the template or one that exists is written, any\n"
    "other is a warning. [ODBC] holds the driver manager's settings (Trace,\n"
    "TraceFile, Pooling, ...) and is written as that section, never with a\n"
    "Driver or Setup key. [Default] is the default data source. A name\n"
    "outside the ODBC rules for data source names, a data source without a\n"
    "Driver key, a driver that is neither registered nor a library and a\n"
    "library that cannot load are written with a warning.\n"
    "A password stored in your own file that others may read closes it to\n"
    "you (0600).\n"
    "\n"
    "With --replace each section ends with exactly the template's keys: the\n"
    "keys it does not give are removed. With --absent the sections that the\n"
    "template names are removed, with their listing lines (NAME: removed, or\n"
    "absent when there was none); their keys are not read. With --check\n"
    "nothing is written: the lines say what would be done. --diff adds the\n"
    "keys that change, old -> new, passwords masked. With --json the result\n"
    "is one JSON document (see odbcadm(1)).\n",
    kOptScope | kOptDrivers | kOptImport | kOptWrites | kOptJson,
    RunImport,
};

const Command kExportCommand = {
    "export",
    "export [NAME ...] [--user | --system] [--drivers] [--json]",
    "print data sources (or drivers) as a template",
    "Prints the data sources NAME (all of them without NAME), or with\n"
    "--drivers the drivers, in the template format that 'import' and\n"
    "unixODBC's odbcinst -i -f read, every name and value byte for byte as\n"
    "stored; a data source's Driver key is the one stored, the driver that\n"
    "ODBC programs load. The system's sections follow a '# scope: system'\n"
    "line, which import honours and odbcinst reads as a comment. Where a name\n"
    "is in both configurations, your own is printed. On a terminal, control\n"
    "characters are shown escaped (\\xNN). With --json: an array of objects\n"
    "{\"name\", \"kind\", \"scope\", \"keys\": {KEY: VALUE}}, in the same order.\n",
    kOptScope | kOptDrivers | kOptJson,
    RunExport,
};

} // namespace odbcadm
