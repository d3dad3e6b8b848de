// odbcadm drivers: the registered drivers, with -v their keys.
#include <cstdio>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "odbcadm.h"
#include "odbcmodule/odbcmodule.h"

namespace odbcadm {

namespace {

int RunDrivers(const Invocation &inv) {
  if (!inv.words.empty())
    return UsageError("drivers takes no arguments", "drivers");
  std::vector<char> buffer(65535, '\0');
  WORD length = 0;
  SQLSetConfigMode(ModeOf(inv.scope));
  BOOL ok = SQLGetInstalledDrivers(buffer.data(), static_cast<WORD>(buffer.size()), &length);
  // A drivers file that cannot be read is reported; those of the other file
  // are still listed.
  int status = kOk;
  if (!ok || FirstInstallerError() != 0)
    status = FailWithInstallerErrors("the installed drivers cannot be read");
  SQLSetConfigMode(ODBC_BOTH_DSN);
  if (!ok)
    return status;
  nlohmann::ordered_json json = nlohmann::ordered_json::array();
  for (const std::string &driver : SplitList(buffer.data(), buffer.size())) {
    std::optional<Registration> r;
    if (inv.verbose || inv.json)
      r = FindRegistration(driver, inv.scope);
    if (inv.json) {
      nlohmann::ordered_json entry = {{"name", driver}};
      if (r) {
        entry["scope"] = NameOf(r->scope);
        nlohmann::ordered_json keys = nlohmann::ordered_json::object();
        for (const auto &[key, value] : r->keys)
          keys[key] = value;
        entry["keys"] = keys;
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
    std::printf("%s\n", Printable(driver).c_str());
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
    "Prints the name of every installed driver, one a line: those of the user's\n"
    "odbcinst.ini and of the system's, or only those of the one named.\n"
    "With -v each name is followed by the driver's keys, one KEY=VALUE a line.\n"
    "With --json: an array of objects {\"name\", \"scope\", \"keys\": {KEY: VALUE},\n"
    "\"driver_path\", \"setup_path\"}, the paths being where the driver manager\n"
    "finds the libraries that \"Driver\" and \"Setup\" name.\n",
    kOptScope | kOptVerbose | kOptJson,
    RunDrivers,
};

} // namespace odbcadm
