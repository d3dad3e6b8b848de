// odbcadm check: the command, its output (text or JSON), and the warnings
// that add, configure and driver install print for what they just wrote.
// Nothing here runs a library's code; only --connect does (check_connect).
#include "check.h"

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace odbcadm {

namespace {

using check::Finding;
using check::Findings;

std::string Where(const Finding &f) {
  if (!f.file)
    return {};
  return *f.file + (f.line > 0 ? ":" + std::to_string(f.line) : std::string()) + ": ";
}

// An absent value becomes JSON null, so every finding and connection object always carries the
// key.
nlohmann::ordered_json OrNull(const std::optional<std::string> &value) {
  return value ? nlohmann::ordered_json(*value) : nlohmann::ordered_json(nullptr);
}

const char *SeverityName(check::Severity severity) {
  switch (severity) {
  case check::Severity::Error: return "error";
  case check::Severity::Warning: return "warning";
  case check::Severity::Note: return "note";
  }
  // Reached only for a value outside the three named severities, which is then reported as an
  // error.
  return "error";
}

// The order here fixes the order of files in both outputs: user sources, system sources, user
// drivers, system drivers. The pointers point into config and are valid only while it lives.
std::vector<const check::File *> FilesOf(const check::Configuration &config) {
  return {&config.userSources, &config.systemSources, &config.userDrivers, &config.systemDrivers};
}

struct Counts {
  int errors = 0, warnings = 0, notes = 0;
};

// Adds "s" unless n is exactly 1: Plural(1, "error") gives "1 error", and Plural(0, "warning")
// gives "0 warnings".
std::string Plural(int n, const char *word) {
  return std::to_string(n) + " " + word + (n == 1 ? "" : "s");
}

// connections is null when --connect was not given, and then no connect lines print. Paths,
// messages and fixes all pass through Printable, so bytes taken from the files print without
// control characters.
void PrintText(const check::Configuration &config, const Findings &findings,
               const std::vector<check::Connection> *connections, const Counts &counts) {
  std::printf("Files in effect:\n");
  for (const check::File *each : FilesOf(config)) {
    const check::File &file = *each;
    // The first condition that holds wins. An empty path reads "none" before existence is looked
    // at, and an empty state prints no ", " inside the parentheses.
    std::string state = file.path.empty() ? "none"
                        : !file.exists    ? "missing"
                        : !file.readable  ? "unreadable"
                        : file.ignored    ? "ignored whole by unixODBC"
                                          : "";
    // The role label and its colon are padded to 20 columns so the paths line up.
    std::printf("  %-20s %s (%s%s%s)\n", (std::string(file.what) + ":").c_str(),
                file.path.empty() ? "none" : Printable(file.path).c_str(), file.source.c_str(),
                state.empty() ? "" : ", ", state.c_str());
  }
  if (!findings.empty())
    std::printf("\n");
  for (const Finding &f : findings) {
    std::printf("%s: %s%s\n", SeverityName(f.severity), Printable(Where(f)).c_str(),
                Printable(f.message).c_str());
    std::printf("  fix: %s\n", Printable(f.fix).c_str());
  }
  if (connections != nullptr && !connections->empty()) {
    std::printf("\n");
    for (const check::Connection &c : *connections) {
      if (c.ok)
        std::printf("connect %s: ok\n", Printable(c.name).c_str());
      else if (!c.tried)
        std::printf("connect %s: not tried (see above)\n", Printable(c.name).c_str());
      else
        std::printf("connect %s: failed (see above)\n", Printable(c.name).c_str());
    }
  }
  // For errors=2, warnings=1, notes=0 this prints "2 errors, 1 warning", because notes are shown
  // only when there are some. The temporary from ", " + Plural lives until the end of the full
  // expression, so its c_str stays valid during printf.
  std::printf("\n%s, %s%s\n", Plural(counts.errors, "error").c_str(),
              Plural(counts.warnings, "warning").c_str(),
              counts.notes == 0 ? "" : (", " + Plural(counts.notes, "note")).c_str());
}

void PrintJsonResult(const check::Configuration &config, const Findings &findings,
                     const std::vector<check::Connection> &connections, const Counts &counts) {
  // ordered_json keeps insertion order, so keys come out in the order written here. "ok" agrees
  // with RunCheck's exit status.
  nlohmann::ordered_json json = nlohmann::ordered_json::object();
  json["ok"] = counts.errors == 0;
  json["errors"] = counts.errors;
  json["warnings"] = counts.warnings;
  json["notes"] = counts.notes;
  json["files"] = nlohmann::ordered_json::array();
  for (const check::File *each : FilesOf(config)) {
    const check::File &file = *each;
    // An empty path is written as null rather than "", matching "none" in the text output.
    json["files"].push_back({{"role", file.key},
                             {"path", file.path.empty() ? nlohmann::ordered_json(nullptr)
                                                        : nlohmann::ordered_json(file.path)},
                             {"source", file.source},
                             {"exists", file.exists},
                             {"readable", file.readable}});
  }
  json["findings"] = nlohmann::ordered_json::array();
  for (const Finding &f : findings) {
    json["findings"].push_back(
        {{"severity", SeverityName(f.severity)},
         {"subject", f.subject},
         {"name", OrNull(f.name)},
         {"file", OrNull(f.file)},
         {"line", f.line > 0 ? nlohmann::ordered_json(f.line) : nlohmann::ordered_json(nullptr)},
         {"code", f.code},
         {"message", f.message},
         {"fix", f.fix}});
  }
  // Always present, and an empty array when --connect was not given.
  json["connections"] = nlohmann::ordered_json::array();
  for (const check::Connection &c : connections) {
    json["connections"].push_back({{"name", c.name},
                                   {"ok", c.ok},
                                   {"tried", c.tried},
                                   {"sqlstate", OrNull(c.sqlstate)},
                                   {"message", c.message}});
  }
  PrintJson(json);
}

// Names are validated before any file is read, so an empty name is a usage error with no findings.
// CheckConfiguration fills dataSources, which Connect then opens, so the two calls must stay in
// this order.
int RunCheck(const Invocation &inv) {
  for (const std::string &name : inv.words) {
    if (name.empty())
      return UsageError("an empty name cannot be checked", "check");
  }
  Findings findings;
  check::Configuration config = check::ReadConfiguration(findings, true);
  std::vector<std::string> dataSources;
  check::CheckConfiguration(config, inv.words, inv.scope, findings, dataSources);
  std::vector<check::Connection> connections;
  // Connect adds to findings before the counting below, so connection failures count toward errors
  // and the exit status.
  if (inv.connect)
    connections = check::Connect(config, dataSources, findings);
  Counts counts;
  for (const Finding &f : findings) {
    switch (f.severity) {
    case check::Severity::Error: ++counts.errors; break;
    case check::Severity::Warning: ++counts.warnings; break;
    case check::Severity::Note: ++counts.notes; break;
    }
  }
  if (inv.json)
    PrintJsonResult(config, findings, connections, counts);
  else
    PrintText(config, findings, inv.connect ? &connections : nullptr, counts);
  // Warnings and notes alone still exit with kOk.
  return counts.errors == 0 ? kOk : kFailed;
}

} // namespace

// A single empty name does nothing; otherwise this defers to the list form.
void WarnAfterWrite(const std::string &name, Scope scope, bool driver) {
  if (!name.empty())
    WarnAfterWrite(std::vector<std::string>{name}, scope, driver);
}

// Re-reads the configuration after add, configure or driver install, and reports only errors that
// touch what was just written. It prints them as warnings, and no exit status comes from here.
void WarnAfterWrite(const std::vector<std::string> &names, Scope scope, bool driver) {
  if (names.empty())
    return;
  Findings findings;
  check::Configuration config = check::ReadConfiguration(findings, false);
  std::vector<std::string> dataSources;
  // Any scope other than System, including Unset, is treated as the user scope.
  Scope where = scope == Scope::System ? Scope::System : Scope::User;
  // The files written: the data sources file of the scope, or the drivers
  // files that hold the registrations (the system's first, as it is read).
  std::vector<std::string> written;
  // Records each path once, in the order first seen.
  auto wrote = [&](const std::string &path) {
    if (std::find(written.begin(), written.end(), path) == written.end())
      written.push_back(path);
  };
  for (const std::string &name : names) {
    if (!driver) {
      // Every data source name maps to the same sources file of the scope, so only one entry is
      // kept.
      wrote(config.Sources(where).path);
      continue;
    }
    // The system drivers file is searched before the user one, and only the first file holding the
    // name is counted. A name found in neither adds no file.
    for (const check::File *file : {&config.systemDrivers, &config.userDrivers}) {
      if (file->first.Find(name) != nullptr) {
        wrote(file->path);
        break;
      }
    }
  }
  // Drivers are checked with Scope::Unset; data sources are checked with the resolved scope.
  check::CheckConfiguration(config, names, driver ? Scope::Unset : where, findings, dataSources);
  for (const Finding &f : findings) {
    // What is wrong with other files is not what was just written; a name
    // not found is one that a dialog changed (a file ignored whole is said
    // by its own finding).
    if (f.severity != check::Severity::Error ||
        (std::string(f.subject) == "file" &&
         (!f.file || std::find(written.begin(), written.end(), *f.file) == written.end())) ||
        f.code == "not-found")
      continue;
    // For example "warning: /etc/odbcinst.ini:3: " followed by the message, ". " and the fix, all
    // on one line.
    Complain("warning: " + Where(f) + f.message + ". " + f.fix);
  }
}

// The option flags allow --user/--system, --json and --connect, which are the switches the usage
// line lists, and RunCheck handles the command.
const Command kCheckCommand = {
    "check",
    "check [NAME ...] [--connect] [--json] [--user | --system]",
    "find why a data source will not open",
    "Checks the configuration in effect, or the data sources and drivers NAME\n"
    "names, as a program's driver manager (unixODBC) will meet it: the files\n"
    "it reads and how it parses them, each driver's libraries (found, built for\n"
    "this machine, every library they need found as the loader finds them, the\n"
    "ODBC entry points exported), each data source's driver and the keys its\n"
    "driver gets, a user data source that hides a system one, values and names\n"
    "that unixODBC reads otherwise than they look (a comment after a value,\n"
    "quotes, an indented line, an invisible character), files in the wrong\n"
    "place, and passwords that other users can read. Each finding gives its\n"
    "file and line, what it means for a program, and the fix. Libraries are\n"
    "read, never loaded: without --connect no code of theirs runs.\n"
    "\n"
    "With --connect each data source checked is also opened through unixODBC's\n"
    "driver manager (libodbc.so.2), without a prompt, and the driver's answer\n"
    "is shown: success, or the SQLSTATE and its message. That runs the\n"
    "drivers' code, in a child process; as root check first says which of\n"
    "those libraries another user owns or may change.\n"
    "\n"
    "Findings are errors (programs fail), warnings (they may) and notes (what\n"
    "the distribution ships, unused). Exit status: 0 when no error was found\n"
    "(warnings and notes may be), 1 when errors\n"
    "were found, 2 on a mistake in the command line.\n"
    "\n"
    "Examples:\n"
    "  odbcadm check\n"
    "  odbcadm check sales --connect\n"
    "  odbcadm check \"Halvern Generic ODBC\" --json\n",
    kOptScope | kOptJson | kOptConnect,
    RunCheck,
};

} // namespace odbcadm
