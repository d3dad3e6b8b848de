// odbcadm show NAME: one data source's keys and the file it is in.
#include <cstdio>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "odbcadm.h"

namespace odbcadm {

namespace {

// Looks up the first section named NAME in the scopes the invocation allows, reads its keys, and
// prints them. The output is JSON, or an ini-style section under comment lines for the file and
// driver. It returns a usage error or kFailed when the name, the scope or the section cannot be
// resolved.
int RunShow(const Invocation &inv) {
  if (inv.words.size() != 1)
    return UsageError("show needs the name of one data source", "show");
  const std::string &name = inv.words[0];
  // The data source that ODBC programs open under this name: the first
  // configuration's section, as list shows it.
  std::optional<DataSource> source;
  Scope scope = Scope::Unset;
  // The first scope in ScopesOf's order that holds a match wins, so without --user or --system a
  // data source of the earlier scope hides a same-named one in the later scope.
  for (Scope candidate : ScopesOf(inv.scope)) {
    std::vector<DataSource> all;
    // An unreadable scope ends the command at once instead of falling through to the next scope.
    if (!DataSourcesOf(candidate, all))
      return FailWithInstallerErrors(std::string("the ") + NameOf(candidate) +
                                     " data sources cannot be read");
    for (DataSource &d : all) {
      if (SameName(d.name, name)) {
        // Moving out of d is fine because the inner loop breaks right after.
        source = std::move(d);
        scope = candidate;
        break;
      }
    }
    // The break above leaves only the inner loop; this one stops the search over scopes.
    if (source)
      break;
  }
  if (!source) {
    // This second lookup only explains the failure. If the name is found with a scope, it exists
    // only as a listing line or in an ignored file, so the message says why it is no data source.
    std::optional<Found> listed = FindDataSource(name, ScopesOf(inv.scope));
    Complain("no data source named '" + name + "'" + InScope(inv.scope) +
             (listed && listed->scope != Scope::Unset
                  ? ": the name is only listed under \"ODBC Data Sources\", without a section, "
                    "or in a file that ODBC programs ignore"
                  : ""));
    return kFailed;
  }
  Pairs pairs;
  // Reads with the stored spelling of the name, so a differently cased NAME still finds the
  // section.
  if (!ReadSection(scope, source->name, kDataSourcesFile, pairs))
    return FailWithInstallerErrors("the data source cannot be read");
  // Restores the installer's mode after the per-scope reads changed it.
  SQLSetConfigMode(ODBC_BOTH_DSN);
  std::string file = DataSourcesFileOf(scope);
  if (inv.json) {
    nlohmann::ordered_json keys = nlohmann::ordered_json::object();
    for (const auto &[key, value] : pairs)
      keys[key] = value;
    nlohmann::ordered_json json = {{"name", source->name},
                                   {"scope", NameOf(scope)},
                                   {"file", file},
                                   {"driver", source->driver}};
    // Added before "keys" so that ordered_json prints it ahead of them.
    if (source->ListedApart())
      json["listed"] = source->listed;
    json["keys"] = keys;
    PrintJson(json);
    return kOk;
  }
  std::printf("# %s (%s configuration)\n", Printable(file).c_str(), NameOf(scope));
  // With no driver, no driver comment line is printed.
  if (!source->driver.empty()) {
    std::printf("# driver: %s", PrintableKeepingBackslashes(source->driver).c_str());
    if (source->ListedApart())
      std::printf(" (listed as %s)", PrintableKeepingBackslashes(source->listed).c_str());
    std::printf("\n");
  }
  std::printf("[%s]\n", PrintableKeepingBackslashes(source->name).c_str());
  for (const auto &[key, value] : pairs)
    std::printf("%s=%s\n", PrintableKeepingBackslashes(key).c_str(),
                PrintableKeepingBackslashes(value).c_str());
  return kOk;
}

} // namespace

const Command kShowCommand = {
    "show",
    "show NAME [--user | --system] [--json]",
    "show the keys of the data source NAME",
    "Prints the file that holds the data source NAME and the driver that ODBC\n"
    "programs load for it (as list shows it), then its section with every\n"
    "key, one KEY=VALUE a line, as they are stored. NAME is looked up in your\n"
    "configuration, then in the system's, unless --user or --system says\n"
    "which; a name that is only listed under \"ODBC Data Sources\" is no data\n"
    "source. Control characters are shown as \\xNN; a backslash is shown as\n"
    "it is stored. With --json: {\"name\", \"scope\", \"file\", \"driver\",\n"
    "\"keys\": {KEY: VALUE}}, with \"listed\" before \"keys\" when the listing\n"
    "line names another driver.\n",
    kOptScope | kOptJson,
    RunShow,
};

} // namespace odbcadm
