// check --connect: each data source opened as a program opens it, through
// the machine's driver manager (unixODBC's libodbc.so.2, loaded at run time)
// with SQLDriverConnect and no prompt. This is the only part of check that
// runs anybody's code, and it runs it in a child process (check_child),
// never in odbcadm: all connections within one deadline, a library that hung
// once not tried again. Run as root, it first says which of the libraries it
// is about to run another user owns or may change.
#include <dlfcn.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "check.h"

namespace odbcadm::check {

namespace {

constexpr char kDriverManager[] = "libodbc.so.2";

// The few calls of the ODBC API that a connection needs, with the types of
// their parameters on this platform.
using Handle = void *;
using AllocHandleFn = std::int16_t (*)(std::int16_t, Handle, Handle *);
using SetEnvAttrFn = std::int16_t (*)(Handle, std::int32_t, void *, std::int32_t);
using SetConnectAttrFn = std::int16_t (*)(Handle, std::int32_t, void *, std::int32_t);
using DriverConnectFn = std::int16_t (*)(Handle, void *, unsigned char *, std::int16_t,
                                         unsigned char *, std::int16_t, std::int16_t *,
                                         std::uint16_t);
using GetDiagRecFn = std::int16_t (*)(std::int16_t, Handle, std::int16_t, unsigned char *,
                                      std::int32_t *, unsigned char *, std::int16_t,
                                      std::int16_t *);
using DisconnectFn = std::int16_t (*)(Handle);
using FreeHandleFn = std::int16_t (*)(std::int16_t, Handle);

constexpr std::int16_t kHandleEnv = 1;
constexpr std::int16_t kHandleDbc = 2;
constexpr std::int32_t kAttrOdbcVersion = 200;
constexpr std::int32_t kAttrLoginTimeout = 103;
constexpr std::intptr_t kOdbc3 = 3;
constexpr std::int16_t kNts = -3;
constexpr std::uint16_t kNoPrompt = 0;
constexpr int kLoginSeconds = 30;
// All connections of a run together; a child still busy then is stopped.
constexpr int kConnectSeconds = 60;

bool Succeeded(std::int16_t rc) {
  return rc == 0 || rc == 1;
}

// "DSN=name", the name braced when it holds what ends or opens a value.
std::string ConnectionString(const std::string &name) {
  if (name.find_first_of(";{}") == std::string::npos && name.find_first_of(" \t") != 0)
    return "DSN=" + name;
  std::string braced = "DSN={";
  for (char c : name) {
    braced += c;
    if (c == '}')
      braced += '}';
  }
  return braced + "}";
}

// In the child: the answer written to fd. "!" when the driver manager cannot
// be loaded (with the loader's reason), "+" on success, else "-STATE\n" and
// the diagnostic message.
std::string ConnectHere(const std::string &name) {
  void *dm = ::dlopen(kDriverManager, RTLD_NOW | RTLD_LOCAL);
  if (dm == nullptr) {
    const char *why = ::dlerror();
    return std::string("!") + (why != nullptr ? why : "");
  }
  auto allocHandle = reinterpret_cast<AllocHandleFn>(::dlsym(dm, "SQLAllocHandle"));
  auto setEnvAttr = reinterpret_cast<SetEnvAttrFn>(::dlsym(dm, "SQLSetEnvAttr"));
  auto setConnectAttr = reinterpret_cast<SetConnectAttrFn>(::dlsym(dm, "SQLSetConnectAttr"));
  auto driverConnect = reinterpret_cast<DriverConnectFn>(::dlsym(dm, "SQLDriverConnect"));
  auto getDiagRec = reinterpret_cast<GetDiagRecFn>(::dlsym(dm, "SQLGetDiagRec"));
  auto disconnect = reinterpret_cast<DisconnectFn>(::dlsym(dm, "SQLDisconnect"));
  auto freeHandle = reinterpret_cast<FreeHandleFn>(::dlsym(dm, "SQLFreeHandle"));
  if (allocHandle == nullptr || setEnvAttr == nullptr || setConnectAttr == nullptr ||
      driverConnect == nullptr || getDiagRec == nullptr || disconnect == nullptr ||
      freeHandle == nullptr)
    return std::string("!") + kDriverManager + " lacks the ODBC functions it should export";
  Handle env = nullptr;
  Handle dbc = nullptr;
  if (!Succeeded(allocHandle(kHandleEnv, nullptr, &env)))
    return "-HY001\nthe driver manager could not make an environment";
  setEnvAttr(env, kAttrOdbcVersion, reinterpret_cast<void *>(kOdbc3), 0);
  if (!Succeeded(allocHandle(kHandleDbc, env, &dbc)))
    return "-HY001\nthe driver manager could not make a connection";
  setConnectAttr(dbc, kAttrLoginTimeout,
                 reinterpret_cast<void *>(static_cast<std::intptr_t>(kLoginSeconds)), 0);
  std::string in = ConnectionString(name);
  std::vector<unsigned char> text(in.begin(), in.end());
  text.push_back('\0');
  unsigned char out[1024] = {};
  std::int16_t outLength = 0;
  std::int16_t rc =
      driverConnect(dbc, nullptr, text.data(), kNts, out, sizeof out, &outLength, kNoPrompt);
  if (Succeeded(rc)) {
    disconnect(dbc);
    freeHandle(kHandleDbc, dbc);
    freeHandle(kHandleEnv, env);
    return "+";
  }
  // The first record that is an error (not a warning, class 01), else the
  // first one.
  std::string first;
  std::string answer;
  for (std::int16_t record = 1; record <= 8 && answer.empty(); ++record) {
    unsigned char state[6] = {};
    std::int32_t native = 0;
    unsigned char message[2048] = {};
    std::int16_t length = 0;
    if (!Succeeded(
            getDiagRec(kHandleDbc, dbc, record, state, &native, message, sizeof message, &length)))
      break;
    message[sizeof message - 1] = '\0';
    std::string candidate = std::string("-") + reinterpret_cast<char *>(state) + "\n" +
                            reinterpret_cast<char *>(message);
    if (first.empty())
      first = candidate;
    if (state[0] != '0' || state[1] != '1')
      answer = candidate;
  }
  if (answer.empty())
    answer = first;
  freeHandle(kHandleDbc, dbc);
  freeHandle(kHandleEnv, env);
  return answer.empty() ? "-\nthe driver manager gave no reason" : answer;
}

// Runs ConnectHere in a child; the answer, or empty with why set.
std::string ConnectInChild(const std::string &name, std::chrono::steady_clock::time_point deadline,
                           bool &hung, std::string &why) {
  ChildRun run = RunInChild([&name] { return ConnectHere(name); }, deadline);
  hung = run.timedOut;
  if (!run.started)
    why = "cannot start a process to connect in: " + run.error;
  else if (run.timedOut)
    why = "the driver did not answer within the " + std::to_string(kConnectSeconds) +
          " seconds that check gives all connections together";
  else if (!run.answered)
    why = WIFSIGNALED(run.status) ? "connecting crashed the process (" + SignalOf(run.status) + ")"
                                  : "connecting ended the process (the driver's code exited)";
  return run.answered ? run.answer : std::string();
}

std::string UserName(uid_t uid) {
  if (const passwd *pw = ::getpwuid(uid); pw != nullptr && pw->pw_name != nullptr)
    return "'" + std::string(pw->pw_name) + "'";
  return "with id " + std::to_string(uid);
}

// Why running path as root hands root to another user: it, or a folder on
// its way, is owned by another user or may be changed by others. Empty when
// only root can change it.
std::string Exposure(const std::string &path) {
  char real[PATH_MAX];
  if (::realpath(path.c_str(), real) == nullptr)
    return {};
  std::string at = real;
  struct stat st {};
  if (::stat(real, &st) != 0)
    return {};
  char mode[8];
  std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(st.st_mode & 07777));
  if (st.st_uid != 0)
    return std::string(real) + " is owned by the user " + UserName(st.st_uid);
  if ((st.st_mode & S_IWOTH) != 0)
    return std::string(real) + " may be changed by every user (mode " + mode + ")";
  if ((st.st_mode & S_IWGRP) != 0 && st.st_gid != 0)
    return std::string(real) + " may be changed by its group (mode " + mode + ")";
  while (at.size() > 1) {
    at = at.substr(0, std::max<std::size_t>(1, at.rfind('/')));
    if (::stat(at.c_str(), &st) != 0)
      return {};
    std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(st.st_mode & 07777));
    if (st.st_uid != 0)
      return "its folder " + at + " is owned by the user " + UserName(st.st_uid) +
             ", who may put another file in its place";
    // In a sticky folder (/tmp) only an entry's owner may replace it.
    if ((st.st_mode & S_ISVTX) != 0)
      continue;
    if ((st.st_mode & S_IWOTH) != 0)
      return "its folder " + at + " may be written by every user (mode " + mode + ")";
    if ((st.st_mode & S_IWGRP) != 0 && st.st_gid != 0)
      return "its folder " + at + " may be written by its group (mode " + mode + ")";
  }
  return {};
}

