// odbcadm check: why a data source will not open, found before a program
// tries. The files in effect are read as unixODBC reads them (check_files),
// each driver's libraries looked at and loaded in a child process
// (check_library), each data source held against the drivers and its
// listing (check_sources), and with --connect each one opened through the
// machine's driver manager (check_connect). Every finding names its file and
// line, what it means for a program, and the fix.
#pragma once

#include <optional>
#include <functional>
#include <string>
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

struct Finding {
  bool error = false;
  const char *subject = "file"; // "data source", "driver" or "file"
  std::optional<std::string> name;
  std::optional<std::string> file;
  int line = 0; // 0: none
  std::string code;
  std::string message; // what is wrong, and what it means for a program
  std::string fix;     // one sentence
};

using Findings = std::vector<Finding>;

// One key = value line of a section, as unixODBC reads it.
struct Entry {
  std::string key;
  std::string value;
  int line = 0;
};

// A section as programs read it: the first of its name in the file, its
// keys the first entry of each.
struct Section {
  std::string name;
  int line = 0;
  std::vector<Entry> entries;
  const Entry *Find(const std::string &key) const;
};

// One of the four files in effect, read.
struct File {
  const char *role = ""; // "user_data_sources", ...
  const char *what = ""; // "user data sources", ...
  std::string path;      // empty when there is none (no home folder)
  std::string source;    // where the choice came from
  bool exists = false;
  bool readable = false;
  bool ignored = false; // a line before the first section: no section counts
  std::vector<Section> sections;
  const Section *Find(const std::string &name) const;
};

// The four files in effect (user and system data sources, user and system
// drivers), each read and parsed, with what is wrong with each added to out.
// With askUnixOdbc, and unixODBC's odbcinst installed, a file it names that
// differs from ours is said too.
std::vector<File> ReadFiles(Findings &out, bool askUnixOdbc);

// Parses text as unixODBC reads a configuration file; findings for lines it
// reads differently, duplicate sections and keys, and a line before the
// first section (which leaves the file with none).
void ParseInto(const std::string &text, File &file, Findings &out);

// ---- Libraries ----

// What a library value of a registration ("Driver", "Setup") leads to, and
// what is wrong with it. entryPoints are the names of which at least one
// must be exported. The findings are about subject/name, from file:line.
struct LibraryUse {
  const char *subject = "driver";
  std::string name;
  std::string file;
  int line = 0;
  std::string key; // "Driver" or "Setup"
  std::vector<const char *> entryPoints;
};
// False when the library cannot be used (an error was added).
bool CheckLibrary(const std::string &value, const LibraryUse &use, Findings &out);

// ELF facts of one file, read from its headers without loading it.
struct ElfFacts {
  enum Status { kOk, kMissing, kNotFile, kUnreadable, kNotElf, kForeign, kNotShared };
  Status status = kOk;
  std::string what;                 // for kForeign: "a 32-bit x86 library", ...
  bool symbolsKnown = false;        // a dynamic symbol table was found
  std::vector<std::string> exports; // the defined dynamic symbols
};
ElfFacts ReadElf(const std::string &path);

// What a child process of RunInChild gave back. started is false when no
// child could be made (error says why); status is waitpid's.
struct ChildRun {
  bool started = false;
  bool timedOut = false;
  int status = 0;
  std::string answer;
  std::string error;
};
// Runs work in a forked child with its standard streams on /dev/null, and
// collects what it returns; a child still busy after seconds is killed.
ChildRun RunInChild(const std::function<std::string()> &work, int seconds);
// "signal N, NAME" for a status of a child that a signal ended.
std::string SignalOf(int status);

// Loads the library in a child process with RTLD_NOW; true when it loads,
// with path set to the file loaded, else why set to the loader's reason.
bool LoadInChild(const std::string &library, std::string &path, std::string &why);

// ---- Data sources and drivers ----

// Checks the drivers named (all when names is empty) and the data sources
// named (all of the scopes when empty). A name that is neither is an error.
// dataSources receives the data sources that were checked, for --connect.
void CheckConfiguration(const std::vector<File> &files, const std::vector<std::string> &names,
                        Scope scope, Findings &out, std::vector<std::string> &dataSources);

// ---- Connections ----

struct Connection {
  std::string name;
  bool ok = false;
  std::optional<std::string> sqlstate;
  std::string message;
};
// Opens each data source through unixODBC's libodbc.so.2 in a child process.
// False (with an error added) when the driver manager is not installed.
std::vector<Connection> Connect(const std::vector<std::string> &names, Findings &out);

} // namespace check

} // namespace odbcadm
