// A registration's (or a data source's) library, looked at as the loader will
// load it, without loading it: found where the driver manager finds it, an
// ELF shared object of this machine's class and architecture, every library
// it needs found as the loader finds them (check_loader), and its entry
// points in its symbol hash table (check_elf). No code of it runs.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <unordered_map>
#include <vector>

#include "check.h"
#include "odbcmodule/odbcmodule.h"

namespace odbcadm::check {

namespace {

// Wraps s in single quotes with no escaping, so a name that holds a quote is shown as it stands.
std::string Quoted(const std::string &s) {
  return "'" + s + "'";
}

// Copies where and what the finding is about from the use. An empty use.file leaves f.file at its
// default. The code given is a starting value that callers often overwrite.
Finding LibraryFinding(const LibraryUse &use, const char *code) {
  Finding f;
  f.severity = use.severity;
  f.subject = use.subject;
  f.name = use.name;
  if (!use.file.empty())
    f.file = use.file;
  f.line = use.line;
  f.code = code;
  return f;
}

// The folder on the way to path that this user may not pass, or empty.
std::string ClosedFolder(const std::string &path) {
  // Checks each folder on the way to path, then returns the first one that access() says the
  // calling user cannot search.
  std::string folder;
  // The search starts at index 1, so the root is never checked, and neither is the last part (the
  // file itself). For "/usr/lib/x/libfoo.so" the folders checked are "/usr", "/usr/lib" and
  // "/usr/lib/x".
  for (std::size_t slash = path.find('/', 1); slash != std::string::npos;
       slash = path.find('/', slash + 1)) {
    folder = path.substr(0, slash);
    if (::access(folder.c_str(), X_OK) != 0)
      return folder;
  }
  return {};
}

// How to let this user read path: the folder to open, or the file.
std::string ChmodFix(const std::string &path) {
  // A closed folder is reported before the file's own mode, because a readable file behind it
  // still cannot be opened.
  std::string folder = ClosedFolder(path);
  if (!folder.empty())
    return "Let every user pass the folder " + folder + ": chmod a+x " + folder + ".";
  return "Let every user read it: chmod a+r " + path + " (a library need not be closed).";
}

// Gives the permission bits as four octal digits, such as "0640", or an empty string when stat
// fails, so callers can leave the mode out.
std::string Mode(const std::string &path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0)
    return {};
  char mode[8];
  std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(st.st_mode & 07777));
  return mode;
}

// What apt says of package names: the first that it can install, and
// whether that one is installed already. Without apt, the first name.
std::pair<std::string, bool> AptChoice(const std::vector<std::string> &names) {
  // With no names, or without apt-cache, there is nothing to ask: the first name is returned as
  // not installed.
  if (names.empty() || ::access("/usr/bin/apt-cache", X_OK) != 0)
    return {names.empty() ? std::string() : names[0], false};
  // LC_ALL=C keeps the "Installed:" and "Candidate:" labels in English so that they parse. Each
  // name is put in single quotes without escaping.
  std::string command = "LC_ALL=C apt-cache policy";
  for (const std::string &n : names)
    command += " '" + n + "'";
  command += " 2>/dev/null </dev/null";
  std::fflush(nullptr);
  FILE *pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr)
    return {names[0], false};
  std::string current;
  std::string installed;
  std::vector<std::pair<std::string, bool>> known;
  char line[1024];
  while (std::fgets(line, sizeof line, pipe) != nullptr) {
    std::string text(Trim(std::string_view(line).substr(0, std::strcspn(line, "\n"))));
    // The raw line is checked for indentation before trimming: an unindented line ending in ':'
    // starts a package, so "libfoo1:" sets current to "libfoo1".
    if (line[0] != ' ' && !text.empty() && text.back() == ':') {
      current = text.substr(0, text.size() - 1);
    } else if (text.rfind("Installed: ", 0) == 0) {
      // Drops the 11 characters of "Installed: ". The next Candidate line reads this value, so it
      // relies on apt-cache printing Installed before Candidate.
      installed = text.substr(11);
    } else if (text.rfind("Candidate: ", 0) == 0 && !current.empty()) {
      // A package with neither a candidate nor an installed version is left out, because apt can
      // do nothing with it.
      if (text.substr(11) != "(none)" || installed != "(none)")
        known.emplace_back(current, installed != "(none)");
    }
  }
  ::pclose(pipe);
  // The caller's order of names decides, not apt's output: for {"libfoo1", "libfoo1t64"}, where
  // apt knows only the second, "libfoo1t64" is returned.
  for (const std::string &n : names) {
    for (const auto &[name, isInstalled] : known) {
      if (name == n)
        return {name, isInstalled};
    }
  }
  return {names[0], false};
}

