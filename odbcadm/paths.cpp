// odbcadm paths: the files in effect, and where each choice came from. The
// choice is the installer library's (see pelmarinst.h): ODBCINI, else
// ~/.odbc.ini; ODBCSYSINI, else /etc; the home folder from HOME, else the
// password database.
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "odbcadm.h"

namespace odbcadm {

namespace {

std::string Env(const char *name) {
  const char *value = std::getenv(name);
  return value != nullptr ? std::string(value) : std::string();
}

// The home folder and where it came from; empty when the user has none.
std::pair<std::string, std::string> Home() {
  std::string h = Env("HOME");
  if (!h.empty())
    return {h, "HOME"};
  if (const passwd *pw = ::getpwuid(::getuid()); pw != nullptr && pw->pw_dir != nullptr)
    return {pw->pw_dir, "password database"};
  return {{}, "no home folder"};
}

std::pair<std::string, std::string> SystemDir() {
  std::string dir = Env("ODBCSYSINI");
  std::string source = "ODBCSYSINI";
  if (dir.empty()) {
    dir = "/etc";
    source = "default";
  }
  while (dir.size() > 1 && dir.back() == '/')
    dir.pop_back();
  return {dir, source};
}

int RunPaths(const Invocation &inv) {
  if (!inv.words.empty())
    return UsageError("paths takes no arguments", "paths");
  nlohmann::ordered_json json = nlohmann::ordered_json::object();
  for (const FileInEffect &f : FilesInEffect()) {
    struct stat st {};
    bool exists = !f.path.empty() && ::stat(f.path.c_str(), &st) == 0;
    if (inv.json)
      json[f.key] = {{"path", f.path}, {"source", f.source}, {"exists", exists}};
    else
      std::printf("%-20s %s (%s%s)\n", (std::string(f.what) + ":").c_str(),
                  f.path.empty() ? "none" : Printable(f.path).c_str(), f.source.c_str(),
                  exists ? "" : ", missing");
  }
  if (inv.json)
    PrintJson(json);
  return kOk;
}

} // namespace

std::vector<FileInEffect> FilesInEffect() {
  auto [h, hSource] = Home();
  auto [sys, sysSource] = SystemDir();
  std::string ini = Env("ODBCINI");
  FileInEffect userDsn{"user data sources", "user_data_sources", ini, "ODBCINI"};
  if (ini.empty()) {
    userDsn.path = h.empty() ? std::string() : h + "/.odbc.ini";
    userDsn.source = hSource;
  }
  return {
      userDsn,
      {"system data sources", "system_data_sources", sys + "/odbc.ini", sysSource},
      {"user drivers", "user_drivers", h.empty() ? std::string() : h + "/.odbcinst.ini", hSource},
      {"system drivers", "system_drivers", sys + "/odbcinst.ini", sysSource},
  };
}

std::string DataSourcesFileOf(Scope scope) {
  return FilesInEffect()[scope == Scope::System ? 1 : 0].path;
}

const Command kPathsCommand = {
    "paths",
    "paths [--json]",
    "show the configuration files in effect",
    "Prints the four files that the installer library reads and writes (user\n"
    "and system data sources, user and system drivers), each with where the\n"
    "choice came from: the environment (ODBCINI, ODBCSYSINI, HOME), the\n"
    "password database, or the default (/etc). With --json: an object with\n"
    "the members user_data_sources, system_data_sources, user_drivers and\n"
    "system_drivers, each {\"path\", \"source\", \"exists\"}.\n",
    kOptJson,
    RunPaths,
};

} // namespace odbcadm