// The files that connecting loads, as the loader would find them: the
// driver manager's, and each data source's driver with what it needs.
void WarnOfForeignCode(const Configuration &config, const std::vector<std::string> &names,
                       Findings &out) {
  std::vector<std::string> libraries{kDriverManager};
  for (const std::string &name : names) {
    std::string library = LibraryOf(config, name);
    if (!library.empty())
      libraries.push_back(library);
  }
  std::unordered_set<std::string> said;
  for (const std::string &library : libraries) {
    for (const std::string &path : PlanLoad(library).loaded) {
      if (!said.insert(path).second)
        continue;
      std::string why = Exposure(path);
      if (why.empty())
        continue;
      Finding f;
      f.severity = Severity::Warning;
      f.code = "library-not-root-owned";
      f.file = path;
      f.message = "--connect runs the code of " + path + " as root, and " + why +
                  ": that user can run anything as root through it";
      f.fix = "Connect as an ordinary user (the one who owns it), or let root alone own the "
              "library and its folders (chown root:root, chmod go-w).";
      Complain("warning: " + f.message);
      out.push_back(std::move(f));
    }
  }
}

// The driver manager's library as the loader finds it; false, with an error
// added, when it cannot be loaded.
bool DriverManagerLoads(Findings &out) {
  const LoadPlan &plan = PlanLoad(kDriverManager);
  std::string why;
  std::string fix = "Install unixODBC's library: apt install libodbc2.";
  if (plan.elf->status != ElfFile::kOk) {
    why = plan.path.empty() ? "it is not found by the loader's search"
                            : plan.path + " is no library of this system";
  } else if (!plan.missing.empty()) {
    const Unresolved &u = plan.missing.front();
    why = plan.path + " needs " + u.name +
          (u.neededBy == plan.path ? "" : " (through " + u.neededBy + ")") + ", which is not found";
    fix = "Install the package that provides " + u.name + " (on Debian " + PackageOf(u.name) +
          "): apt install " + PackageOf(u.name) + ".";
  } else {
    return true;
  }
  Finding f;
  f.severity = Severity::Error;
  f.code = "driver-manager-missing";
  f.message = std::string("unixODBC's driver manager (") + kDriverManager +
              ") cannot be loaded, so no connection was tried: " + why;
  f.fix = fix;
  out.push_back(std::move(f));
  return false;
}

} // namespace