// Keeps each soname's advice in a map that lasts for the whole run, so apt-cache runs once per
// soname however many libraries need it.
std::string MissingFix(const std::string &soname) {
  static std::unordered_map<std::string, std::string> said;
  if (auto it = said.find(soname); it != said.end())
    return it->second;
  std::string fix = [&soname] {
    std::string package = PackageOf(soname);
    auto [choice, installed] = AptChoice({package, package + "t64"});
    // If the package is installed, the file is somewhere the loader does not look, so the advice
    // is to reinstall it or add its folder rather than install it.
    if (installed)
      return "The package " + choice + " is installed, yet the loader does not find " + soname +
             " where it looks: reinstall it (apt install --reinstall " + choice +
             ") and run ldconfig, or add the library's folder to /etc/ld.so.conf.d and run "
             "ldconfig.";
    return "Install the package that provides " + soname + " (on Debian " + choice +
           ": apt install " + choice +
           "), or, when it is installed in a folder of its own, add that folder to "
           "/etc/ld.so.conf.d and run ldconfig.";
  }();
  said.emplace(soname, fix);
  return fix;
}

} // namespace

// Maps a soname to a Debian package name: first the fixed table, then the libicu rule, then the
// general naming rule.
std::string PackageOf(const std::string &soname) {
  static const std::pair<const char *, const char *> kKnown[] = {
      {"libc.so.6", "libc6"},
      {"libm.so.6", "libc6"},
      {"libdl.so.2", "libc6"},
      {"libpthread.so.0", "libc6"},
      {"librt.so.1", "libc6"},
      {"libresolv.so.2", "libc6"},
      {"libz.so.1", "zlib1g"},
      {"libcrypto.so.3", "libssl3"},
      {"libcrypto.so.1.1", "libssl1.1"},
      {"libxml2.so.2", "libxml2"},
      {"libnsl.so.1", "libnsl1"},
      {"libodbc.so.1", "libodbc1"},
  };
  for (const auto &[name, package] : kKnown) {
    if (soname == name)
      return package;
  }
  // The ICU libraries share one package named by the major version: "libicuuc.so.72" gives
  // "libicu72", and so does "libicuuc.so.72.1".
  if (soname.rfind("libicu", 0) == 0) {
    std::size_t so = soname.find(".so.");
    if (so != std::string::npos)
      return "libicu" + soname.substr(so + 4, soname.find('.', so + 4) - so - 4);
  }
  // Debian's policy: the package is the soname's name with its version, a
  // hyphen between them when the name ends in a digit, '_' written '-'.
  std::size_t so = soname.find(".so");
  std::string base = soname.substr(0, so);
  // The version is whatever follows ".so.": "libfoo.so.2" gives "2". For "libfoo.so", so + 3
  // equals the length, so the version is empty.
  std::string version =
      so == std::string::npos || so + 3 >= soname.size() ? "" : soname.substr(so + 4);
  // Lowercases the name and writes '_' as '-'.
  for (char &c : base) {
    if (c == '_')
      c = '-';
    else if (c >= 'A' && c <= 'Z')
      c = static_cast<char>(c - 'A' + 'a');
  }
  // With no version there is no runtime package to name, so the development package is given:
  // "libfoo.so" gives "libfoo-dev".
  if (version.empty())
    return base + "-dev";
  // "libpq.so.5" gives "libpq5", while "libfoo2.so.1" gives "libfoo2-1", since a digit at the end
  // needs the hyphen.
  bool digit = !base.empty() && base.back() >= '0' && base.back() <= '9';
  return base + (digit ? "-" : "") + version;
}

