// Side-by-side timings of "odbcadm check" and "odbcadm list" on the same
// generated configurations: check may take at most twice as long as list.
// Each configuration holds N system data sources (five keys each) of the
// drivers a Debian system registers, in one of three forms: each naming its
// driver by name, each naming a library by path, each naming a driver that
// is not registered (a finding for every one of them).
//
//   check_bench            50,000 data sources
//   check_bench N ...      those sizes instead
//
// Each program runs three times in fresh processes; the best run counts. The
// processor time (user and system) is printed beside the time on the clock,
// which a machine busy with other work inflates.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

struct Took {
  double wall = -1, cpu = -1;
};

// Runs odbcadm with args in the configuration folder dir, its output thrown
// away; the status goes to status.
Took Run(const std::string &dir, const std::vector<std::string> &args, int &status) {
  std::fflush(stdout);
  auto start = Clock::now();
  pid_t pid = ::fork();
  if (pid < 0)
    return {};
  if (pid == 0) {
    ::setenv("ODBCINI", (dir + "/user.ini").c_str(), 1);
    ::setenv("ODBCSYSINI", dir.c_str(), 1);
    ::setenv("HOME", dir.c_str(), 1);
    std::FILE *out = std::freopen("/dev/null", "w", stdout);
    std::FILE *err = std::freopen("/dev/null", "w", stderr);
    (void)out;
    (void)err;
    std::vector<char *> argv{const_cast<char *>(HVL_ODBCADM)};
    for (const std::string &a : args)
      argv.push_back(const_cast<char *>(a.c_str()));
    argv.push_back(nullptr);
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }
  struct rusage usage {};
  ::wait4(pid, &status, 0, &usage);
  double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  auto secs = [](const timeval &t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; };
  return {seconds, secs(usage.ru_utime) + secs(usage.ru_stime)};
}

Took Best(const std::string &dir, const std::vector<std::string> &args) {
  Took best;
  for (int i = 0; i < 3; ++i) {
    int status = 0;
    Took t = Run(dir, args, status);
    if (!WIFEXITED(status) || WEXITSTATUS(status) > 1) {
      std::fprintf(stderr, "odbcadm %s failed\n", args[0].c_str());
      return {};
    }
    if (best.wall < 0 || t.wall < best.wall)
      best = t;
  }
  return best;
}

std::string Prepare(const std::string &root, const char *form, int n) {
  std::string dir = root + "/" + form + "-" + std::to_string(n);
  std::filesystem::create_directories(dir);
  std::ofstream(dir + "/odbcinst.ini")
      << "[PostgreSQL Unicode]\nDescription=PostgreSQL ODBC driver (Unicode version)\n"
         "Driver=psqlodbcw.so\nSetup=libodbcpsqlS.so\n\n"
         "[SQLite3]\nDescription=SQLite3 ODBC Driver\nDriver=libsqlite3odbc.so\n"
         "Setup=libsqlite3odbc.so\n";
  std::ofstream out(dir + "/odbc.ini");
  out << "[ODBC Data Sources]\n";
  for (int i = 0; i < n; ++i)
    out << "ds" << i << " = SQLite3\n";
  const std::string driver = std::string(form) == "by-name"   ? "SQLite3"
                             : std::string(form) == "by-path" ? "/usr/lib/odbc/libbench.so"
                                                              : "Nobody";
  for (int i = 0; i < n; ++i)
    out << "\n[ds" << i << "]\nDriver = " << (i % 2 == 0 ? driver : "PostgreSQL Unicode")
        << "\nDatabase = /srv/db" << i << ".sqlite\nDescription = source " << i
        << "\nServername = db" << i % 7 << "\nPort = 5432\n";
  return dir;
}

} // namespace

int main(int argc, char **argv) {
  std::vector<int> sizes;
  for (int i = 1; i < argc; ++i)
    sizes.push_back(std::atoi(argv[i]));
  if (sizes.empty())
    sizes = {50000};
  char pattern[] = "/tmp/hvl-check-bench-XXXXXX";
  if (::mkdtemp(pattern) == nullptr)
    return 1;
  const std::string root = pattern;
  std::printf("%-8s %-8s %10s %10s %6s   %10s %10s %6s\n", "sources", "form", "list wall",
              "check wall", "ratio", "list cpu", "check cpu", "ratio");
  int failed = 0;
  for (int n : sizes) {
    for (const char *form : {"by-name", "by-path", "unknown"}) {
      std::string dir = Prepare(root, form, n);
      Took list = Best(dir, {"list"});
      Took check = Best(dir, {"check"});
      double ratio = list.wall > 0 ? check.wall / list.wall : 0;
      double cpuRatio = list.cpu > 0 ? check.cpu / list.cpu : 0;
      std::printf("%-8d %-8s %10.3f %10.3f %6.2f   %10.3f %10.3f %6.2f%s\n", n, form, list.wall,
                  check.wall, ratio, list.cpu, check.cpu, cpuRatio,
                  ratio > 2 ? "  (more than twice)" : "");
      failed += ratio > 2 ? 1 : 0;
    }
  }
  std::filesystem::remove_all(root);
  return failed == 0 ? 0 : 1;
}
