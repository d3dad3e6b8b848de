// Time to the first frame of each terminal dialog: from the call of the
// dialog (create_hvlsetup, create_hvllogin, create_confirmadm) to the moment
// the last button of its frame has reached the terminal, in a fresh process
// each time (the terminal plugin, ncurses and the window definition not yet
// loaded). The child runs in a session of its own on a pseudo-terminal of
// 80 x 24 cells, with its standard streams on /dev/null, as a host program
// would whose output goes elsewhere; this program reads the terminal's other
// end, then closes the dialog with Escape.
//
//   build/bench/terminal/terminal_bench [runs]      (default 21 runs a dialog)
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "dialogs/confirmadm.h"
#include "dialogs/hvllogin.h"
#include "dialogs/hvlsetup.h"
#include "model/attrs.h"
#include "support/temp_config.h"
#include "toolkit/platform.h"

namespace {

double Now() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<double>(ts.tv_sec) * 1e3 + static_cast<double>(ts.tv_nsec) / 1e6;
}

struct Dialog {
  const char *name;
  const char *lastButton; // the last text of the frame, as it is written
  int which;
};

[[noreturn]] void Child(const char *slave, int which, int timeFd) {
  setsid();
  int tty = open(slave, O_RDWR); // the session's controlling terminal
  if (tty < 0)
    _exit(2);
  winsize ws{};
  ws.ws_row = 24;
  ws.ws_col = 80;
  ioctl(tty, TIOCSWINSZ, &ws);
  int null = open("/dev/null", O_RDWR);
  dup2(null, 0);
  dup2(null, 1);
  dup2(null, 2);
  close(tty);
  hvl::SetBundleDirectory(HVL_BUNDLE_DIR);
  HWND parent = reinterpret_cast<HWND>(1);
  hvl::WorkingCopy table{hvl::MakeWorkingCopy()};
  double t0 = Now();
  if (write(timeFd, &t0, sizeof t0) != sizeof t0)
    _exit(3);
  close(timeFd);
  switch (which) {
  case 0: hvl::create_hvlsetup(parent, nullptr, nullptr, table.get(), 1); break;
  case 1: hvl::create_hvllogin(parent, nullptr, nullptr, table.get()); break;
  default: hvl::confirmbox(parent, "Halvern Generic ODBC", "Overwrite the driver?"); break;
  }
  _exit(0);
}

// One run: milliseconds from the call to the frame, or a negative number.
double Run(const Dialog &d) {
  int master = posix_openpt(O_RDWR | O_NOCTTY);
  if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0)
    return -1;
  std::string slave = ptsname(master);
  int times[2];
  if (pipe(times) != 0)
    return -1;
  pid_t pid = fork();
  if (pid == 0) {
    close(master);
    close(times[0]);
    Child(slave.c_str(), d.which, times[1]);
  }
  close(times[1]);
  std::string seen;
  double arrived = -1;
  double deadline = Now() + 5000;
  while (arrived < 0 && Now() < deadline) {
    pollfd p{master, POLLIN, 0};
    if (poll(&p, 1, 100) <= 0)
      continue;
    char buffer[8192];
    ssize_t n = read(master, buffer, sizeof buffer);
    if (n <= 0) {
      // No end of the terminal is open on the child's side yet (EIO).
      if (waitpid(pid, nullptr, WNOHANG) == pid) {
        pid = -1;
        break;
      }
      usleep(100);
      continue;
    }
    seen.append(buffer, static_cast<std::size_t>(n));
    if (seen.find(d.lastButton) != std::string::npos)
      arrived = Now();
  }
  double t0 = 0;
  bool timed = read(times[0], &t0, sizeof t0) == sizeof t0;
  close(times[0]);
  // Escape closes the dialog; the child then ends.
  if (pid > 0 && write(master, "\033", 1) != 1)
    kill(pid, SIGTERM);
  for (int i = 0; pid > 0 && i < 50; ++i) {
    char buffer[4096];
    pollfd p{master, POLLIN, 0};
    if (poll(&p, 1, 20) > 0 && read(master, buffer, sizeof buffer) <= 0)
      break;
    if (waitpid(pid, nullptr, WNOHANG) == pid) {
      pid = -1;
      break;
    }
  }
  if (pid > 0) {
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
  }
  close(master);
  return timed && arrived >= 0 ? arrived - t0 : -1;
}

} // namespace

int main(int argc, char **argv) {
  int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 21;
  // One folder for every configuration file, removed when main returns.
  hvl::test::TempConfig config({"", "", "", ""}, "hvl-terminal-bench");
  setenv("TERM", "xterm-256color", 1);
  for (const char *name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "HVL_FRONTEND"})
    unsetenv(name);

  const Dialog dialogs[] = {{"setup dialog", "Cancel", 0},
                            {"login dialog", "Cancel", 1},
                            {"confirmation box", "es ]", 2}}; // the Y is underlined
  std::printf("first frame of a terminal dialog, from its call (fresh process, %d runs each)\n",
              runs);
  std::printf("%-18s %10s %10s %10s\n", "", "median ms", "min ms", "max ms");
  int status = 0;
  for (const Dialog &d : dialogs) {
    Run(d); // the server type list is made on the first run; not counted
    std::vector<double> ms;
    for (int i = 0; i < runs; ++i) {
      double t = Run(d);
      if (t < 0) {
        std::fprintf(stderr, "terminal_bench: the %s showed no frame\n", d.name);
        status = 1;
        break;
      }
      ms.push_back(t);
    }
    if (ms.empty())
      continue;
    std::sort(ms.begin(), ms.end());
    std::printf("%-18s %10.2f %10.2f %10.2f\n", d.name, ms[ms.size() / 2], ms.front(), ms.back());
  }
  return status;
}
