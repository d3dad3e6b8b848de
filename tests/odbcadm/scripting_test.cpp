// odbcadm as scripts and configuration management drive it: imports that go
// in whole or not at all, --check, --diff, --replace, --absent, removal that
// converges, and the JSON result of every write.
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "support/blackbox.h"

namespace {

// Every test starts from the same sandbox: one registered driver whose library lies under
// /nowhere, a user data source "sales", and an empty system odbc.ini.
class Scripting : public ::testing::Test {
protected:
  void SetUp() override {
    // The "ODBC Drivers" line and the [Fake Driver] section register the driver that every
    // template's Driver key names.
    blackbox::WriteFile(box_.SystemDrivers(), "[ODBC Drivers]\nFake Driver = Installed\n\n"
                                              "[Fake Driver]\nDriver = /nowhere/fake.so\n");
    // sales holds Server=db1, Password=old and Trace=No; the --diff and --replace tests compare
    // their templates against these exact values.
    blackbox::WriteFile(box_.UserDsn(), "[ODBC Data Sources]\nsales = Fake Driver\n\n"
                                        "[sales]\nDriver = Fake Driver\nServer = db1\n"
                                        "Password = old\nTrace = No\n");
    // The system odbc.ini exists but is empty, so Files() can read it and a test that writes
    // nothing there must find it still empty.
    blackbox::WriteFile(box_.SystemDsn(), "");
    tmpl_ = box_.root + "/template.ini";
  }

  // Arguments go straight to odbcadm with no shell, so each one stays one argument even with
  // spaces, as in "Fake Driver".
  blackbox::Result Run(const std::vector<std::string> &args) { return box_.Run(HVL_ODBCADM, args); }
  // Runs odbcadm with the template text on standard input.
  blackbox::Result RunWith(const std::string &text, const std::string &args) {
    blackbox::WriteFile(tmpl_, text);
    // The shell gets odbcadm as $0 and the template as $1, while args is spliced in unquoted and
    // split on spaces; for example "import --check --diff -" becomes "$0" import --check --diff -
    // < "$1", the "-" making odbcadm read standard input.
    return box_.Run("/bin/sh", {"-c", "\"$0\" " + args + " < \"$1\"", HVL_ODBCADM, tmpl_});
  }
  // The three files joined with "--" lines, so one comparison shows that none of them changed.
  std::string Files() const {
    return blackbox::ReadFile(box_.UserDsn()) + "\n--\n" + blackbox::ReadFile(box_.SystemDsn()) +
           "\n--\n" + blackbox::ReadFile(box_.SystemDrivers());
  }

