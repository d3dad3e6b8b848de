// The connection prompt on the connect path: the call that needs no dialog
// (credentials stored with a data source of every key), in a fresh process
// and warm, with N data sources in odbc.ini; beside it unixODBC's libodbcinst
// doing the same fourteen reads of the same file with
// SQLGetPrivateProfileString. Every measurement runs in a child process of
// its own that loads one of the two, so their symbols and caches never meet.
//
//   drvconn_bench            N = 100, 1000, 10000
//   drvconn_bench --quick    N = 100 only
//   drvconn_bench --no-peer  the prompt only
//
// Both children load their library before the clock starts; "cold" is the
// first call in the process, the file not yet read. "warm" is the mean of
// the calls after it. Before it exits, each child of ours changes the file
// and checks that the next call sees the change (never a stale answer).
#include <dlfcn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "pelmarinst.h"
#include "support/temp_config.h"

namespace {

using Clock = std::chrono::steady_clock;
using Prompt = RETCODE (*)(HWND, char *, std::uint32_t, std::int32_t *, unsigned, UWORD *);

const char *const kPeer = "libodbcinst.so.2";
const char *const kKeys[14] = {"Description",    "ServerType",   "FetchBufferSize", "Host",
                               "Port",           "Database",     "Protocol",        "Options",
                               "ReadOnly",       "UserName",     "Password",        "NoLoginBox",
                               "DeferLongFetch", "ServerOptions"};

double Micros(Clock::time_point a, Clock::time_point b) {
  return std::chrono::duration<double, std::micro>(b - a).count();
}

// The thread's own processor time, in microseconds: what a call costs even
// when a busy machine keeps the process waiting for a processor.
double CpuMicros() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) * 1e6 + static_cast<double>(t.tv_nsec) / 1e3;
}

void Generate(const std::string &path, int n, const std::string &changedHost = "") {
  std::ofstream out(path, std::ios::trunc);
  out << "[ODBC Data Sources]\n";
  for (int i = 0; i < n; ++i)
    out << "dsn" << i << "=Halvern Generic ODBC\n";
  for (int i = 0; i < n; ++i) {
    std::string host = "db" + std::to_string(i) + ".example.com";
    if (i == n / 2 && !changedHost.empty())
      host = changedHost;
    out << "\n[dsn" << i << "]\n"
        << "Driver=/opt/halvern/hvlodbc.so\n"
        << "Description=Data source number " << i << "\n"
        << "ServerType=PostgreSQL\nFetchBufferSize=100\n"
        << "Host=" << host << "\nPort=5432\n"
        << "Database=sales" << i << "\nProtocol=TCP/IP\nOptions=-c\nReadOnly=No\n"
        << "UserName=user" << i << "\nPassword=secret" << i
        << "\nNoLoginBox=No\nDeferLongFetch=No\nServerOptions=-q\n";
  }
}

// ---- the children ------------------------------------------------------------

