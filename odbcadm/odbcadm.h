// The core that every command of odbcadm shares: the parsed command line, the
// command table's row, the one printer of text that comes from files, and the
// reads of the configuration through the installer library.
//
// A command lives in a file of its own: its handler and its row (name,
// synopsis, help, the options it takes). The table in odbcadm.cpp lists the
// rows; one option parser (getopt_long) reads every command line; the exit
// status is kOk, kFailed or kUsage for every command.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "pelmarinst.h"
#include "text.h"

namespace hvl {
struct AttrEntry;
}

namespace odbcadm {

// Exit statuses: done, a failed request, and a mistake in the command line.
enum Exit : int { kOk = 0, kFailed = 1, kUsage = 2 };

enum class Scope { Unset, User, System, Both };

// The options a command takes, as bits of Command::options.
enum Option : unsigned {
  kOptScope = 1u << 0,         // --user, --system
  kOptWindow = 1u << 1,        // --no-window
  kOptDriver = 1u << 2,        // --driver NAME
  kOptYes = 1u << 3,           // --yes
  kOptVerbose = 1u << 4,       // -v, --verbose
  kOptJson = 1u << 5,          // --json
  kOptPasswordStdin = 1u << 6, // --password-stdin
  kOptDrivers = 1u << 7,       // --drivers
  kOptNoPrompt = 1u << 8,      // --no-prompt
  kOptWrites = 1u << 9,        // --quiet, --json, --diff: a command that writes
  kOptImport = 1u << 10,       // --check, --replace, --absent
  kOptRemove = 1u << 11,       // -f FILE, --if-exists
  kOptConnect = 1u << 12,      // --connect
};

// The parsed command line of one command: its options and the words that are
// not options, in order.
struct Invocation {
  Scope scope = Scope::Unset;
  bool window = true;
  bool yes = false;
  bool verbose = false;
  bool json = false;
  bool passwordStdin = false;
  bool drivers = false;
  bool prompt = true;
  bool connect = false;
  bool quiet = false;    // --quiet: no notes
  bool check = false;    // --check: write nothing, say what would be done
  bool diff = false;     // --diff: the keys that change, old and new
  bool replace = false;  // --replace: sections end with exactly the given keys
  bool absent = false;   // --absent: the sections named are removed
  bool ifExists = false; // --if-exists: a name already gone is no error
  std::string driver;    // --driver
  std::string file;      // -f FILE
  std::vector<std::string> words;
};

struct Command {
  const char *name;
  const char *synopsis;
  const char *summary;
  const char *details; // the help's body, before the options
  unsigned options;    // bits of Option
  int (*run)(const Invocation &);
};

// The rows of the commands, each defined beside its handler.
extern const Command kListCommand, kDriversCommand, kDriverCommand, kAddCommand, kConfigureCommand,
    kRemoveCommand, kConnectCommand, kShowCommand, kPathsCommand, kImportCommand, kExportCommand;

// Prints "odbcadm: message" on standard error, the message made printable.
void Complain(const std::string &message);

// A note about how a request was carried out ("written directly ..."), on
// standard error, unless --quiet silenced notes.
void Note(const std::string &message);
void SetQuiet(bool quiet);

// Every message that Complain printed in this run, in order, joined by
// newlines: the error of a JSON result.
std::string Complaints();

// Complain, then a hint at the command's help; returns kUsage.
int UsageError(const std::string &message, const char *command = nullptr);

// Prints every error that the installer library posted for its last call, one
// line each, and returns how many there were. Must come right after that
// call: every other installer call empties the queue.
int PrintInstallerErrors();

// PrintInstallerErrors, or whatFailed when the library posted none; puts the
// configuration mode back to both; returns kFailed.
int FailWithInstallerErrors(const std::string &whatFailed);

// The first installer error's code, 0 when none is queued. Reads the queue
// without emptying it.
DWORD FirstInstallerError();
// The first installer error's message, empty when none is queued; also
// without emptying the queue.
std::string FirstInstallerMessage();

// Splits a list of NUL-terminated strings ended by an empty string, reading
// no further than size bytes; a string cut off by the end is dropped.
std::vector<std::string> SplitList(const char *list, std::size_t size);
// The reverse: items, each ended by a NUL, the list by one more.
std::string NulList(const std::vector<std::string> &items);

// The installer library's configuration mode for a scope (both when unset),
// and the scope's name as the commands print it.
UWORD ModeOf(Scope scope);
const char *NameOf(Scope scope);
// " in the user configuration" for a scope the command line named (user or
// system), empty otherwise: the tail of a message about what was not found.
std::string InScope(Scope scope);

// The scopes to look in: the one named, else the user's and the system's.
std::vector<Scope> ScopesOf(Scope scope);

// Names match ignoring ASCII case only, as every ODBC program on the machine
// matches section and key names.
bool SameName(std::string_view a, std::string_view b);
// name with its ASCII capitals made small: one key for the names that
// SameName holds the same.
std::string FoldAscii(std::string name);

// A KEY=VALUE word split at its first '='; nullopt when it has none or the
// key is empty.
std::optional<std::pair<std::string, std::string>> SplitPair(const std::string &word);

// ---- Reads of the configuration, through the installer library ----

inline constexpr char kDataSources[] = "ODBC Data Sources";
inline constexpr char kDataSourcesFile[] = "odbc.ini";
inline constexpr char kDriversFile[] = "odbcinst.ini";

enum class Lookup { Found, Missing, Unreadable };

// One value of file in one configuration, whole; Missing when it is missing or
// empty. Unreadable when a file could not be read: the installer's errors are
// still queued for PrintInstallerErrors. Leaves the mode set to scope's.
Lookup ReadValue(Scope scope, const std::string &section, const std::string &key, const char *file,
                 std::string &value);

// The names of a section's keys in file of one configuration, or with a null
// section the names of its sections; every name, however many. False when a
// file could not be read, the installer's errors still queued.
bool ReadNames(Scope scope, const char *section, const char *file, std::vector<std::string> &names);

// The keys of one section, in file order, with their values.
using Pairs = std::vector<std::pair<std::string, std::string>>;
bool ReadSection(Scope scope, const std::string &section, const char *file, Pairs &pairs);

// Section names of odbc.ini that are no data source: the list itself and the
// driver manager's own settings.
bool IsReservedSection(const std::string &name);

// A data source as unixODBC's programs see it: a section of odbc.ini. driver
// is the driver they load, the section's "Driver" key, shown as the name of
// the registration it names or whose library it names (the key itself when
// there is none, empty when the section has no such key); key is that key as
// stored; listed is the value of its "ODBC Data Sources" line, empty when it
// has none.
struct DataSource {
  std::string name;
  std::string driver;
  std::string key;
  std::string listed;
  // Whether the listing line names another driver than the one loaded: the
  // only case in which it is worth showing.
  bool ListedApart() const { return !listed.empty() && !SameName(listed, driver); }
};

// The data sources of one configuration as every ODBC program sees them: the
// sections of odbc.ini but the reserved ones, in file order. A name only
// listed under "ODBC Data Sources" is none; a file that unixODBC skips whole
// (see LineBeforeFirstSection) holds none, which is said on standard error.
// False when the file could not be read, the reason queued as installer
// errors for PrintInstallerErrors.
bool DataSourcesOf(Scope scope, std::vector<DataSource> &out);

// The registered name of the driver that a data source's "Driver" key
// leads to: the registration it names (user drivers first), else one whose
// library is the same file, preferring the one listed; the key itself when
// none matches. The registrations are read once per run.
std::string DriverShown(const std::string &key, const std::string &listed);

// False, with an installer error queued that names path, when something is
// at path that no configuration file can be: a folder, a pipe or a socket.
// Nothing there, or a file, is true: a missing file reads as empty.
bool FileOrNothing(const std::string &path);

// Where a data source is: looked up in the scopes given, first found wins,
// by its listing or, for an unlisted one, by its section. Its driver is the
// one it is listed under, else its "Driver" key. Unset scope when it is
// nowhere; nullopt when a file could not be read (errors printed).
struct Found {
  Scope scope = Scope::Unset;
  std::string driver;
};
std::optional<Found> FindDataSource(const std::string &name, const std::vector<Scope> &scopes);

// A driver's registration: the configuration it is in (the user's first) and
// its keys. Leaves the mode at both.
struct Registration {
  Scope scope = Scope::Unset;
  Pairs keys;
  std::string Value(std::string_view key) const;
};
std::optional<Registration> FindRegistration(const std::string &driver, Scope scope);
// The driver's setup library as its registration names it; empty when the
// driver is not registered or names none.
std::string SetupOf(const std::string &driver);

// Everything odbc.ini of one configuration holds, to tell whether a request
// changed anything. False when it cannot be read.
bool Snapshot(Scope scope, std::vector<std::string> &out);

// The name under which the kit's own driver is registered.
inline constexpr char kOwnDriver[] = "Halvern Generic ODBC";

// The keys of a data source of the kit's own driver, checked against its setup
// library's attribute table: a short (connection string) or long keyword,
// renamed to the long one, its value UTF-8 within the entry's length bound.
// False with the reason printed (what names where the pairs came from).
bool CheckOwnKeys(Pairs &pairs);
// The same, the reason in why instead of printed.
bool CheckOwnKeys(Pairs &pairs, std::string &why);

// The entry of the kit's own driver's attribute table that key names, by its
// short (connection string) or long keyword, ASCII case ignored; null when
// it names none.
const hvl::AttrEntry *OwnKeyEntry(const std::string &key);

// The characters of UTF-8 text in characters; false when it is no UTF-8,
// with bad set to the offset of the first byte that is not.
bool CountUtf8(std::string_view text, std::size_t &characters, std::size_t &bad);

// The data sources that go with the driver registered in scope when its
// last installation is removed, as the installer library removes them
// (pelmarinst_driver_data_sources): the one rule that driver remove
// announces, drivers --json shows and the Ansible module removes by. nullopt,
// with the installer's errors queued, when they cannot be read.
std::optional<std::vector<std::string>> DriverDataSources(const std::string &driver, Scope scope);

// Whether a key holds a password: Password or PWD, ASCII case ignored.
bool IsPasswordKey(std::string_view key);

// Before a password is stored in scope's data sources file, so that the
// store's replacement file has the closed mode before any byte goes in: a
// user's own file that group or others may read is closed to its owner
// (0600), and a note says so (not with --quiet). A system file that others
// may read is left as it is, with a warning that every local user can read
// the password; so is a user's file that is a link to the system file,
// which the warning names. Prints to standard error; never fails the
// command.
void GuardPassword(Scope scope);

// ---- Output ----

// A JSON value printed on standard output, with every character that is not
// printable ASCII escaped (\uXXXX), so that nothing read from a file reaches
// the terminal raw. Bytes that are not UTF-8 come out as U+FFFD.
void PrintJson(const nlohmann::ordered_json &value);

// Applies a template (FILE, or - for standard input) as import does, with
// inv's options: every section checked first, then one batch of writes, or
// none on any error. The exit status.
int ApplyTemplate(const Invocation &inv, const std::string &source);

// ---- The result of a write ----

// One key that a write changed (or would change): its old and new value,
// nullopt where it is (or would be) absent.
struct KeyChange {
  std::string key;
  std::optional<std::string> before, after;
};

// What a write did to one section: "added", "changed", "unchanged",
// "removed" or "absent".
struct SectionResult {
  std::string name;
  bool driver = false; // a driver's section, else a data source's
  // Set for a file's own section of a template: "settings" ([ODBC]) or
  // "listing" ([ODBC Data Sources], [ODBC Drivers]).
  const char *kind = nullptr;
  Scope scope = Scope::User;
  std::string file;
  std::string result;
  std::vector<KeyChange> keys;
};

// The keys that differ between two states of a section, in the order of
// before, then those that only after has; names match as SameName says.
std::vector<KeyChange> KeysChanged(const Pairs &before, const Pairs &after);

// One section as it stands in one configuration: its keys in file order,
// its line in the file's listing ("ODBC Data Sources", "ODBC Drivers"), and
// whether it is there at all (a section, or a listing line).
struct SectionState {
  bool there = false;
  Pairs pairs;
  std::string listed;
};
// Reads a data source's (or with driver a driver's) section. False when the
// file cannot be read, the installer's errors still queued. Leaves the mode
// set to scope's.
bool ReadSectionState(Scope scope, const std::string &name, bool driver, SectionState &out);

// What a write did to a section, from its states before and after:
// "added", "changed", "unchanged", "removed" or "absent".
std::string ResultOf(const SectionState &before, const SectionState &after);

// The JSON result of a write; keys only with diff, passwords masked.
nlohmann::ordered_json WriteResultJson(const std::vector<SectionResult> &sections, bool check,
                                       bool diff);

// Prints a write's JSON result on standard output and notes that it was
// printed, so that a failure after it prints no second document.
void PrintWriteResult(const std::vector<SectionResult> &sections, bool check, bool diff);

// The changed keys as text, one "  KEY: OLD -> NEW" line each, passwords
// masked; for --diff without --json.
std::string DiffText(const std::vector<KeyChange> &keys);

// The section that a failed write names in its JSON error (empty: none).
void SetFailedSection(const std::string &name);

// After a write command failed with --json: prints its error document on
// standard output, unless a result was printed already.
void PrintWriteError();

// ---- The files in effect ----

struct FileInEffect {
  const char *what;   // "user data sources", ...
  const char *key;    // its name in JSON: "user_data_sources", ...
  std::string path;   // empty when the user has no home folder
  std::string source; // where the choice came from: "ODBCINI", "ODBCSYSINI", "HOME", ...
};

// The four files, as the installer library chooses them.
std::vector<FileInEffect> FilesInEffect();

// The data sources' file of a scope (user or system).
std::string DataSourcesFileOf(Scope scope);
// The drivers' file of a scope (user or system).
std::string DriversFileOf(Scope scope);

} // namespace odbcadm