  blackbox::Sandbox box_;
  std::string tmpl_;
};

// Any section that fails leaves every file as it was, and says which section
// failed and that nothing was written; the ones before it are not written.
TEST_F(Scripting, ATemplateGoesInWholeOrNotAtAll) {
  struct Case {
    const char *why;
    std::string text;
    // A part of the message that must appear both on standard error and in the JSON "error" field.
    std::string errPart;
    std::string section; // named by the JSON error
  } const cases[] = {
      {"the last section gives a key twice",
       "[a]\nDriver = Fake Driver\n[sales]\nDriver = Fake Driver\nServer = db9\n[c]\nServer = x\n"
       "server = y\n",
       "[c] (line 6): the key server is given twice", "c"},
      {"a name in the middle is refused",
       "[a]\nDriver = Fake Driver\n[b=x]\nDriver = Fake Driver\n[c]\nDriver = Fake Driver\n",
       "the data source name 'b=x' holds '='", "b=x"},
      {"a system section where the system's folder is missing",
       "[a]\nDriver = Fake Driver\n# scope: system\n[s]\nDriver = Fake Driver\n",
       "/nowhere/odbc.ini: its folder /nowhere cannot be written", ""},
  };
  // before is taken once per case, so if the plain run wrote anything the JSON run's comparison
  // fails as well.
  for (const Case &c : cases) {
    SCOPED_TRACE(c.why);
    const std::string before = Files();
    for (const std::string json : {"", " --json"}) {
      blackbox::WriteFile(tmpl_, c.text);
      // An empty section marks the folder case: ODBCSYSINI=/nowhere sends the system files to a
      // folder that is not there, so the import fails only on reaching the system section, after
      // [a] was accepted.
      const std::string sys = c.section.empty() ? "ODBCSYSINI=/nowhere " : "";
      blackbox::Result r =
          box_.Run("/bin/sh", {"-c", sys + "\"$0\" import \"$1\"" + json, HVL_ODBCADM, tmpl_});
      EXPECT_EQ(r.status, 1);
      EXPECT_NE(r.err.find(c.errPart), std::string::npos) << r.err;
      EXPECT_NE(r.err.find("nothing was written"), std::string::npos) << r.err;
      EXPECT_EQ(Files(), before);
      // Without --json, standard output stays empty and the error goes to standard error alone.
      if (json.empty()) {
        EXPECT_EQ(r.out, "");
        continue;
      }
      nlohmann::json doc = nlohmann::json::parse(r.out);
      EXPECT_EQ(doc["changed"], false);
      EXPECT_NE(doc["error"].get<std::string>().find(c.errPart), std::string::npos) << doc;
      // The failing section is named, or null when the failure lies in a file's folder rather than
      // in any section.
      EXPECT_EQ(doc["section"], c.section.empty() ? nlohmann::json() : nlohmann::json(c.section));
      // No section is listed, not even those before the one that failed, since none was written.
      EXPECT_EQ(doc["sections"], nlohmann::json::array());
    }
  }
}

// A kill at any moment leaves the file as it was or with the whole template.
TEST_F(Scripting, AKilledImportLeavesTheFileWholeOrAsItWas) {
  // 3000 sections of three lines make a template large enough that some of the delays below kill
  // the import partway through.
  std::string text;
  for (int i = 0; i < 3000; ++i)
    text +=
        "[k" + std::to_string(i) + "]\nDriver = Fake Driver\nServer = s" + std::to_string(i) + "\n";
  blackbox::WriteFile(tmpl_, text);
  const std::string before = blackbox::ReadFile(box_.UserDsn());
  std::vector<std::string> seen;
  for (int delay : {0, 5, 20, 60, 150, 400}) {
    SCOPED_TRACE(delay);
    // Each run starts from the fixture's file, so what a killed run leaves is never mixed with an
    // earlier run's.
    blackbox::WriteFile(box_.UserDsn(), before);
    pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    // The child execs odbcadm itself rather than a shell, so SIGKILL reaches the process doing the
    // writing; its environment comes from the sandbox, so it writes the sandbox's files.
    if (pid == 0) {
      int null = ::open("/dev/null", O_WRONLY);
      ::dup2(null, STDOUT_FILENO);
      std::vector<std::string> env = box_.Environment({});
      std::vector<char *> envp;
      for (std::string &e : env)
        envp.push_back(e.data());
      envp.push_back(nullptr);
      std::string program = HVL_ODBCADM;
      char quiet[] = "--quiet";
      char import[] = "import";
      char *argv[] = {program.data(), import, quiet, tmpl_.data(), nullptr};
      ::execve(argv[0], argv, envp.data());
      ::_exit(127);
    }
    // A run that finished before its delay ran out leaves the whole template, which also passes.
    std::this_thread::sleep_for(std::chrono::milliseconds(delay));
    ::kill(pid, SIGKILL);
    int status = 0;
    ::waitpid(pid, &status, 0);
    seen.push_back(blackbox::ReadFile(box_.UserDsn()));
  }
  // One uninterrupted import gives the only other state a killed run may leave.
  blackbox::WriteFile(box_.UserDsn(), before);
  ASSERT_EQ(Run({"import", "-q", tmpl_}).status, 0);
  const std::string whole = blackbox::ReadFile(box_.UserDsn());
  for (const std::string &file : seen)
    EXPECT_TRUE(file == before || file == whole) << file.size() << " bytes";
}

// --check writes nothing and says what would be done; --diff names the keys,
// passwords masked; the JSON result says the same.
TEST_F(Scripting, CheckAndDiffWriteNothingAndMaskPasswords) {
  // sales changes Server and Password, fresh is new and holds PWD, and same matches what is
  // imported first.
  const std::string text = "[sales]\nDriver = Fake Driver\nServer = db2\nPassword = n3w\n"
                           "Trace = No\n\n[fresh]\nDriver = Fake Driver\nPWD = s3cret\n\n"
                           "[same]\nDriver = Fake Driver\n";
  RunWith("[same]\nDriver = Fake Driver\n", "import -");
  const std::string before = Files();
  blackbox::Result r = RunWith(text, "import --check --diff -");
  EXPECT_EQ(r.status, 0) << r.err;
  // Both password keys are shown as eight asterisks on both sides even though the values differ, a
  // key that did not exist shows (none), and Trace, unchanged, is not listed.
  EXPECT_EQ(r.out, "sales: changed\n  Server: 'db1' -> 'db2'\n  Password: ******** -> ********\n"
                   "fresh: added\n  Driver: (none) -> 'Fake Driver'\n  PWD: (none) -> ********\n"
                   "same: unchanged\n");
  EXPECT_EQ(Files(), before);

  r = RunWith(text, "import --check --diff --json -");
  EXPECT_EQ(r.status, 0) << r.err;
  // Neither real password may appear anywhere in the JSON text, not just in the key lists.
  EXPECT_EQ(r.out.find("n3w"), std::string::npos);
  EXPECT_EQ(r.out.find("s3cret"), std::string::npos);
  nlohmann::json doc = nlohmann::json::parse(r.out);
  EXPECT_EQ(doc["changed"], true);
  EXPECT_EQ(doc["check"], true);
  // Sections are reported in template order: sales, fresh, same.
  ASSERT_EQ(doc["sections"].size(), 3u);
  EXPECT_EQ(doc["sections"][0],
            nlohmann::json::parse(R"({"name": "sales", "kind": "data source", "scope": "user",
              "file": ")" + box_.UserDsn() +
                                  R"(", "result": "changed", "keys": [
              {"key": "Server", "old": "db1", "new": "db2"},
              {"key": "Password", "old": "********", "new": "********"}]})"));
  // A key missing before the import is null in JSON, where the text form prints (none).
  EXPECT_EQ(doc["sections"][1]["keys"][1],
            nlohmann::json::parse(R"({"key": "PWD", "old": null, "new": "********"})"));
  EXPECT_EQ(doc["sections"][2]["result"], "unchanged");
  EXPECT_EQ(Files(), before);

  // Done for real, then once more: nothing left to do, no byte changed.
  r = RunWith(text, "import --json -");
  EXPECT_EQ(nlohmann::json::parse(r.out)["changed"], true);
  EXPECT_EQ(nlohmann::json::parse(r.out)["check"], false);
  const std::string once = Files();
  // The second identical import reports changed false, lists no keys for an unchanged section and
  // rewrites no byte.
  r = RunWith(text, "import --json -");
  doc = nlohmann::json::parse(r.out);
  EXPECT_EQ(doc["changed"], false);
  EXPECT_FALSE(doc["sections"][0].contains("keys"));
  EXPECT_EQ(Files(), once);
}

// --replace leaves each section with exactly the template's keys, as
// unixODBC's odbcinst -i -s does, yet changes no byte when nothing differs.
TEST_F(Scripting, ReplaceDropsTheKeysTheTemplateLeftOut) {
  // The template keeps Driver and Server and leaves out Password and Trace.
  const std::string text = "[sales]\nDriver = Fake Driver\nServer = db1\n";
  blackbox::Result r = RunWith(text, "import --replace --diff -");
  EXPECT_EQ(r.status, 0) << r.err;
  // The dropped keys are listed as going to (none), the password still masked.
  EXPECT_EQ(r.out, "sales: changed\n  Password: ******** -> (none)\n  Trace: 'No' -> (none)\n");
  EXPECT_EQ(blackbox::ReadFile(box_.UserDsn()), "[ODBC Data Sources]\nsales = Fake Driver\n\n"
                                                "[sales]\nDriver = Fake Driver\nServer = db1\n");
  const std::string once = Files();
  r = RunWith(text, "import --replace -");
  EXPECT_EQ(r.out, "sales: unchanged\n");
  EXPECT_EQ(Files(), once);
  // --replace together with --absent is refused with status 2.
  EXPECT_EQ(RunWith(text, "import --replace --absent -").status, 2);
  // A key held twice in two cases keeps one entry, the template's.
  blackbox::WriteFile(box_.UserDsn(), "[ODBC Data Sources]\nsales = Fake Driver\n\n"
                                      "[sales]\nDriver = Fake Driver\nSERVER=h1\nserver=h2\n");
  // SERVER=h1 and server=h2 differ only in case; the replace leaves one entry, Server=db1.
  r = RunWith(text, "import --replace -");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(blackbox::ReadFile(box_.UserDsn()),
            "[ODBC Data Sources]\nsales = Fake Driver\n\n[sales]\nDriver = Fake Driver\n"
            "Server=db1\n");
}

// Removal converges: a template's sections go, then are absent; a name that
// is gone already is no error with --if-exists.
TEST_F(Scripting, RemovalByTemplateAndIfExistsConverge) {
  // other goes to the user file, and shared, after the "# scope: system" line, to the system file.
  RunWith("[other]\nDriver = Fake Driver\n# scope: system\n[shared]\nDriver = Fake Driver\n",
          "import -");
  // Keys inside a removal template are ignored; ghost exists nowhere and shared is system-scoped.
  const std::string text = "[sales]\nanything = ignored\n[ghost]\n# scope: system\n[shared]\n";
  blackbox::Result r = RunWith(text, "remove -f -");
  EXPECT_EQ(r.status, 0) << r.err;
  // A section that is already gone is reported absent and does not make the run fail.
  EXPECT_EQ(r.out, "sales: removed\nghost: absent\nshared: removed\n");
  EXPECT_FALSE(blackbox::IniHasSection(box_.UserDsn(), "sales"));
  // The listing line under "ODBC Data Sources" goes with the section.
  EXPECT_FALSE(blackbox::IniValue(box_.UserDsn(), "ODBC Data Sources", "sales"));
  EXPECT_TRUE(blackbox::IniHasSection(box_.UserDsn(), "other"));
  EXPECT_FALSE(blackbox::IniHasSection(box_.SystemDsn(), "shared"));
  const std::string once = Files();
  // Importing the same template with --absent then finds every section absent and changes nothing,
  // so repeated runs converge.
  r = RunWith(text, "import --absent --json -");
  EXPECT_EQ(r.status, 0) << r.err;
  nlohmann::json doc = nlohmann::json::parse(r.out);
  EXPECT_EQ(doc["changed"], false);
  for (const auto &s : doc["sections"])
    EXPECT_EQ(s["result"], "absent");
  EXPECT_EQ(Files(), once);
  // The driver manager's own sections are never a template's to remove.
  r = RunWith("[ODBC]\n", "remove -f -");
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("[ODBC] holds the driver manager's settings"), std::string::npos) << r.err;