// Prints "cold warm" in microseconds.
int Ours(int n, const std::string &file) {
  // The installer library first, as a driver manager's process has it, then
  // the setup library, as it is loaded for the prompt.
  if (dlopen(PELMARINST_PATH, RTLD_NOW | RTLD_GLOBAL) == nullptr) {
    std::fprintf(stderr, "drvconn_bench: %s\n", dlerror());
    return 1;
  }
  void *setup = dlopen(HVL_SETUP_PATH, RTLD_NOW | RTLD_LOCAL);
  auto prompt = setup != nullptr
                    ? reinterpret_cast<Prompt>(dlsym(setup, "_pelmardm_drvconn_dialbox"))
                    : nullptr;
  if (prompt == nullptr) {
    std::fprintf(stderr, "drvconn_bench: %s\n", dlerror());
    return 1;
  }
  std::string mid = "dsn" + std::to_string(n / 2);
  std::string list = "DSN=" + mid + std::string(2, '\0');
  std::vector<char> buffer(8192);
  auto call = [&]() {
    std::memcpy(buffer.data(), list.data(), list.size());
    std::int32_t state = 0;
    UWORD mode = ODBC_USER_DSN;
    return prompt(nullptr, buffer.data(), static_cast<std::uint32_t>(buffer.size()), &state, 1,
                  &mode);
  };
  auto t0 = Clock::now();
  RETCODE rc = call();
  double cold = Micros(t0, Clock::now());
  std::string expect = "HOST=db" + std::to_string(n / 2) + ".example.com;";
  if (rc != SQL_SUCCESS || std::strstr(buffer.data(), expect.c_str()) == nullptr ||
      std::strstr(buffer.data(), "PWD=secret") == nullptr) {
    std::fprintf(stderr, "drvconn_bench: unexpected result %d: %s\n", rc, buffer.data());
    return 1;
  }
  int count = 0;
  t0 = Clock::now();
  double cpu0 = CpuMicros();
  while (count < 100000 && (count % 64 != 0 || Micros(t0, Clock::now()) < 2e6)) {
    call();
    ++count;
  }
  double warm = Micros(t0, Clock::now()) / count;
  double warmCpu = (CpuMicros() - cpu0) / count;

  // Never stale: another writer changes the file between two calls.
  Generate(file, n, "changed.example.com");
  call();
  if (std::strstr(buffer.data(), "HOST=changed.example.com;") == nullptr) {
    std::fprintf(stderr, "drvconn_bench: stale after a change: %s\n", buffer.data());
    return 1;
  }
  std::printf("%.3f %.3f %.3f\n", cold, warm, warmCpu);
  return 0;
}

int Peer(int n) {
  void *h = dlopen(kPeer, RTLD_NOW | RTLD_LOCAL);
  if (h == nullptr)
    return 1;
  auto setMode = reinterpret_cast<BOOL (*)(UWORD)>(dlsym(h, "SQLSetConfigMode"));
  auto get = reinterpret_cast<int (*)(LPCSTR, LPCSTR, LPCSTR, LPSTR, int, LPCSTR)>(
      dlsym(h, "SQLGetPrivateProfileString"));
  if (setMode == nullptr || get == nullptr)
    return 1;
  std::string mid = "dsn" + std::to_string(n / 2);
  static char buf[4096];
  auto reads = [&] {
    for (const char *key : kKeys) {
      setMode(ODBC_USER_DSN);
      get(mid.c_str(), key, "", buf, sizeof buf, "odbc.ini");
    }
  };
  auto t0 = Clock::now();
  reads();
  double cold = Micros(t0, Clock::now());
  int count = 0;
  t0 = Clock::now();
  double cpu0 = CpuMicros();
  while (count < 20000 && (count % 16 != 0 || Micros(t0, Clock::now()) < 2e6)) {
    reads();
    ++count;
  }
  std::printf("%.3f %.3f %.3f\n", cold, Micros(t0, Clock::now()) / count,
              (CpuMicros() - cpu0) / count);
  return 0;
}

// ---- the parent ----------------------------------------------------------------

std::string gDir;

