// odbcadm show NAME: one data source's keys and the file it is in.
#include <cstdio>
#include <string>

#include <nlohmann/json.hpp>

#include "odbcadm.h"

namespace odbcadm {

namespace {

int RunShow(const Invocation &inv) {
  if (inv.words.size() != 1)
    return UsageError("show needs the name of one data source", "show");
  const std::string &name = inv.words[0];
  std::optional<Found> found = FindDataSource(name, ScopesOf(inv.scope));
  if (!found)
    return kFailed;
  if (found->scope == Scope::Unset) {
    Complain("no data source named '" + name + "'" + InScope(inv.scope));
    return kFailed;
  }
  Pairs pairs;
  if (!ReadSection(found->scope, name, kDataSourcesFile, pairs))
    return FailWithInstallerErrors("the data source cannot be read");
  std::string file = DataSourcesFileOf(found->scope);
  if (inv.json) {
    nlohmann::ordered_json keys = nlohmann::ordered_json::object();
    for (const auto &[key, value] : pairs)
      keys[key] = value;
    PrintJson({{"name", name},
               {"scope", NameOf(found->scope)},
               {"file", file},
               {"driver", found->driver},
               {"keys", keys}});
    return kOk;
  }
  std::printf("# %s (%s configuration)\n[%s]\n", Printable(file).c_str(), NameOf(found->scope),
              Printable(name).c_str());
  for (const auto &[key, value] : pairs)
    std::printf("%s=%s\n", Printable(key).c_str(), Printable(value).c_str());
  return kOk;
}

} // namespace

const Command kShowCommand = {
    "show",
    "show NAME [--user | --system] [--json]",
    "show the keys of the data source NAME",
    "Prints the file that holds the data source NAME, then its section with\n"
    "every key, one KEY=VALUE a line, as they are stored. NAME is looked up\n"
    "in your configuration, then in the system's, unless --user or --system\n"
    "says which. Control characters are shown as \\xNN, a backslash as \\\\.\n"
    "With --json: {\"name\", \"scope\", \"file\", \"driver\", \"keys\": {KEY: VALUE}}.\n",
    kOptScope | kOptJson,
    RunShow,
};

} // namespace odbcadm
