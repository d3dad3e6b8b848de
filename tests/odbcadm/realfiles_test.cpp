// odbcadm check on real configuration files gathered from public projects
// (tests/odbcadm/realfiles, each folder one project's odbc.ini and
// odbcinst.ini; README.md there names the sources). Each folder is the
// system configuration of a sandbox; a folder without an odbcinst.ini gets
// the registrations that Debian's driver packages write
// (realfiles/debian-stock.ini).
//
// Two things are held against each one:
//   - the findings, line by line, are those in its "expected" file, each
//     read and confirmed against unixODBC 2.3 when it was written down
//     (HVL_UPDATE_EXPECTED=1 writes the files anew, for review);
//   - they agree with unixODBC's own reading of the files, asked through its
//     odbcinst: a data source whose Driver odbcinst shows empty is said to
//     have none, one whose Driver names no driver that odbcinst knows (and
//     is no path) is said to name an unregistered driver, each in both
//     directions, and a driver whose Driver64 odbcinst shows is judged by
//     that key.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "support/blackbox.h"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;

const fs::path kSamples = HVL_CHECK_REAL_FILES;
constexpr char kOdbcinst[] = "/usr/bin/odbcinst";

std::vector<std::string> Samples() {
  std::vector<std::string> names;
  for (const auto &entry : fs::directory_iterator(kSamples)) {
    if (entry.is_directory())
      names.push_back(entry.path().filename());
  }
  std::sort(names.begin(), names.end());
  return names;
}

// "severity code file:line name", one finding a line.
std::string Summary(const json &doc) {
  std::string out;
  for (const json &f : doc["findings"]) {
    std::string file = f["file"].is_string() ? f["file"].get<std::string>() : "-";
    file = file.substr(file.rfind('/') + 1);
    out += f["severity"].get<std::string>() + " " + f["code"].get<std::string>() + " " + file +
           ":" + (f["line"].is_number() ? std::to_string(f["line"].get<int>()) : "-") + " " +
           (f["name"].is_string() ? f["name"].get<std::string>() : "-") + "\n";
  }
  return out;
}

std::string Lower(std::string s) {
  for (char &c : s)
    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// What odbcinst prints for "-q -s" or "-q -d": the names in brackets.
std::vector<std::string> Names(const std::string &listing) {
  std::vector<std::string> names;
  std::istringstream in(listing);
  std::string line;
  while (std::getline(in, line)) {
    if (line.size() > 2 && line.front() == '[' && line.back() == ']')
      names.push_back(line.substr(1, line.size() - 2));
  }
  return names;
}

// What odbcinst prints for "-q -s -n NAME": its keys, by their small names.
std::map<std::string, std::string> Keys(const std::string &listing) {
  std::map<std::string, std::string> keys;
  std::istringstream in(listing);
  std::string line;
  while (std::getline(in, line)) {
    std::size_t equals = line.find('=');
    if (equals != std::string::npos && line[0] != '[')
      keys.emplace(Lower(line.substr(0, equals)), line.substr(equals + 1));
  }
  return keys;
}

std::set<std::string> NamesWith(const json &doc, const std::string &code) {
  std::set<std::string> names;
  for (const json &f : doc["findings"]) {
    if (f["code"] == code && f["name"].is_string())
      names.insert(f["name"].get<std::string>());
  }
  return names;
}

class RealFiles : public ::testing::TestWithParam<std::string> {};

TEST_P(RealFiles, FindingsAreTheExpectedOnesAndAgreeWithUnixOdbc) {
  const fs::path sample = kSamples / GetParam();
  blackbox::Sandbox box;
  std::string sources = blackbox::ReadFile(sample / "odbc.ini");
  std::string drivers = fs::exists(sample / "odbcinst.ini")
                            ? blackbox::ReadFile(sample / "odbcinst.ini")
                            : blackbox::ReadFile(kSamples / "debian-stock.ini");
  blackbox::WriteFile(box.SystemDsn(), sources);
  blackbox::WriteFile(box.SystemDrivers(), drivers);
  blackbox::Result r = box.Run(HVL_ODBCADM, {"check", "--json"});
  json doc = json::parse(r.out, nullptr, false);
  ASSERT_FALSE(doc.is_discarded()) << r.out << r.err;
  EXPECT_EQ(r.status, doc["errors"] == 0 ? 0 : 1);

  const std::string summary = Summary(doc);
  const fs::path expected = sample / "expected";
  if (std::getenv("HVL_UPDATE_EXPECTED") != nullptr)
    blackbox::WriteFile(expected, summary);
  EXPECT_EQ(summary, blackbox::ReadFile(expected)) << r.out;

  if (!blackbox::Exists(kOdbcinst))
    GTEST_SKIP() << "unixODBC's odbcinst is not installed";
  std::set<std::string> registered;
  for (const std::string &d : Names(box.Run(kOdbcinst, {"-q", "-d"}).out))
    registered.insert(Lower(d));
  std::set<std::string> unset;
  std::set<std::string> unregistered;
  for (const std::string &name : Names(box.Run(kOdbcinst, {"-q", "-s"}).out)) {
    if (name == "ODBC")
      continue; // settings of the DataDirect kind, unless it names a driver
    std::map<std::string, std::string> keys =
        Keys(box.Run(kOdbcinst, {"-q", "-s", "-n", name}).out);
    const std::string driver = keys.count("driver") != 0 ? keys["driver"] : "";
    if (driver.empty())
      unset.insert(name);
    else if (driver[0] != '/' && registered.count(Lower(driver)) == 0)
      unregistered.insert(name);
  }
  EXPECT_EQ(NamesWith(doc, "data-source-driver-unset"), unset) << r.out;
  EXPECT_EQ(NamesWith(doc, "driver-not-registered"), unregistered) << r.out;

  for (const json &f : doc["findings"]) {
    if (f["subject"] != "driver" || f["code"] != "driver-library-missing")
      continue;
    std::map<std::string, std::string> keys =
        Keys(box.Run(kOdbcinst, {"-q", "-d", "-n", f["name"].get<std::string>()}).out);
    bool driver64 = keys.count("driver64") != 0 && !keys["driver64"].empty();
    EXPECT_EQ(f["message"].get<std::string>().find("its Driver64 library") != std::string::npos,
              driver64)
        << f;
  }
}

INSTANTIATE_TEST_SUITE_P(Samples, RealFiles, ::testing::ValuesIn(Samples()),
                         [](const ::testing::TestParamInfo<std::string> &param) {
                           std::string name = param.param;
                           for (char &c : name) {
                             if (!std::isalnum(static_cast<unsigned char>(c)))
                               c = '_';
                           }
                           return name;
                         });

} // namespace
