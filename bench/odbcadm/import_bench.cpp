// Side-by-side timings of "odbcadm import" and unixODBC's "odbcinst -i -s -f"
// on the same generated templates, each into an empty configuration of its
// own, and the number of fsync and fdatasync calls that each makes (counted
// by strace, when it is installed).
//
//   import_bench                 200, 1,000, 10,000 and 100,000 sections
//   import_bench N ...           those sizes instead
//   import_bench --peer-max N    the peer only up to N sections (default
//                                200: it rewrites its file for every key of
//                                every section, and takes minutes for 1,000)
//
// Each size is run twice: the first run adds every section, the second finds
// nothing to do (the peer writes everything again).
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

constexpr char kPeer[] = "/usr/bin/odbcinst";
constexpr char kStrace[] = "/usr/bin/strace";

// The time a run took: on the clock, and the processor time of the program
// (user and system), which a machine busy with other work does not inflate.
struct Took {
  double wall = -1, cpu = -1;
};

// Runs argv with ODBCINI and ODBCSYSINI in dir, its output thrown away; the
// seconds it took, negative when it failed.
Took Run(const std::string &dir, const std::vector<std::string> &args) {
  std::fflush(stdout);
  auto start = Clock::now();
  pid_t pid = ::fork();
  if (pid < 0)
    return {};
  if (pid == 0) {
    ::setenv("ODBCINI", (dir + "/odbc.ini").c_str(), 1);
    ::setenv("ODBCSYSINI", dir.c_str(), 1);
    ::setenv("HOME", dir.c_str(), 1);
    std::FILE *out = std::freopen("/dev/null", "w", stdout);
    (void)out;
    std::vector<char *> argv;
    for (const std::string &a : args)
      argv.push_back(const_cast<char *>(a.c_str()));
    argv.push_back(nullptr);
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }
  int status = 0;
  struct rusage usage {};
  ::wait4(pid, &status, 0, &usage);
  double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
    return {};
  auto secs = [](const timeval &t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; };
  return {seconds, secs(usage.ru_utime) + secs(usage.ru_stime)};
}

// A fresh configuration with one driver, and the template of n data sources.
std::string Prepare(const std::string &root, const std::string &name, int n) {
  std::string dir = root + "/" + name + "-" + std::to_string(n);
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  std::ofstream(dir + "/odbcinst.ini") << "[ODBC Drivers]\nBench = Installed\n\n"
                                          "[Bench]\nDriver = /nowhere/bench.so\n";
  std::ofstream tmpl(dir + "/template.ini");
  for (int i = 0; i < n; ++i)
    tmpl << "[source" << i << "]\nDriver = Bench\nServer = db" << i % 97
         << ".example.com\nPort = 5432\nDatabase = sales\n\n";
  return dir;
}

// The fsync and fdatasync calls of one run, from strace's summary; -1 when
// strace is missing or failed.
long Syncs(const std::string &dir, const std::vector<std::string> &args) {
  if (::access(kStrace, X_OK) != 0)
    return -1;
  std::string log = dir + "/strace.txt";
  std::vector<std::string> traced = {kStrace, "-f", "-c", "-e", "trace=fsync,fdatasync", "-o", log};
  traced.insert(traced.end(), args.begin(), args.end());
  if (Run(dir, traced).wall < 0)
    return -1;
  std::ifstream in(log);
  std::string line;
  long total = 0;
  while (std::getline(in, line)) {
    std::istringstream words(line);
    std::vector<std::string> w;
    for (std::string word; words >> word;)
      w.push_back(word);
    // "% time seconds usecs/call calls [errors] syscall"
    if (w.size() >= 5 && (w.back() == "fsync" || w.back() == "fdatasync"))
      total += std::strtol(w[3].c_str(), nullptr, 10);
  }
  return total;
}

std::string Seconds(double s) {
  if (s < 0)
    return "failed";
  char text[32];
  std::snprintf(text, sizeof text, "%.3f s", s);
  return text;
}

std::string Count(long n) {
  return n < 0 ? std::string("-") : std::to_string(n);
}

} // namespace

int main(int argc, char **argv) {
  std::vector<int> sizes;
  int peerMax = 200;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--peer-max" && i + 1 < argc) {
      peerMax = std::atoi(argv[++i]);
    } else if (std::atoi(a.c_str()) > 0) {
      sizes.push_back(std::atoi(a.c_str()));
    } else {
      std::fprintf(stderr, "usage: import_bench [--peer-max N] [SECTIONS ...]\n");
      return 2;
    }
  }
  if (sizes.empty())
    sizes = {200, 1000, 10000, 100000};
  bool peer = ::access(kPeer, X_OK) == 0;
  if (!peer)
    std::fprintf(stderr, "import_bench: %s not found (package odbcinst): ours only\n", kPeer);
  if (::access(kStrace, X_OK) != 0)
    std::fprintf(stderr, "import_bench: %s not found (package strace): no fsync counts\n", kStrace);
  std::string root =
      std::filesystem::temp_directory_path() / ("import_bench." + std::to_string(::getpid()));
  std::printf("%-8s  %-28s  %12s  %12s  %8s\n", "sections", "run", "odbcadm", "odbcinst", "ratio");
  for (int n : sizes) {
    struct Side {
      Took first, second;
      long syncs = -1;
    } ours, theirs;
    auto measure = [&](const char *name, Side &side, bool isPeer) {
      std::string dir = Prepare(root, name, n);
      std::string tmpl = dir + "/template.ini";
      std::vector<std::string> args =
          isPeer ? std::vector<std::string>{kPeer, "-i", "-s", "-f", tmpl}
                 : std::vector<std::string>{HVL_ODBCADM, "import", "--quiet", tmpl};
      side.first = Run(dir, args);
      side.second = Run(dir, args);
      // Counted on a fresh configuration again, outside the timings.
      std::filesystem::remove(dir + "/odbc.ini");
      side.syncs = Syncs(dir, args);
    };
    measure("odbcadm", ours, false);
    bool peerRuns = peer && n <= peerMax;
    if (peerRuns)
      measure("odbcinst", theirs, true);
    auto row = [&](const char *what, double a, double b, bool have) {
      char ratio[32] = "-";
      if (have && a > 0 && b > 0)
        std::snprintf(ratio, sizeof ratio, "%.1fx", b / a);
      std::printf("%-8d  %-28s  %12s  %12s  %8s\n", n, what, Seconds(a).c_str(),
                  have ? Seconds(b).c_str() : "not run", ratio);
    };
    row("import into an empty file", ours.first.wall, theirs.first.wall, peerRuns);
    row("  processor time", ours.first.cpu, theirs.first.cpu, peerRuns);
    row("the same again (unchanged)", ours.second.wall, theirs.second.wall, peerRuns);
    row("  processor time", ours.second.cpu, theirs.second.cpu, peerRuns);
    std::printf("%-8d  %-28s  %12s  %12s\n", n, "fsync + fdatasync calls",
                Count(ours.syncs).c_str(), peerRuns ? Count(theirs.syncs).c_str() : "not run");
    if (peer && !peerRuns)
      std::printf("%-8d  (odbcinst not run above %d sections: --peer-max)\n", n, peerMax);
    std::fflush(stdout);
  }
  std::filesystem::remove_all(root);
  return 0;
}
