// odbcadm drivers: the registered drivers, with -v their keys.
#include <cstdio>
#include <optional>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "odbcadm.h"
#include "odbcmodule/odbcmodule.h"

namespace odbcadm {

namespace {

// The installed drivers of one configuration, as SQLGetInstalledDrivers lists
// them (those listed under "ODBC Drivers", then every other section but
// "ODBC"), however many: its buffer cannot exceed 64 KB. False when the file
// cannot be read, the installer's errors queued.
bool InstalledDrivers(Scope scope, std::vector<std::string> &names,
                      std::unordered_set<std::string> &sectioned) {
  const FileInEffect file = FilesInEffect()[scope == Scope::System ? 3 : 2];
  std::vector<std::string> listed;
  std::vector<std::string> sections;
  if (!FileOrNothing(file.path) || !ReadNames(scope, "ODBC Drivers", kDriversFile, listed) ||
      !ReadNames(scope, nullptr, kDriversFile, sections)) {
    return false;
  }
  names = std::move(listed);
  for (std::string &section : sections) {
    if (SameName(section, "ODBC Drivers") || SameName(section, "ODBC"))
      continue;
    sectioned.insert(FoldAscii(section));
    names.push_back(std::move(section));
  }
  return true;
}

int RunDrivers(const Invocation &inv) {
  if (!inv.words.empty())
    return UsageError("drivers takes no arguments", "drivers");
  // A drivers file that cannot be read is reported; those of the other file
  // are still listed. A name in both is the user's, as the driver manager
  // reads it.
  int status = kOk;
  std::vector<std::pair<Scope, std::string>> drivers;
  std::unordered_set<std::string> seen;
  std::vector<std::pair<Scope, std::unordered_set<std::string>>> sectioned;
  for (Scope scope : ScopesOf(inv.scope)) {
    std::vector<std::string> names;
    sectioned.emplace_back(scope, std::unordered_set<std::string>());
    if (!InstalledDrivers(scope, names, sectioned.back().second)) {
      status =
          FailWithInstallerErrors(std::string("the ") + NameOf(scope) + " drivers cannot be read");
      continue;
    }
    for (std::string &name : names) {
      if (seen.insert(FoldAscii(name)).second)
        drivers.emplace_back(scope, std::move(name));
    }
  }
  SQLSetConfigMode(ODBC_BOTH_DSN);
  nlohmann::ordered_json json = nlohmann::ordered_json::array();
  for (const auto &[found, driver] : drivers) {
    // The driver's keys, from the first configuration with its section; a
    // name only listed under "ODBC Drivers" has none.
    std::optional<Registration> r;
    for (const auto &[scope, names] : sectioned) {
      if (!(inv.verbose || inv.json) || names.count(FoldAscii(driver)) == 0)
        continue;
      r = Registration{scope, {}};
      ReadSection(scope, driver, kDriversFile, r->keys);
      SQLSetConfigMode(ODBC_BOTH_DSN);
      break;
    }
    if (inv.json) {
      nlohmann::ordered_json entry = {{"name", driver}};
      if (r) {
        entry["scope"] = NameOf(r->scope);
        nlohmann::ordered_json keys = nlohmann::ordered_json::object();
        for (const auto &[key, value] : r->keys)
          keys[key] = value;
        entry["keys"] = keys;
        // What goes with the driver's last installation, by the installer
        // library's own rule.
        if (std::optional<std::vector<std::string>> sources = DriverDataSources(driver, r->scope))
          entry["data_sources"] = *sources;
        // Where the driver manager finds the libraries the keys name.
        for (const char *key : {"Driver", "Setup"}) {
          std::string value = r->Value(key);
          if (!value.empty())
            entry[std::string(key) == "Driver" ? "driver_path" : "setup_path"] =
                hvl::ResolveOdbcLibrary(value);
        }
      }
      json.push_back(entry);
      continue;
    }
    // The configuration first, as list prints it: the driver manager reads
    // the user's registration of a name before the system's.
    std::printf("%s\t%s\n", NameOf(r ? r->scope : found), Printable(driver).c_str());
    if (inv.verbose && r) {
      for (const auto &[key, value] : r->keys)
        std::printf("  %s=%s\n", Printable(key).c_str(), Printable(value).c_str());
    }
  }
  if (inv.json)
    PrintJson(json);
  return status;
}

} // namespace

const Command kDriversCommand = {
    "drivers",
    "drivers [--user | --system] [-v] [--json]",
    "list the installed drivers",
    "Prints every installed driver, one a line: its configuration (user or\n"
    "system) and its name, separated by a tab; those of the user's odbcinst.ini\n"
    "and of the system's, or only those of the one named.\n"
    "With -v each name is followed by the driver's keys, one KEY=VALUE a line.\n"
    "With --json: an array of objects {\"name\", \"scope\", \"keys\": {KEY: VALUE},\n"
    "\"data_sources\", \"driver_path\", \"setup_path\"}, the paths being where the\n"
    "driver manager finds the libraries that \"Driver\" and \"Setup\" name, and\n"
    "data_sources the names of the data sources that go with the driver when its\n"
    "last installation is removed ('driver remove' removes exactly these).\n",
    kOptScope | kOptVerbose | kOptJson,
    RunDrivers,
};

} // namespace odbcadm
