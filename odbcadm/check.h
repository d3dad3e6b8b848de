// odbcadm check: why a data source will not open, found before a program
// tries, without running anybody's code. The files in effect are read as
// unixODBC 2.3 reads them, both ways it reads a file (check_files); each
// library is looked at as the dynamic loader would load it, by reading its
// ELF file and those it needs, never by loading it (check_elf, check_loader,
// check_library); each data source is followed as the driver manager
// follows it to its driver and the keys its driver gets (check_sources),
// and the names and values that unixODBC reads otherwise than their author
// meant are named (check_names). Only --connect runs code: each data source
// is opened through the machine's driver manager in a child process
// (check_connect, check_child). Every finding names its file and line, what
// it means for a program, and the fix.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "odbcadm.h"

namespace odbcadm {

extern const Command kCheckCommand;

// After add, configure or driver install wrote name (a data source of scope,
// or with driver set a driver): the errors that a check of it finds, printed
// on standard error as warnings. Never changes the command's outcome.
void WarnAfterWrite(const std::string &name, Scope scope, bool driver);
// The same for the names that one import wrote, with one reading of the files.
void WarnAfterWrite(const std::vector<std::string> &names, Scope scope, bool driver);

namespace check {

// An error is what makes a program fail (or open something else than was
// meant); a warning what may; a note what every system of its kind ships
// and nobody needs to mend.
enum class Severity { Note, Warning, Error };

struct Finding {
  Severity severity = Severity::Error;
  const char *subject = "file"; // "data source", "driver" or "file"
  std::optional<std::string> name;
  std::optional<std::string> file;
  int line = 0; // 0: none
  std::string code;
  std::string message; // what is wrong, and what it means for a program
  std::string fix;     // one sentence
};

using Findings = std::vector<Finding>;

// ---- The files, as unixODBC reads them ----

// One key = value line of a section: the key and value trimmed of blanks,
// exactly as unixODBC hands them on.
struct Entry {
  std::string key;
  std::string value;
  int line = 0;
};

// A section: its name and every key line under it, in file order. Lookups
// take the first of a key, as unixODBC's do.
struct Section {
  std::string name;
  int line = 0;
  std::vector<Entry> entries;
  const Entry *Find(std::string_view key) const;
};

// The sections of one file as one of unixODBC's two readers sees them:
// iniOpen, which reads the first file of a lookup (a line's leading blanks
// are skipped, so an indented [name] or key counts), or iniAppend, which
// reads the second (only a '[' in the first column starts a section, and
// only a line that starts with a letter or digit is a key). Lookups find the
// first section of a name, ASCII case ignored.
struct Reading {
  std::vector<Section> sections;
  std::unordered_map<std::string, std::size_t> index; // folded name -> first
  const Section *Find(std::string_view name) const;
};

enum class Role { UserSources, SystemSources, UserDrivers, SystemDrivers, Stray };

// One configuration file, read both ways.
struct File {
  Role role = Role::Stray;
  const char *key = "";  // its role in JSON: "user_data_sources", ...
  const char *what = ""; // "user data sources", ...
  std::string path;      // empty when there is none (no home folder)
  std::string source;    // where the choice came from
  bool exists = false;
  bool readable = false;
  bool ignored = false; // a line before the first section: unixODBC reads no section
  int ignoredLine = 0;  // that line
  Reading first;        // as iniOpen reads it
  Reading appended;     // as iniAppend reads it
  // Lines that the two readers read differently: an indented [name] (a
  // section to iniOpen, nothing to iniAppend) and a key line that does not
  // start with a letter or digit (a key to iniOpen only).
  struct Divergence {
    int line = 0;
    bool header = false;
    std::string name;    // the section's or the key's
    std::string section; // for a key: its section as iniOpen reads it
  };
  std::vector<Divergence> divergences;
  bool Holds() const { return readable && !ignored; }
};

// The files a program reads, and what it reads them for.
struct Configuration {
  File userSources, systemSources, userDrivers, systemDrivers;
  // Whether unixODBC can open the user's data sources file for appending,
  // which it does before it reads the keys a driver gets: when it cannot,
  // drivers get the system file's keys only.
  bool userSourcesOpen = true;
  // Whether the system drivers file opens (exists, or can be made, and has
  // no line before its first section): when it does not, no driver is
  // found at all, the user's included.
  bool driversOpen = true;
  // Files that no program reads but that look meant to be read (an odbc.ini
  // without the dot, /etc while ODBCSYSINI points elsewhere), read the
  // first way.
  std::vector<File> strays;
  const File &Sources(Scope scope) const {
    return scope == Scope::System ? systemSources : userSources;
  }
};

// Reads the files in effect and the stray files. With askUnixOdbc, and
// unixODBC's odbcinst installed, a file that it names and that differs from
// ours is said too.
Configuration ReadConfiguration(Findings &out, bool askUnixOdbc);

// Reads text as both of unixODBC's readers read it into file, with findings
// for what no reader of the file expects (a line before the first section,
// lines it cuts, duplicates).
void ParseInto(std::string_view text, File &file, Findings &out);

// ---- ELF files, read as the loader reads them ----

// The names a check looks up in a library's dynamic symbol table.
inline constexpr const char *kDriverEntries[] = {"SQLDriverConnect", "SQLDriverConnectW",
                                                 "SQLConnect", "SQLConnectW"};
inline constexpr const char *kSetupEntries[] = {"ConfigDSN", "ConfigDSNW"};

// What one file is, read from its headers, dynamic section and hash table;
// every read bounded by the file's size and by fixed limits, only regular
// files opened (and without blocking).
struct ElfFile {
  enum Status {
    kOk,
    kMissing,    // nothing there
    kNotFile,    // a folder, a pipe, a device
    kUnreadable, // error says why
    kNotElf,     // no ELF magic
    kCorrupt,    // ELF, but what says what is wrong (its class, a header, ...)
    kForeign,    // another class, byte order or machine; what describes it
    kNotShared,  // a program or an object file; what says which
  };
  Status status = kOk;
  int error = 0;
  std::string what;
  std::vector<std::string> needed;  // DT_NEEDED, in order
  std::string rpath, runpath;       // as written ($ORIGIN not expanded)
  bool noDefaultLib = false;        // DF_1_NODEFLIB
  bool symbolsKnown = false;        // a hash table was found and read
  std::vector<std::string> exports; // of kDriverEntries and kSetupEntries, those defined
  bool Exports(std::string_view name) const;
};
ElfFile ReadElf(const std::string &path);

// "a 64-bit x86-64 library": this machine's kind, as the loader takes it.
std::string NativeKind();

// ---- The loader, simulated ----

// A library that the loader would not find or take.
struct Unresolved {
  std::string name;                        // as DT_NEEDED names it
  std::string neededBy;                    // the path of the library that needs it
  std::string tried;                       // a file of that name that was passed over, or empty
  ElfFile::Status why = ElfFile::kMissing; // why that file was passed over
  int error = 0;
  std::string what; // its kind, for kForeign
};

// What loading a library would do: the file it opens and every library that
// it needs, found as glibc's loader finds them (DT_RPATH of the library and
// of those that needed it unless DT_RUNPATH is set, LD_LIBRARY_PATH,
// DT_RUNPATH, /etc/ld.so.cache, the default folders; $ORIGIN, $LIB and
// $PLATFORM expanded; files of another class or machine passed over).
struct LoadPlan {
  std::string path; // the library's file; empty when not found
  std::shared_ptr<const ElfFile> elf;
  std::vector<std::string> loaded; // every file the loader would map, this one first
  std::vector<Unresolved> missing;
};

// The plan for a library value as the driver manager hands it to libltdl:
// an absolute path as it is, a bare name from the ODBC module folder, else
// from the loader's search. Each library is read once per run.
const LoadPlan &PlanLoad(const std::string &value);

// ---- Libraries of registrations and data sources ----

// What a library value of a registration ("Driver", "Setup") leads to, and
// what is wrong with it. The findings are about subject/name, from file:line.
struct LibraryUse {
  const char *subject = "driver";
  std::string name;
  std::string file;
  int line = 0;
  std::string key; // "Driver", "Driver64", "Setup" or "Setup64"
  bool setup = false;
  Severity severity = Severity::Error; // of what makes it unusable
  // What a program says when this library cannot be loaded.
  std::string consequence;
};
// False when the library cannot be used (a finding was added).
bool CheckLibrary(const std::string &value, const LibraryUse &use, Findings &out);

// The Debian package that most likely provides a library file name (its
// soname), by the names Debian gives library packages.
std::string PackageOf(const std::string &soname);

// ---- Names and values ----

// The names among candidates that differ from name by one edit (a letter
// added, removed, changed or two swapped), by letter case only, by blanks,
// quotes or braces around it, or by invisible characters; and those that
// begin with name's words ("PostgreSQL" for "PostgreSQL Unicode").
std::vector<std::string> NearNames(const std::string &name,
                                   const std::vector<std::string> &candidates);
// The first invisible character in text (no-break and zero-width spaces, a
// byte order mark, a soft hyphen), as "U+00A0 NO-BREAK SPACE", or empty.
std::string InvisibleIn(std::string_view text);
// Findings for what unixODBC reads into a section otherwise than its author
// likely meant: an invisible character in its name or in a key's name, a
// comment after a value, quotes or braces around one. subject names the
// section ("data source", "driver").
void CheckWording(const File &file, const Section &section, const char *subject, Findings &out);

// ---- Data sources and drivers ----

// Checks the drivers named (all when names is empty) and the data sources
// named (all of the scopes when empty). A name that is neither is an error.
// dataSources receives the data sources that were checked, for --connect.
void CheckConfiguration(const Configuration &config, const std::vector<std::string> &names,
                        Scope scope, Findings &out, std::vector<std::string> &dataSources);

// The library that connecting to a data source loads, as the driver manager
// finds it; empty when it finds none.
std::string LibraryOf(const Configuration &config, const std::string &dataSource);

// ---- Code run in a child ----

// What a child process of RunInChild gave back. started is false when no
// child could be made (error says why); status is waitpid's.
struct ChildRun {
  bool started = false;
  bool timedOut = false;
  bool answered = false; // the whole answer came back
  int status = 0;
  std::string answer;
  std::string error;
};
// Runs work in a forked child, in a process group of its own, with its
// standard streams on /dev/null and killed with odbcadm (PR_SET_PDEATHSIG, and
// SIGINT, SIGTERM and SIGHUP of odbcadm kill its group). The answer is
// framed, so a helper process that the child forked and that keeps the pipe
// open does not hold the parent: the run ends when the answer is whole or
// the child has ended. At the deadline the group is killed; after the run
// too, so no process of it outlives check.
ChildRun RunInChild(const std::function<std::string()> &work,
                    std::chrono::steady_clock::time_point deadline);
// "signal N, NAME" for a status of a child that a signal ended.
std::string SignalOf(int status);

// ---- Connections ----

struct Connection {
  std::string name;
  bool ok = false;
  bool tried = true;
  std::optional<std::string> sqlstate;
  std::string message;
};
// Opens each data source through unixODBC's libodbc.so.2 in a child process,
// all of them within one deadline. As root, first says which libraries to be
// run another user owns or may change. Adds an error when the driver manager
// cannot be loaded.
std::vector<Connection> Connect(const Configuration &config, const std::vector<std::string> &names,
                                Findings &out);

} // namespace check

} // namespace odbcadm
