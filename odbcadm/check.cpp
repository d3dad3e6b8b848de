// odbcadm check: the command, its output (text or JSON), and the warnings
// that add, configure and driver install print for what they just wrote.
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

nlohmann::ordered_json OrNull(const std::optional<std::string> &value) {
  return value ? nlohmann::ordered_json(*value) : nlohmann::ordered_json(nullptr);
}

void PrintText(const std::vector<check::File> &files, const Findings &findings,
               const std::vector<check::Connection> *connections, int errors, int warnings) {
  std::printf("Files in effect:\n");
  for (const check::File &file : files) {
    std::string state = file.path.empty() ? "none"
                        : !file.exists    ? "missing"
                        : !file.readable  ? "unreadable"
                        : file.ignored    ? "ignored whole by unixODBC"
                                          : "";
    std::printf("  %-20s %s (%s%s%s)\n", (std::string(file.what) + ":").c_str(),
                file.path.empty() ? "none" : Printable(file.path).c_str(), file.source.c_str(),
                state.empty() ? "" : ", ", state.c_str());
  }
  if (!findings.empty())
    std::printf("\n");
  for (const Finding &f : findings) {
    std::printf("%s: %s%s\n", f.error ? "error" : "warning", Printable(Where(f)).c_str(),
                Printable(f.message).c_str());
    std::printf("  fix: %s\n", Printable(f.fix).c_str());
  }
  if (connections != nullptr && !connections->empty()) {
    std::printf("\n");
    for (const check::Connection &c : *connections) {
      if (c.ok)
        std::printf("connect %s: ok\n", Printable(c.name).c_str());
      else
        std::printf("connect %s: failed (see above)\n", Printable(c.name).c_str());
    }
  }
  std::printf("\n%d error%s, %d warning%s\n", errors, errors == 1 ? "" : "s", warnings,
              warnings == 1 ? "" : "s");
}

void PrintJsonResult(const std::vector<check::File> &files, const Findings &findings,
                     const std::vector<check::Connection> &connections, int errors, int warnings) {
  nlohmann::ordered_json json = nlohmann::ordered_json::object();
  json["ok"] = errors == 0;
  json["errors"] = errors;
  json["warnings"] = warnings;
  json["files"] = nlohmann::ordered_json::array();
  for (const check::File &file : files) {
    json["files"].push_back({{"role", file.role},
                             {"path", file.path.empty() ? nlohmann::ordered_json(nullptr)
                                                        : nlohmann::ordered_json(file.path)},
                             {"source", file.source},
                             {"exists", file.exists},
                             {"readable", file.readable}});
  }
  json["findings"] = nlohmann::ordered_json::array();
  for (const Finding &f : findings) {
    json["findings"].push_back(
        {{"severity", f.error ? "error" : "warning"},
         {"subject", f.subject},
         {"name", OrNull(f.name)},
         {"file", OrNull(f.file)},
         {"line", f.line > 0 ? nlohmann::ordered_json(f.line) : nlohmann::ordered_json(nullptr)},
         {"code", f.code},
         {"message", f.message},
         {"fix", f.fix}});
  }
  json["connections"] = nlohmann::ordered_json::array();
  for (const check::Connection &c : connections) {
    json["connections"].push_back(
        {{"name", c.name}, {"ok", c.ok}, {"sqlstate", OrNull(c.sqlstate)}, {"message", c.message}});
  }
  PrintJson(json);
}

int RunCheck(const Invocation &inv) {
  for (const std::string &name : inv.words) {
    if (name.empty())
      return UsageError("an empty name cannot be checked", "check");
  }
  Findings findings;
  std::vector<check::File> files = check::ReadFiles(findings, true);
  std::vector<std::string> dataSources;
  check::CheckConfiguration(files, inv.words, inv.scope, findings, dataSources);
  std::vector<check::Connection> connections;
  if (inv.connect)
    connections = check::Connect(dataSources, findings);
  int errors = 0;
  int warnings = 0;
  for (const Finding &f : findings)
    ++(f.error ? errors : warnings);
  if (inv.json)
    PrintJsonResult(files, findings, connections, errors, warnings);
  else
    PrintText(files, findings, inv.connect ? &connections : nullptr, errors, warnings);
  return errors == 0 ? kOk : kFailed;
}

} // namespace

void WarnAfterWrite(const std::string &name, Scope scope, bool driver) {
  if (!name.empty())
    WarnAfterWrite(std::vector<std::string>{name}, scope, driver);
}

void WarnAfterWrite(const std::vector<std::string> &names, Scope scope, bool driver) {
  if (names.empty())
    return;
  Findings findings;
  std::vector<check::File> files = check::ReadFiles(findings, false);
  std::vector<std::string> dataSources;
  Scope where = scope == Scope::System ? Scope::System : Scope::User;
  // The files written: the data sources file of the scope, or the drivers
  // files that hold the registrations (the user's first, as it is read).
  std::vector<std::string> written;
  for (const std::string &name : names) {
    for (const check::File &file : files) {
      std::string role = file.role;
      bool candidate =
          driver
              ? (role == "user_drivers" || role == "system_drivers") && file.Find(name) != nullptr
              : role == (where == Scope::User ? "user_data_sources" : "system_data_sources");
      if (candidate) {
        if (std::find(written.begin(), written.end(), file.path) == written.end())
          written.push_back(file.path);
        break;
      }
    }
  }
  check::CheckConfiguration(files, names, driver ? Scope::Unset : where, findings, dataSources);
  for (const Finding &f : findings) {
    // What is wrong with other files is not what was just written; a name
    // not found is one that a dialog changed (a file ignored whole is said
    // by its own finding).
    if (!f.error ||
        (std::string(f.subject) == "file" &&
         (!f.file || std::find(written.begin(), written.end(), *f.file) == written.end())) ||
        f.code == "not-found")
      continue;
    Complain("warning: " + Where(f) + f.message + ". " + f.fix);
  }
}

const Command kCheckCommand = {
    "check",
    "check [NAME ...] [--connect] [--json] [--user | --system]",
    "find why a data source will not open",
    "Checks the configuration in effect, or the data sources and drivers NAME\n"
    "names, as a program's driver manager (unixODBC) will meet it: the files\n"
    "it reads and how it parses them, each driver's libraries (found, built for\n"
    "this machine, every library they need there, the ODBC entry points\n"
    "exported), each data source's driver and listing, a user data source that\n"
    "hides a system one, and passwords that other users can read. Each finding\n"
    "gives its file and line, what it means for a program, and the fix.\n"
    "Libraries are loaded in a child process, never in odbcadm.\n"
    "\n"
    "With --connect each data source checked is also opened through unixODBC's\n"
    "driver manager (libodbc.so.2), without a prompt, and the driver's answer\n"
    "is shown: success, or the SQLSTATE and its message.\n"
    "\n"
    "Exit status: 0 when no error was found (warnings may be), 1 when errors\n"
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
