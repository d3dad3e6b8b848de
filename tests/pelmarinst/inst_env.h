// A fresh folder per test for every configuration file, and small helpers.
#ifndef TESTS_INST_ENV_H
#define TESTS_INST_ENV_H

#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <fstream>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "pelmarinst.h"
#include "support/temp_config.h"

// Runs body in a child process; Wait gives its exit status.
template <typename Body> pid_t Spawn(Body body) {
  pid_t pid = fork();
  if (pid == 0) {
    int rc = body();
    _exit(rc);
  }
  return pid;
}

inline int Wait(pid_t pid) {
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

class InstEnv : public ::testing::Test {
protected:
  void SetUp() override {
    // ODBCINI names the user's data sources: without it they are in the home
    // folder of the password entry, which HOME does not move.
    config_ =
        std::make_unique<hvl::test::TempConfig>(hvl::test::TempConfig::kHomeAndEtc, "insttest");
    root_ = config_->Root();
    SQLSetConfigMode(ODBC_BOTH_DSN);
  }
  void TearDown() override {
    SQLSetConfigMode(ODBC_BOTH_DSN);
    config_.reset();
  }

  std::string UserDsn() const { return root_ + "/home/.odbc.ini"; }
  std::string SystemDsn() const { return root_ + "/etc/odbc.ini"; }
  std::string UserDrivers() const { return root_ + "/home/.odbcinst.ini"; }
  std::string SystemDrivers() const { return root_ + "/etc/odbcinst.ini"; }

  static std::string Slurp(const std::string &path) { return hvl::test::TempConfig::Read(path); }
  static void Put(const std::string &path, const std::string &text) {
    hvl::test::TempConfig::Write(path, text);
  }
  static bool Exists(const std::string &path) { return hvl::test::TempConfig::Exists(path); }
  static mode_t ModeOf(const std::string &path) { return hvl::test::TempConfig::ModeOf(path); }
  static DWORD FirstError(std::string *message = nullptr) {
    DWORD code = 0;
    char text[512] = "";
    WORD len = 0;
    if (SQLInstallerError(1, &code, text, sizeof text, &len) == SQL_NO_DATA)
      return 0;
    if (message != nullptr)
      *message = text;
    return code;
  }
  static std::string Value(const char *dsn, const char *key) {
    char buf[1024] = "";
    int len = 0;
    if (!SQLGetKeywordValue(dsn, key, buf, sizeof buf, &len))
      return "<none>";
    return buf;
  }
  // The store as the kit reads it (the drivers' view is compared with
  // unixODBC's in peer_diff_test.cpp).
  static std::string Profile(const char *section, const char *key, const char *file) {
    char buf[4096];
    pelmarinst_get_profile_string(section, key, "<none>", buf, sizeof buf, file);
    return buf;
  }
  // A NUL-separated list as one string with '|' between the names.
  static std::string List(const char *buf) {
    std::string out;
    for (const char *p = buf; *p != 0; p += std::string(p).size() + 1)
      out += (out.empty() ? "" : "|") + std::string(p);
    return out;
  }

  std::unique_ptr<hvl::test::TempConfig> config_;
  std::string root_;
};

#endif