  // Removing a missing name fails; with --if-exists it succeeds and reports the section absent.
  r = Run({"remove", "ghost"});
  EXPECT_EQ(r.status, 1);
  r = Run({"remove", "ghost", "--if-exists", "--json"});
  EXPECT_EQ(r.status, 0) << r.err;
  doc = nlohmann::json::parse(r.out);
  EXPECT_EQ(doc["changed"], false);
  EXPECT_EQ(doc["sections"][0]["result"], "absent");
  r = Run({"remove", "other", "--if-exists", "--json", "--no-window"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(nlohmann::json::parse(r.out)["sections"][0]["result"], "removed");
  EXPECT_FALSE(blackbox::IniHasSection(box_.UserDsn(), "other"));
}

// add, configure and remove say in JSON what they changed; an error is a
// JSON document too, with the message that standard error has.
TEST_F(Scripting, WritesReportTheirResultAsJson) {
  // status is the expected exit code; result is the expected "result" of the single reported
  // section.
  struct Step {
    std::vector<std::string> args;
    int status;
    std::string result; // empty: an error document
  } const steps[] = {
      {{"add", "Fake Driver", "DSN=j1", "Server=a", "--no-window", "--json", "--diff"}, 0, "added"},
      {{"configure", "j1", "Server=a", "--no-window", "--json"}, 0, "unchanged"},
      {{"configure", "j1", "Server=b", "--no-window", "--json", "--diff"}, 0, "changed"},
      {{"add", "Fake Driver", "DSN=j1", "--no-window", "--json"}, 1, ""},
      {{"remove", "j1", "--no-window", "--json"}, 0, "removed"},
      {{"remove", "j1", "--json"}, 1, ""},
  };
  // The steps share state in order: j1 is added, configured twice, added again (status 1),
  // removed, and removed again (status 1).
  for (const Step &s : steps) {
    SCOPED_TRACE(s.args[0] + " " + s.args[1]);
    blackbox::Result r = Run(s.args);
    EXPECT_EQ(r.status, s.status) << r.err;
    nlohmann::json doc = nlohmann::json::parse(r.out);
    if (s.result.empty()) {
      EXPECT_EQ(doc["changed"], false);
      EXPECT_EQ(doc["section"], "j1");
      // The JSON error text must appear within standard error, so both report the same message.
      EXPECT_NE(r.err.find(doc["error"].get<std::string>()), std::string::npos) << r.err;
      continue;
    }
    ASSERT_EQ(doc["sections"].size(), 1u) << doc;
    // changed is true for added, changed and removed, and false only for unchanged.
    EXPECT_EQ(doc["changed"], s.result != "unchanged");
    EXPECT_EQ(doc["sections"][0]["result"], s.result);
    EXPECT_EQ(doc["sections"][0]["file"], box_.UserDsn());
    // Only the configure that turns Server from a to b with --diff lists a key.
    if (s.result == "changed") {
      EXPECT_EQ(doc["sections"][0]["keys"],
                nlohmann::json::parse(R"([{"key": "Server", "old": "a", "new": "b"}])"));
    }
  }
}

} // namespace