// Returns true only when the library passes every check; each problem found becomes a Finding
// pushed onto out. The checks run in order: a relative path, then the file's own ELF status, then
// its missing dependencies, then its entry points. The first three stop at their first failure.
// The plan comes from PlanLoad, which computes it once per value and keeps it, so the reference
// stays valid for this call.
bool CheckLibrary(const std::string &value, const LibraryUse &use, Findings &out) {
  const LoadPlan &plan = PlanLoad(value);
  const std::string whose =
      std::string(use.subject) + " " + Quoted(use.name) + ": its " + use.key + " library";
  const std::string missingCode = use.setup ? "setup-library-missing" : "driver-library-missing";
  const std::string shown = plan.path.empty() ? value : plan.path;
  // Every path through Plan sets elf, including the one where nothing is found, so dereferencing
  // it here is always possible.
  const ElfFile &elf = *plan.elf;
  // Starts with "library-not-loadable". The kNotFile, kNotElf and kNotShared cases keep that code,
  // while the other cases replace it.
  Finding f = LibraryFinding(use, "library-not-loadable");
  if (value[0] != '/' && value.find('/') != std::string::npos) {
    // libltdl hands a path with a slash to dlopen as it is: relative to the
    // working folder of whichever program connects.
    std::string rooted = value.substr(value.find_first_not_of("./"));
    struct stat st {};
    bool there = ::stat(("/" + rooted).c_str(), &st) == 0;
    f.code = "library-relative-path";
    f.message = whose + " " + value +
                " is a path relative to the working folder: the loader opens it from the "
                "folder each program was started in, so " +
                use.consequence + " unless a program happens to start where it leads";
    f.fix = there ? "Give the full path: " + use.key + "=/" + rooted + "."
                  : "Give the library's full path, starting with '/'.";
    out.push_back(std::move(f));
    return false;
  }
  switch (elf.status) {
  case ElfFile::kOk: break;
  case ElfFile::kMissing:
    f.code = missingCode;
    // A value with a slash names one file. A bare name was looked for in the module folder and
    // then by the loader's search.
    if (value.find('/') != std::string::npos) {
      f.message = whose + " " + value + " does not exist: " + use.consequence;
      f.fix =
          "Install the driver's package, or correct the " + use.key + " key to the library's path.";
    } else {
      f.message = whose + " " + value + " is found neither in " + hvl::OdbcModuleDir() +
                  " nor by the loader's search: " + use.consequence;
      f.fix =
          "Install the driver's package, or give the " + use.key + " key the library's full path.";
    }
    out.push_back(std::move(f));
    return false;
  case ElfFile::kUnreadable:
    f.code = "library-unreadable";
    f.message = whose + " " + shown + " cannot be read by this user (" + std::strerror(elf.error) +
                (Mode(shown).empty() ? "" : ", mode " + Mode(shown)) + "): " + use.consequence +
                " when run by this user";
    f.fix = ChmodFix(shown);
    out.push_back(std::move(f));
    return false;
  case ElfFile::kNotFile:
    f.message = whose + " " + shown + " is " + elf.what + ", not a library: " + use.consequence;
    f.fix = "Point the " + use.key + " key at the driver's shared library (a .so file).";
    out.push_back(std::move(f));
    return false;
  case ElfFile::kNotElf:
    f.message = whose + " " + shown + " is no ELF shared library: " + use.consequence;
    f.fix = "Point the " + use.key + " key at the driver's shared library (a .so file).";
    out.push_back(std::move(f));
    return false;
  case ElfFile::kCorrupt:
    f.code = "library-corrupt";
    f.message = whose + " " + shown + " is corrupt (" + elf.what + "): " + use.consequence;
    f.fix = "Reinstall the driver: the file was damaged or cut short (a failed copy or download).";
    out.push_back(std::move(f));
    return false;
  case ElfFile::kForeign:
    f.code = "library-wrong-architecture";
    f.message = whose + " " + shown + " is " + elf.what + ", and this system loads only " +
                NativeKind().substr(2) + "s: " + use.consequence + ", although the file is there";
    f.fix = "Install the driver built for this system (" + NativeKind().substr(2) +
            ") and point the " + use.key + " key at it.";
    out.push_back(std::move(f));
    return false;
  case ElfFile::kNotShared:
    f.message =
        whose + " " + shown + " is " + elf.what + ", not a shared library: " + use.consequence;
    f.fix = "Point the " + use.key + " key at the driver's shared library (a .so file).";
    out.push_back(std::move(f));
    return false;
  }

  // At most four dependency findings are written, but any missing dependency makes the result
  // false: six missing give four findings and false.
  constexpr std::size_t kMostSaid = 4;
  for (std::size_t i = 0; i < plan.missing.size() && i < kMostSaid; ++i) {
    const Unresolved &u = plan.missing[i];
    Finding d = LibraryFinding(use, "library-dependency-missing");
    // The needing library is named only when a dependency, not the library itself, needed the
    // missing name.
    std::string by = u.neededBy == plan.path ? std::string() : " (through " + u.neededBy + ")";
    switch (u.why) {
    case ElfFile::kForeign:
      d.code = "dependency-wrong-architecture";
      d.message = whose + " " + plan.path + " needs " + u.name + by +
                  ", and the loader finds only " + u.tried + ", which is " + u.what + ": " +
                  use.consequence;
      d.fix = "Install the " + NativeKind().substr(2) + " of " + u.name + " (on Debian " +
              PackageOf(u.name) + " for this architecture).";
      break;
    case ElfFile::kUnreadable:
      d.code = "dependency-unreadable";
      d.message = whose + " " + plan.path + " needs " + u.name + by + ", which is at " + u.tried +
                  " but cannot be read by this user (" + std::strerror(u.error) +
                  "): " + use.consequence + " when run by this user";
      d.fix = ChmodFix(u.tried);
      break;
    // The search stopped at one of these files instead of going on. Only kCorrupt has its detail
    // shown in parentheses, and an empty what is reported as "no ELF library".
    case ElfFile::kNotElf:
    case ElfFile::kCorrupt:
    case ElfFile::kNotShared:
    case ElfFile::kNotFile:
      d.code = "dependency-corrupt";
      d.message = whose + " " + plan.path + " needs " + u.name + by + ", and the loader stops at " +
                  u.tried + ", which is " +
                  (u.why == ElfFile::kCorrupt ? "corrupt (" + u.what + ")"
                   : u.what.empty()           ? std::string("no ELF library")
                                              : u.what) +
                  ": " + use.consequence;
      d.fix = "Remove or replace " + u.tried + " (reinstall the package it belongs to).";
      break;
    // Covers any other reason, for example when no candidate file was recorded at all, so the name
    // is simply not found.
    default:
      d.message = whose + " " + plan.path + " needs " + u.name + by +
                  ", which is not found: " + use.consequence +
                  ", although the library itself is there";
      d.fix = MissingFix(u.name);
      break;
    }
    out.push_back(std::move(d));
  }
  if (!plan.missing.empty())
    return false;

  // If the symbol table could not be read, the entry points cannot be checked and the library is
  // accepted.
  if (!elf.symbolsKnown)
    return true;
  std::vector<const char *> wanted;
  if (use.setup)
    wanted.assign(std::begin(kSetupEntries), std::end(kSetupEntries));
  else
    wanted.assign(std::begin(kDriverEntries), std::end(kDriverEntries));
  // Exporting a single one of the wanted entry points is enough to pass.
  for (const char *name : wanted) {
    if (elf.Exports(name))
      return true;
  }
  // Joins the wanted names with ", " for the message.
  std::string names;
  for (const char *name : wanted)
    names += std::string(names.empty() ? "" : ", ") + name;
  Finding e = LibraryFinding(use, use.setup ? "setup-entry-missing" : "driver-entry-missing");
  e.message = whose + " " + plan.path + " exports none of " + names +
              (use.setup ? ": it is no setup library, and adding or configuring a data source "
                           "through it fails"
                         : ": it is no ODBC driver, and programs cannot connect through it");
  e.fix = "Point the " + use.key + " key at the driver's own " +
          (use.setup ? "setup library" : "library") + ", not at another library.";
  out.push_back(std::move(e));
  return false;
}

} // namespace odbcadm::check
