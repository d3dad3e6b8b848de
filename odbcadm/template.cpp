// odbcadm import and export: the template files that unixODBC's odbcinst
// takes with -i -s -f (data sources) and -i -d -f (drivers): sections of
// KEY = VALUE lines, a data source's driver in its "Driver" key.
//
// import adds or updates each section and writes only the keys whose values
// differ, so that a second run of the same file changes no byte of any file
// and says "unchanged": what a configuration management tool needs to tell
// changed from unchanged.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "odbcadm.h"
#include "text.h"

namespace odbcadm {

namespace {

const std::string *ValueOf(const Pairs &pairs, std::string_view key) {
  for (const auto &[k, v] : pairs) {
    if (SameName(k, key))
      return &v;
  }
  return nullptr;
}

// Everything of one section and its listing, to tell what a run changed;
// the section's pairs as read also go to *read when asked for.
std::vector<std::string> StateOf(Scope scope, const std::string &name, const char *file,
                                 const char *listing, Pairs *read = nullptr) {
  std::vector<std::string> state;
  Pairs pairs;
  if (ReadSection(scope, name, file, pairs)) {
    for (const auto &[k, v] : pairs)
      state.push_back(k + "=" + v);
  }
  if (read != nullptr)
    *read = std::move(pairs);
  std::string listed;
  if (ReadValue(scope, listing, name, file, listed) == Lookup::Found)
    state.push_back("listed as " + listed);
  return state;
}

// Names that are sections of the files themselves, or the driver manager's
// fallback, never a data source or a driver of a template.
bool IsReservedName(const std::string &name) {
  for (const char *reserved : {"ODBC", kDataSources, "ODBC Drivers", "Default"}) {
    if (SameName(name, reserved))
      return true;
  }
  return false;
}

// The checks that add makes, made on a template's section before anything
// is written: the name, the keys given once, and for the kit's own driver the
// keys and bounds of its attribute table (keys renamed to the long form).
// False with the reason printed.
bool CheckSection(const Invocation &inv, TemplateSection &s, const std::string *driver) {
  const std::string where = "[" + s.name + "] (line " + std::to_string(s.line) + ")";
  if (IsReservedName(s.name)) {
    Complain(where + ": '" + s.name + "' is a reserved name, no " +
             (inv.drivers ? "driver" : "data source"));
    return false;
  }
  if (!inv.drivers && !SQLValidDSN(s.name.c_str())) {
    Complain(where + ": '" + s.name +
             "' is no valid data source name: 1 to 32 characters, none of []{}(),;?*=!@ nor a "
             "backslash, "
             "no control character, no '#' first and no space at either end");
    return false;
  }
  if (!inv.drivers && driver != nullptr && SameName(*driver, kOwnDriver)) {
    Pairs keys;
    for (const auto &pair : s.pairs) {
      if (!SameName(pair.first, "Driver"))
        keys.push_back(pair);
    }
    if (!CheckOwnKeys(keys))
      return false;
    for (std::size_t i = 0, k = 0; i < s.pairs.size(); ++i) {
      if (!SameName(s.pairs[i].first, "Driver"))
        s.pairs[i].first = keys[k++].first;
    }
  }
  for (std::size_t i = 0; i < s.pairs.size(); ++i) {
    for (std::size_t j = 0; j < i; ++j) {
      if (SameName(s.pairs[i].first, s.pairs[j].first)) {
        Complain(where + ": the key " + s.pairs[i].first + " is given twice, on lines " +
                 std::to_string(s.lines[j]) + " and " + std::to_string(s.lines[i]));
        return false;
      }
    }
  }
  return true;
}

// One section of the template into the configuration. Returns false with the
// reason printed; what says what happened.
bool ImportSection(const Invocation &inv, Scope scope, TemplateSection &s, std::string &what) {
  const char *file = inv.drivers ? kDriversFile : kDataSourcesFile;
  const char *listing = inv.drivers ? "ODBC Drivers" : kDataSources;
  const std::string *driver = inv.drivers ? nullptr : ValueOf(s.pairs, "Driver");
  if (!inv.drivers && (driver == nullptr || driver->empty())) {
    Complain("[" + s.name + "] (line " + std::to_string(s.line) +
             ") has no Driver key: a data source needs its driver");
    return false;
  }
  if (!CheckSection(inv, s, driver))
    return false;
  bool registered = driver != nullptr && FindRegistration(*driver, Scope::Both).has_value();
  Pairs current;
  std::vector<std::string> before = StateOf(scope, s.name, file, listing, &current);
  bool listsDrivers = false;
  if (inv.drivers) {
    std::vector<std::string> sections;
    ReadNames(scope, nullptr, kDriversFile, sections);
    for (const std::string &section : sections)
      listsDrivers = listsDrivers || SameName(section, listing);
  }

  SQLSetConfigMode(ModeOf(scope));
  pelmarinst_begin_writes();
  bool ok = true;
  if (registered) {
    // The listing line and the Driver key, as every other tool writes them.
    ok = SQLWriteDSNToIni(s.name.c_str(), driver->c_str()) != FALSE;
  }
  if (ok && inv.drivers && listsDrivers) {
    std::string listed;
    if (ReadValue(scope, listing, s.name, file, listed) == Lookup::Missing) {
      SQLSetConfigMode(ModeOf(scope));
      ok = SQLWritePrivateProfileString(listing, s.name.c_str(), "Installed", file) != FALSE;
    }
  }
  bool password = false;
  for (const auto &[key, value] : s.pairs) {
    if (!ok)
      break;
    if (registered && SameName(key, "Driver"))
      continue;
    const std::string *now = ValueOf(current, key);
    if (now != nullptr && *now == value)
      continue;
    SQLSetConfigMode(ModeOf(scope));
    ok = SQLWritePrivateProfileString(s.name.c_str(), key.c_str(), value.c_str(), file) != FALSE;
    password = password || (!inv.drivers && IsPasswordKey(key) && !value.empty());
  }
  if (!ok) {
    PrintInstallerErrors();
    pelmarinst_abort_writes();
    return false;
  }
  if (!pelmarinst_commit_writes()) {
    PrintInstallerErrors();
    return false;
  }
  std::vector<std::string> after = StateOf(scope, s.name, file, listing);
  what = before.empty() ? "added" : before == after ? "unchanged" : "changed";
  if (password)
    GuardPassword(scope);
  return true;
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

int RunImport(const Invocation &inv) {
  if (inv.words.size() != 1)
    return UsageError("import needs one template file, or - for standard input", "import");
  const std::string &source = inv.words[0];
  const std::string shownSource = source == "-" ? std::string("standard input") : source;
  std::string text;
  std::string why;
  int fd = source == "-" ? STDIN_FILENO : ::open(source.c_str(), O_RDONLY | O_CLOEXEC);
  bool read = fd >= 0 ? ReadAll(fd, text, why) : (why = std::strerror(errno), false);
  if (fd >= 0 && fd != STDIN_FILENO)
    ::close(fd);
  if (!read) {
    Complain("cannot read " + shownSource + ": " + why);
    return kFailed;
  }
  std::vector<TemplateSection> sections;
  std::string error;
  if (!ParseTemplate(text, sections, error)) {
    Complain(shownSource + ":" + error + "; nothing was imported");
    return kFailed;
  }
  int status = kOk;
  for (std::size_t i = 0; i < sections.size(); ++i) {
    TemplateSection &s = sections[i];
    // A section named twice would be written twice, the later one winning
    // on every run: neither is taken.
    std::string what;
    bool ok = true;
    for (std::size_t j = 0; ok && j < sections.size(); ++j) {
      if (j != i && SameName(sections[j].name, s.name)) {
        Complain("[" + s.name + "] is given twice, on lines " +
                 std::to_string(sections[std::min(i, j)].line) + " and " +
                 std::to_string(sections[std::max(i, j)].line));
        ok = false;
      }
    }
    // The command line's scope, else the template's marker, else the user's.
    Scope scope = inv.scope == Scope::System || inv.scope == Scope::User ? inv.scope
                  : s.scope == TemplateSection::Scope::System            ? Scope::System
                                                                         : Scope::User;
    if (!ok || !ImportSection(inv, scope, s, what)) {
      Complain("[" + s.name + "] was not imported");
      status = kFailed;
      continue;
    }
    std::printf("%s: %s\n", Printable(s.name).c_str(), what.c_str());
  }
  SQLSetConfigMode(ODBC_BOTH_DSN);
  return status;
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
    "import [--user | --system] [--drivers] FILE|-",
    "add or update data sources (or drivers) from a template",
    "Reads a template, as unixODBC's 'odbcinst -i -s -f' (or with --drivers\n"
    "'-i -d -f') takes it: [NAME] sections of KEY = VALUE lines, each data\n"
    "source's driver in its Driver key. Each section is added, or updated key\n"
    "by key (keys that the template does not name are kept), in your\n"
    "configuration, in the one that a '# scope: system' or '# scope: user'\n"
    "line before it names, or in the one --user or --system names. Prints one\n"
    "line per section: NAME: added, changed or unchanged. A second run of the\n"
    "same template changes no byte of any file. FILE - reads standard input.\n"
    "\n"
    "Each section is checked as add checks the same request, and one that\n"
    "fails is not imported: a key given twice, a name given to two sections,\n"
    "a reserved name (ODBC, ODBC Data Sources, ODBC Drivers, Default), a data\n"
    "source name that add refuses; for \"Halvern Generic ODBC\" its keys and\n"
    "their lengths. A NUL byte anywhere imports nothing. A password stored in\n"
    "your own file that others may read closes it to you (0600).\n",
    kOptScope | kOptDrivers,
    RunImport,
};

const Command kExportCommand = {
    "export",
    "export [NAME ...] [--user | --system] [--drivers]",
    "print data sources (or drivers) as a template",
    "Prints the data sources NAME (all of them without NAME), or with\n"
    "--drivers the drivers, in the template format that 'import' and\n"
    "unixODBC's odbcinst -i -f read, every name and value byte for byte as\n"
    "stored; a data source's Driver key is the one stored, the driver that\n"
    "ODBC programs load. The system's sections follow a '# scope: system'\n"
    "line, which import honours and odbcinst reads as a comment. Where a name\n"
    "is in both configurations, your own is printed. On a terminal, control\n"
    "characters are shown escaped (\\xNN).\n",
    kOptScope | kOptDrivers,
    RunExport,
};

} // namespace odbcadm
