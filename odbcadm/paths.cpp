// odbcadm paths: the files in effect, and where each choice came from. The
// choice is the installer library's (see pelmarinst.h), which is unixODBC's:
// ODBCINI, else .odbc.ini in the home folder of the user's password entry
// (HOME where there is none); ODBCSYSINI, else /etc; the user's drivers in
// HOME, else in the password entry's home folder.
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

// The home folder of the user's password entry (the effective user's).
std::string PasswordHome() {
  if (const passwd *pw = ::getpwuid(::geteuid()); pw != nullptr && pw->pw_dir != nullptr)
    return pw->pw_dir;
  return {};
}

// The home folder of the user's data sources or drivers and where it came
// from; empty when the user has none. unixODBC reads the data sources in the
// password entry's home and the drivers in HOME, which differ in containers
// and under sudo.
std::pair<std::string, std::string> Home(bool dataSources) {
  std::string h = Env("HOME");
  std::string entry = PasswordHome();
  if (dataSources ? !entry.empty() : h.empty() && !entry.empty())
    return {entry, "password database"};
  if (!h.empty())
    return {h, "HOME"};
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
  auto [dsnHome, dsnSource] = Home(true);
  auto [h, hSource] = Home(false);
  auto [sys, sysSource] = SystemDir();
  std::string ini = Env("ODBCINI");
  FileInEffect userDsn{"user data sources", "user_data_sources", ini, "ODBCINI"};
  if (ini.empty()) {
    userDsn.path = dsnHome.empty() ? std::string() : dsnHome + "/.odbc.ini";
    userDsn.source = dsnSource;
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
