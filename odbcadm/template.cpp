// odbcadm import and export: the template files that unixODBC's odbcinst
// takes with -i -s -f (data sources) and -i -d -f (drivers): sections of
// KEY = VALUE lines, a data source's driver in its "Driver" key.
//
// import adds or updates each section and writes only the keys whose values
// differ, so that a second run of the same file changes no byte of any file
// and says "unchanged": what a configuration management tool needs to tell
// changed from unchanged.
#include <cstdio>
#include <fstream>
#include <iostream>
#include <iterator>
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

// One section of the template into the configuration. Returns false with the
// reason printed; what says what happened.
bool ImportSection(const Invocation &inv, Scope scope, const TemplateSection &s,
                   std::string &what) {
  const char *file = inv.drivers ? kDriversFile : kDataSourcesFile;
  const char *listing = inv.drivers ? "ODBC Drivers" : kDataSources;
  const std::string *driver = inv.drivers ? nullptr : ValueOf(s.pairs, "Driver");
  if (!inv.drivers && (driver == nullptr || driver->empty())) {
    Complain("[" + s.name + "] (line " + std::to_string(s.line) +
             ") has no Driver key: a data source needs its driver");
    return false;
  }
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
  return true;
}

int RunImport(const Invocation &inv) {
  if (inv.words.size() != 1)
    return UsageError("import needs one template file, or - for standard input", "import");
  const std::string &source = inv.words[0];
  std::vector<TemplateSection> sections;
  bool parsed = false;
  std::string error;
  std::string text;
  if (source == "-") {
    text.assign(std::istreambuf_iterator<char>(std::cin), {});
  } else {
    std::ifstream in(source, std::ios::binary);
    if (in)
      text.assign(std::istreambuf_iterator<char>(in), {});
    if (!in.is_open() || in.bad()) {
      Complain("cannot read " + source);
      return kFailed;
    }
  }
  parsed = ParseTemplate(text, sections, error);
  if (!parsed) {
    Complain((source == "-" ? std::string("standard input") : source) + ":" + error);
    return kFailed;
  }
  Scope scope = inv.scope == Scope::System ? Scope::System : Scope::User;
  int status = kOk;
  for (const TemplateSection &s : sections) {
    std::string what;
    if (!ImportSection(inv, scope, s, what)) {
      Complain("[" + s.name + "] was not imported");
      status = kFailed;
      continue;
    }
    std::printf("%s: %s\n", Printable(s.name).c_str(), what.c_str());
  }
  SQLSetConfigMode(ODBC_BOTH_DSN);
  return status;
}

// Prints one section; false when something in it had to be escaped.
bool PrintSection(const std::string &name, const Pairs &pairs, bool first) {
  bool any = false;
  bool escaped = false;
  std::string text = first ? "" : "\n";
  text += "[" + ExactOrEscaped(name, escaped) + "]\n";
  any = any || escaped;
  for (const auto &[key, value] : pairs) {
    text += ExactOrEscaped(key, escaped);
    any = any || escaped;
    text += "=" + ExactOrEscaped(value, escaped) + "\n";
    any = any || escaped;
  }
  std::fputs(text.c_str(), stdout);
  return !any;
}

int RunExport(const Invocation &inv) {
  int status = kOk;
  bool clean = true;
  bool first = true;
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
    std::vector<std::string> drivers;
    if (inv.drivers) {
      if (!ReadNames(scope, nullptr, kDriversFile, names)) {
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
      for (const DataSource &d : sources) {
        names.push_back(d.name);
        drivers.push_back(d.driver);
      }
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
        // The driver by its name, as the listing gives it, so that the
        // template imports under any driver manager.
        pairs.emplace_back("Driver", drivers[i]);
        for (const auto &pair : stored) {
          if (!SameName(pair.first, "Driver"))
            pairs.push_back(pair);
        }
      } else {
        pairs = stored;
      }
      clean = PrintSection(name, pairs, first) && clean;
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
  if (!clean) {
    Complain("some names or values hold control characters or bytes that are not UTF-8; they "
             "are shown escaped, and the output is no template to import");
    status = kFailed;
  }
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
    "configuration or with --system in the system's. Prints one line per\n"
    "section: NAME: added, changed or unchanged. A second run of the same\n"
    "template changes no byte of any file. FILE - reads standard input.\n",
    kOptScope | kOptDrivers,
    RunImport,
};

const Command kExportCommand = {
    "export",
    "export [NAME ...] [--user | --system] [--drivers]",
    "print data sources (or drivers) as a template",
    "Prints the data sources NAME (all of them without NAME), or with\n"
    "--drivers the drivers, in the template format that 'import' and\n"
    "unixODBC's odbcinst -i -f read; a data source's Driver key is the name of\n"
    "its driver. Where a name is in both configurations, your own is printed.\n",
    kOptScope | kOptDrivers,
    RunExport,
};

} // namespace odbcadm
