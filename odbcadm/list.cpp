// odbcadm list: the data sources that every ODBC program on the machine sees.
#include <cstdio>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "odbcadm.h"

namespace odbcadm {

namespace {

int RunList(const Invocation &inv) {
  if (!inv.words.empty())
    return UsageError("list takes no arguments", "list");
  // A configuration that cannot be read is reported, and the others are
  // still listed.
  int status = kOk;
  nlohmann::ordered_json json = nlohmann::ordered_json::array();
  for (Scope scope : ScopesOf(inv.scope)) {
    std::vector<DataSource> found;
    if (!DataSourcesOf(scope, found)) {
      status = FailWithInstallerErrors(std::string("the ") + NameOf(scope) +
                                       " data sources cannot be read");
      continue;
    }
    for (const DataSource &source : found) {
      if (inv.json)
        json.push_back(
            {{"scope", NameOf(scope)}, {"name", source.name}, {"driver", source.driver}});
      else
        std::printf("%s\t%s\t%s\n", NameOf(scope), Printable(source.name).c_str(),
                    Printable(source.driver).c_str());
    }
  }
  SQLSetConfigMode(ODBC_BOTH_DSN);
  if (inv.json)
    PrintJson(json);
  return status;
}

} // namespace

const Command kListCommand = {
    "list",
    "list [--user | --system] [--json]",
    "list the data sources",
    "Prints one line per data source: its configuration (user or system), its\n"
    "name and its driver, separated by tabs. Without an option both\n"
    "configurations are listed, the user's first. Every section of odbc.ini\n"
    "is a data source, listed under \"ODBC Data Sources\" or not, except that\n"
    "list and the section \"ODBC\". Control characters in names are shown as\n"
    "\\xNN, a backslash as \\\\. With --json: an array of objects\n"
    "{\"scope\", \"name\", \"driver\"}.\n",
    kOptScope | kOptJson,
    RunList,
};

} // namespace odbcadm
