// The two reads that every kind of test makes: a file whole, and what a
// command line prints.
#ifndef HVL_TESTS_SUPPORT_IO_H
#define HVL_TESTS_SUPPORT_IO_H

#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace hvl::test {

// The bytes of the file at p; empty when it cannot be read.
inline std::string ReadFile(const std::filesystem::path &p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// Runs commandLine with /bin/sh and returns its standard output; its exit
// status goes to *status (-1 when it did not exit normally or could not run).
inline std::string CommandOutput(const std::string &commandLine, int *status = nullptr) {
  std::string out;
  FILE *p = popen(commandLine.c_str(), "r");
  char buf[1024];
  while (p != nullptr && std::fgets(buf, sizeof buf, p) != nullptr)
    out += buf;
  int rc = p != nullptr ? pclose(p) : -1;
  if (status != nullptr)
    *status = rc != -1 && WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
  return out;
}

} // namespace hvl::test

#endif