bool Measure(const char *which, int n, double *cold, double *warm, double *warmCpu) {
  std::string file = gDir + "/odbc.ini";
  Generate(file, n);
  // A file changed within the last clock ticks is compared byte for byte on
  // every read; let that window pass, as for any file not being edited.
  usleep(100000);
  int fds[2];
  if (pipe(fds) != 0)
    return false;
  pid_t pid = fork();
  if (pid == 0) {
    dup2(fds[1], 1);
    close(fds[0]);
    std::string ns = std::to_string(n);
    execl("/proc/self/exe", "drvconn_bench", "--child", which, ns.c_str(), file.c_str(),
          static_cast<char *>(nullptr));
    _exit(127);
  }
  close(fds[1]);
  char out[128] = "";
  ssize_t got = read(fds[0], out, sizeof out - 1);
  close(fds[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  if (got <= 0 || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
    return false;
  return std::sscanf(out, "%lf %lf %lf", cold, warm, warmCpu) == 3;
}

// Medians of `runs` fresh processes.
bool Median(const char *which, int n, int runs, double *cold, double *warm, double *warmCpu) {
  std::vector<double> c, w, u;
  for (int i = 0; i < runs; ++i) {
    double a = 0, b = 0, d = 0;
    if (!Measure(which, n, &a, &b, &d))
      return false;
    c.push_back(a);
    w.push_back(b);
    u.push_back(d);
  }
  std::sort(c.begin(), c.end());
  std::sort(w.begin(), w.end());
  std::sort(u.begin(), u.end());
  *cold = c[c.size() / 2];
  *warm = w[w.size() / 2];
  *warmCpu = u[u.size() / 2];
  return true;
}

std::string Show(double us) {
  char buf[32];
  if (us < 0)
    return "-";
  if (us < 1000)
    std::snprintf(buf, sizeof buf, "%.2f us", us);
  else if (us < 1e6)
    std::snprintf(buf, sizeof buf, "%.2f ms", us / 1000);
  else
    std::snprintf(buf, sizeof buf, "%.2f s", us / 1e6);
  return buf;
}

std::string Ratio(double ours, double peer) {
  char buf[32] = "-";
  if (ours > 0 && peer > 0)
    std::snprintf(buf, sizeof buf, peer / ours < 10 ? "%.2fx" : "%.0fx", peer / ours);
  return buf;
}

} // namespace

int main(int argc, char **argv) {
  if (argc == 5 && std::strcmp(argv[1], "--child") == 0) {
    int n = std::atoi(argv[3]);
    return std::strcmp(argv[2], "ours") == 0 ? Ours(n, argv[4]) : Peer(n);
  }
  bool quick = false, peer = true;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--quick") == 0) {
      quick = true;
    } else if (std::strcmp(argv[i], "--no-peer") == 0) {
      peer = false;
    } else {
      std::fprintf(stderr, "drvconn_bench: unknown option %s\n", argv[i]);
      return 2;
    }
  }
  // The folder is HOME, odbc.ini in it the user's, etc/ the system folder;
  // removed with everything in it when main returns.
  hvl::test::TempConfig config({"", "config", "etc", "odbc.ini"}, "drvconnbench");
  gDir = config.Root();
  if (peer) {
    void *h = dlopen(kPeer, RTLD_NOW | RTLD_LOCAL);
    if (h == nullptr) {
      std::fprintf(stderr, "drvconn_bench: %s not found (package unixodbc-dev); ours only\n",
                   kPeer);
      peer = false;
    } else {
      dlclose(h);
    }
  }
  std::printf("%-6s  %12s  %14s  %8s  %12s  %12s  %14s  %14s\n", "N", "prompt cold",
              "libodbcinst 14", "ratio", "prompt warm", "(its CPU)", "libodbcinst 14", "(its CPU)");
  std::printf("%-6s  %12s  %14s  %8s  %12s  %12s  %14s  %14s\n", "", "(1st call)", "reads, cold",
              "", "(each)", "", "reads, warm", "");
  int status = 0;
  for (int n : quick ? std::vector<int>{100} : std::vector<int>{100, 1000, 10000}) {
    double oc = -1, ow = -1, ou = -1, pc = -1, pw = -1, pu = -1;
    if (!Median("ours", n, 5, &oc, &ow, &ou)) {
      std::fprintf(stderr, "drvconn_bench: the prompt failed at N = %d\n", n);
      status = 1;
    }
    if (peer && !Median("peer", n, n >= 10000 ? 1 : 3, &pc, &pw, &pu))
      pc = pw = pu = -1;
    std::printf("%-6d  %12s  %14s  %8s  %12s  %12s  %14s  %14s\n", n, Show(oc).c_str(),
                Show(pc).c_str(), Ratio(oc, pc).c_str(), Show(ow).c_str(), Show(ou).c_str(),
                Show(pw).c_str(), Show(pu).c_str());
    std::fflush(stdout);
  }
  return status;
}
