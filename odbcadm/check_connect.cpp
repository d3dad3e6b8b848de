// check --connect: each data source opened as a program opens it, through
// the machine's driver manager (unixODBC's libodbc.so.2, loaded at run time)
// with SQLDriverConnect and no prompt. Each connection is made in a child
// process: the driver is loaded there, never into odbcadm.
#include <dlfcn.h>
#include <sys/wait.h>

#include <cstdint>
#include <string>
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
// The child is stopped when the driver has not answered by then.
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
std::string ConnectInChild(const std::string &name, std::string &why) {
  ChildRun run = RunInChild([&name] { return ConnectHere(name); }, kConnectSeconds);
  if (!run.started)
    why = "cannot start a process to connect in: " + run.error;
  else if (run.timedOut)
    why = "the driver did not answer in " + std::to_string(kConnectSeconds) + " seconds";
  else if (run.answer.empty())
    why = WIFSIGNALED(run.status) ? "connecting crashed the process (" + SignalOf(run.status) + ")"
                                  : "connecting ended the process";
  return run.started && !run.timedOut ? run.answer : std::string();
}

} // namespace

std::vector<Connection> Connect(const std::vector<std::string> &names, Findings &out) {
  std::vector<Connection> connections;
  for (const std::string &name : names) {
    Connection c;
    c.name = name;
    std::string why;
    std::string answer = ConnectInChild(name, why);
    if (!answer.empty() && answer[0] == '!') {
      Finding f;
      f.error = true;
      f.subject = "file";
      f.code = "driver-manager-missing";
      f.message = std::string("unixODBC's driver manager (") + kDriverManager +
                  ") cannot be loaded, so no connection was tried: " + answer.substr(1);
      f.fix = "Install unixODBC's library (the Debian package libodbc2).";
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
      f.error = true;
      f.subject = "data source";
      f.name = name;
      f.code = "connect-failed";
      f.message = "connecting to '" + name + "' failed" +
                  (c.sqlstate ? " with SQLSTATE " + *c.sqlstate : std::string()) + ": " + c.message;
      f.fix = "Correct what the driver's message names (server, database, login) with "
              "odbcadm configure " +
              name + ".";
      out.push_back(std::move(f));
    }
    connections.push_back(std::move(c));
  }
  return connections;
}

} // namespace odbcadm::check
