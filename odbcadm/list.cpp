// odbcadm list: the data sources that every ODBC program on the machine sees.
#include <cstdio>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "odbcadm.h"

namespace odbcadm {

namespace {

// Prints the data sources of each scope that ScopesOf gives, as tab-separated lines or, with
// --json, gathered into one array that is printed at the end. Returns kOk, or the kFailed of the
// last scope that could not be read.
int RunList(const Invocation &inv) {
  if (!inv.words.empty())
    return UsageError("list takes no arguments", "list");
  // A configuration that cannot be read is reported, and the others are
  // still listed.
  int status = kOk;
  // The array is built across every scope so that --json prints exactly one document, an empty
  // array when nothing is found or every scope fails.
  nlohmann::ordered_json json = nlohmann::ordered_json::array();
  for (Scope scope : ScopesOf(inv.scope)) {
    std::vector<DataSource> found;
    // FailWithInstallerErrors prints the queued installer errors, which must be read right after
    // the failed call, and returns kFailed. The loop then goes on, so with an unreadable system
    // file the user's data sources are still printed and the exit status is 1.
    if (!DataSourcesOf(scope, found)) {
      status = FailWithInstallerErrors(std::string("the ") + NameOf(scope) +
                                       " data sources cannot be read");
      continue;
    }
    for (const DataSource &source : found) {
      if (inv.json) {
        nlohmann::ordered_json entry = {
            {"scope", NameOf(scope)}, {"name", source.name}, {"driver", source.driver}};
        if (source.ListedApart())
          entry["listed"] = source.listed;
        json.push_back(entry);
        continue;
      }
      // Names and drivers come from files, so Printable escapes their control characters; the
      // scope's name is a fixed word.
      std::printf("%s\t%s\t%s", NameOf(scope), Printable(source.name).c_str(),
                  Printable(source.driver).c_str());
      if (source.ListedApart())
        std::printf("\tlisted as %s", Printable(source.listed).c_str());
      std::printf("\n");
    }
  }
  // The reads may leave the installer's mode set to one scope's, so it is put back to both before
  // returning.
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
    "name and the driver that ODBC programs load for it, separated by tabs.\n"
    "Without an option both configurations are listed, the user's first.\n"
    "The data sources are the sections of odbc.ini, listed under \"ODBC Data\n"
    "Sources\" or not, except that list and the section \"ODBC\"; a name that\n"
    "is only listed there is none. The driver is the section's Driver key,\n"
    "shown as the name of the registered driver that it names or whose\n"
    "library it names; when the listing line names another driver, a fourth\n"
    "column says \"listed as\" that one. A file that ODBC programs ignore whole\n"
    "(a line before its first section) lists nothing, and a note says why.\n"
    "Control characters in names are shown as \\xNN, a backslash as \\\\.\n"
    "With --json: an array of objects {\"scope\", \"name\", \"driver\"}, with\n"
    "\"listed\" when the listing line names another driver.\n",
    kOptScope | kOptJson,
    RunList,
};

} // namespace odbcadm
