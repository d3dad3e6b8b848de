// Configuration files as the tests look at them: the whole text, the keys of
// one section, and every section's lines in file order, so that a test can say
// which sections a call changed and which it left exactly as they were.
#ifndef HVL_TESTS_SUPPORT_INI_SECTIONS_H
#define HVL_TESTS_SUPPORT_INI_SECTIONS_H

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "support/io.h"

namespace hvl::test {

inline std::string Trim(std::string s) {
  s.erase(0, s.find_first_not_of(" \t\r"));
  s.erase(s.find_last_not_of(" \t\r") + 1);
  return s;
}

// The keys of one section, as written (comments left out).
inline std::map<std::string, std::string> Section(const std::filesystem::path &file,
                                                  const std::string &name) {
  std::map<std::string, std::string> keys;
  std::istringstream in(ReadFile(file));
  std::string line;
  bool inside = false;
  while (std::getline(in, line)) {
    if (!line.empty() && line[0] == '[') {
      inside = line == "[" + name + "]";
      continue;
    }
    auto eq = line.find('=');
    if (!inside || eq == std::string::npos || line[0] == ';' || line[0] == '#')
      continue;
    keys[Trim(line.substr(0, eq))] = Trim(line.substr(eq + 1));
  }
  return keys;
}

// Every section with its lines (comments included, blank lines left out), in
// file order; what comes before the first section is the section "".
using Sections = std::vector<std::pair<std::string, std::vector<std::string>>>;

inline Sections ReadSections(const std::filesystem::path &file) {
  Sections out{{"", {}}};
  std::istringstream in(ReadFile(file));
  std::string line;
  while (std::getline(in, line)) {
    line = Trim(line);
    if (line.empty())
      continue;
    if (line[0] == '[' && line.back() == ']')
      out.push_back({line.substr(1, line.size() - 2), {}});
    else
      out.back().second.push_back(line);
  }
  if (out.front().second.empty())
    out.erase(out.begin());
  return out;
}

} // namespace hvl::test

#endif