std::vector<Connection> Connect(const Configuration &config, const std::vector<std::string> &names,
                                Findings &out) {
  std::vector<Connection> connections;
  if (names.empty() || !DriverManagerLoads(out))
    return connections;
  if (::geteuid() == 0)
    WarnOfForeignCode(config, names, out);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(kConnectSeconds);
  std::unordered_map<std::string, std::string> hungLibraries; // library -> data source
  for (const std::string &name : names) {
    Connection c;
    c.name = name;
    std::string library = LibraryOf(config, name);
    std::string path = library.empty() ? std::string() : PlanLoad(library).path;
    auto hung = hungLibraries.find(path);
    if (!path.empty() && hung != hungLibraries.end()) {
      c.tried = false;
      c.message = "not tried: connecting to '" + hung->second + "' through the same library " +
                  path + " did not answer";
    } else if (std::chrono::steady_clock::now() >= deadline) {
      c.tried = false;
      c.message = "not tried: the " + std::to_string(kConnectSeconds) +
                  " seconds for all connections were used up";
    }
    if (!c.tried) {
      Finding f;
      f.severity = Severity::Warning;
      f.subject = "data source";
      f.name = name;
      f.code = "connect-not-tried";
      f.message = "connecting to '" + name + "' was " + c.message;
      f.fix = "Connect to it alone: odbcadm check " + name + " --connect.";
      out.push_back(std::move(f));
      connections.push_back(std::move(c));
      continue;
    }
    std::string why;
    bool timedOut = false;
    std::string answer = ConnectInChild(name, deadline, timedOut, why);
    if (timedOut && !path.empty())
      hungLibraries.emplace(path, name);
    if (!answer.empty() && answer[0] == '!') {
      Finding f;
      f.severity = Severity::Error;
      f.subject = "file";
      f.code = "driver-manager-missing";
      f.message = std::string("unixODBC's driver manager (") + kDriverManager +
                  ") cannot be loaded, so no connection was tried: " + answer.substr(1);
      f.fix = "Install unixODBC's library (the Debian package libodbc2) and what it needs.";
      out.push_back(std::move(f));
      return connections;
    }
    if (answer == "+") {
      c.ok = true;
      c.message = "connected";
    } else if (!answer.empty()) {
      std::size_t newline = answer.find('\n');
      std::string state = answer.substr(1, newline == std::string::npos ? 0 : newline - 1);
      if (!state.empty())
        c.sqlstate = state;
      c.message = newline == std::string::npos ? std::string() : answer.substr(newline + 1);
    } else {
      c.message = why;
    }
    if (!c.ok) {
      Finding f;
      f.severity = Severity::Error;
      f.subject = "data source";
      f.name = name;
      f.code = "connect-failed";
      f.message = "connecting to '" + name + "' failed" +
                  (c.sqlstate ? " with SQLSTATE " + *c.sqlstate : std::string()) + ": " + c.message;
      f.fix =
          c.sqlstate && (*c.sqlstate == "IM002" || *c.sqlstate == "01000")
              ? "See the findings above for its driver; odbcadm check " + name + " names the cause."
              : "Correct what the driver's message names (server, database, login) with "
                "odbcadm configure " +
                    name + ".";
      out.push_back(std::move(f));
    }
    connections.push_back(std::move(c));
  }
  return connections;
}

} // namespace odbcadm::check
