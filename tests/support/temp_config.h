// The one temporary configuration of the tests: a fresh folder per test that
// HOME, XDG_CONFIG_HOME, ODBCSYSINI and ODBCINI point into, removed with
// everything in it afterwards, and the small file helpers the tests compare
// files with. Nothing a test does reaches the real home or /etc.
#ifndef HVL_TESTS_SUPPORT_TEMP_CONFIG_H
#define HVL_TESTS_SUPPORT_TEMP_CONFIG_H

#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>

#include "support/io.h"

namespace hvl::test {

class TempConfig {
public:
  // Where the variables point, relative to the folder ("" for the folder
  // itself); an empty odbcIni points ODBCINI at .odbc.ini in home. ODBCINI
  // is always set: without it the user's data sources are in the home folder
  // of the password entry, the real one, which HOME does not move.
  struct Layout {
    std::string home;
    std::string configHome;
    std::string sysIni;
    std::string odbcIni;
  };
  // The layout of the end-to-end tests: home/ with its .odbc.ini and
  // .config/, etc/ the system folder.
  static inline const Layout kHomeAndEtc{"home", "home/.config", "etc", "home/.odbc.ini"};

  explicit TempConfig(const Layout &layout, const char *tag = "hvl-test") {
    std::string pattern = std::string("/tmp/") + tag + "-XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr)
      throw std::runtime_error("mkdtemp failed");
    root_ = pattern;
    auto at = [this](const std::string &rel) { return rel.empty() ? root_ : root_ + "/" + rel; };
    for (const std::string *rel : {&layout.home, &layout.sysIni})
      std::filesystem::create_directories(at(*rel));
    setenv("HOME", at(layout.home).c_str(), 1);
    setenv("XDG_CONFIG_HOME", at(layout.configHome).c_str(), 1);
    setenv("ODBCSYSINI", at(layout.sysIni).c_str(), 1);
    std::string odbcIni =
        layout.odbcIni.empty() ? at(layout.home) + "/.odbc.ini" : at(layout.odbcIni);
    setenv("ODBCINI", odbcIni.c_str(), 1);
  }
  ~TempConfig() {
    std::error_code ec;
    std::filesystem::remove_all(root_, ec);
  }
  TempConfig(const TempConfig &) = delete;
  TempConfig &operator=(const TempConfig &) = delete;

  const std::string &Root() const { return root_; }

  static std::string Read(const std::string &path) { return ReadFile(path); }
  // Writes the file whole, making its folders first.
  static void Write(const std::string &path, const std::string &text) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
  }
  static bool Exists(const std::string &path) {
    struct stat st;
    return ::lstat(path.c_str(), &st) == 0;
  }
  static mode_t ModeOf(const std::string &path) {
    struct stat st {};
    ::stat(path.c_str(), &st);
    return st.st_mode & 07777;
  }

private:
  std::string root_;
};

} // namespace hvl::test

#endif
