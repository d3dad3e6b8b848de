// Work that runs a driver's code (connecting through it, for --connect)
// runs in a forked child, never in odbcadm. The child leads a process group
// of its own and dies with odbcadm (PR_SET_PDEATHSIG); SIGINT, SIGTERM and
// SIGHUP of odbcadm kill the whole group before odbcadm ends. Its answer
// comes back framed ("LENGTH\n" and the bytes), so a helper process that the
// driver forked and that holds the pipe open cannot keep the parent reading:
// the run ends when the answer is whole or the child has ended. At the
// deadline the group is killed; after the run too, so that no process of
// the driver's outlives check.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "check.h"

namespace odbcadm::check {

namespace {

volatile sig_atomic_t gGroup = 0;

constexpr int kDeadlySignals[] = {SIGINT, SIGTERM, SIGHUP};

extern "C" void KillGroupAndDie(int signal) {
  if (gGroup > 0)
    ::kill(-gGroup, SIGKILL);
  ::signal(signal, SIG_DFL);
  ::raise(signal);
}

// odbcadm's own handlers of the deadly signals while a child runs.
class GroupGuard {
public:
  explicit GroupGuard(pid_t group) {
    gGroup = group;
    for (std::size_t i = 0; i < std::size(kDeadlySignals); ++i) {
      struct sigaction action {};
      action.sa_handler = KillGroupAndDie;
      ::sigemptyset(&action.sa_mask);
      ::sigaction(kDeadlySignals[i], &action, &saved_[i]);
      // A signal that odbcadm ignores stays ignored.
      if (saved_[i].sa_handler == SIG_IGN)
        ::sigaction(kDeadlySignals[i], &saved_[i], nullptr);
    }
  }
  ~GroupGuard() {
    for (std::size_t i = 0; i < std::size(kDeadlySignals); ++i)
      ::sigaction(kDeadlySignals[i], &saved_[i], nullptr);
    gGroup = 0;
  }
  GroupGuard(const GroupGuard &) = delete;
  GroupGuard &operator=(const GroupGuard &) = delete;

private:
  struct sigaction saved_[std::size(kDeadlySignals)]{};
};

void WriteAll(int fd, const std::string &text) {
  std::size_t done = 0;
  while (done < text.size()) {
    ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR)
      continue;
    if (n <= 0)
      return;
    done += static_cast<std::size_t>(n);
  }
}

int MillisecondsUntil(std::chrono::steady_clock::time_point deadline) {
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
      deadline - std::chrono::steady_clock::now());
  return static_cast<int>(std::max<std::chrono::milliseconds::rep>(0, left.count()));
}

// Whether received holds a whole framed answer; its body in answer.
bool Whole(const std::string &received, std::string &answer) {
  std::size_t newline = received.find('\n');
  if (newline == std::string::npos)
    return false;
  std::size_t length = std::strtoul(received.substr(0, newline).c_str(), nullptr, 10);
  if (received.size() - newline - 1 < length)
    return false;
  answer = received.substr(newline + 1, length);
  return true;
}

} // namespace

ChildRun RunInChild(const std::function<std::string()> &work,
                    std::chrono::steady_clock::time_point deadline) {
  ChildRun run;
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) {
    run.error = std::strerror(errno);
    return run;
  }
  std::fflush(nullptr);
  const pid_t parent = ::getpid();
  pid_t child = ::fork();
  if (child < 0) {
    run.error = std::strerror(errno);
    ::close(fds[0]);
    ::close(fds[1]);
    return run;
  }
  if (child == 0) {
    ::setpgid(0, 0);
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (::getppid() != parent)
      ::_exit(1);
    for (int s : kDeadlySignals)
      ::signal(s, SIG_DFL);
    // What the driver's code prints is not ours to show.
    ::close(fds[0]);
    int null = ::open("/dev/null", O_RDWR | O_CLOEXEC);
    if (null >= 0) {
      ::dup2(null, STDIN_FILENO);
      ::dup2(null, STDOUT_FILENO);
      ::dup2(null, STDERR_FILENO);
    }
    std::string answer = work();
    WriteAll(fds[1], std::to_string(answer.size()) + "\n" + answer);
    ::_exit(0);
  }
  ::setpgid(child, child);
  GroupGuard guard(child);
  ::close(fds[1]);
  ::fcntl(fds[0], F_SETFL, ::fcntl(fds[0], F_GETFL) | O_NONBLOCK);
  run.started = true;
  std::string received;
  bool ended = false;
  bool open = true;
  for (;;) {
    if (!ended) {
      pid_t done = ::waitpid(child, &run.status, WNOHANG);
      ended = done == child;
    }
    if (open) {
      char chunk[4096];
      for (;;) {
        ssize_t n = ::read(fds[0], chunk, sizeof chunk);
        if (n > 0) {
          received.append(chunk, static_cast<std::size_t>(n));
          continue;
        }
        if (n == 0)
          open = false;
        break;
      }
    }
    if (Whole(received, run.answer)) {
      run.answered = true;
      break;
    }
    if (ended || !open)
      break;
    int left = MillisecondsUntil(deadline);
    if (left == 0) {
      run.timedOut = true;
      break;
    }
    // Wake for what comes, and often enough to see the child end while a
    // helper of its holds the pipe.
    pollfd p{fds[0], POLLIN, 0};
    ::poll(&p, 1, std::min(left, 50));
  }
  ::close(fds[0]);
  // Nothing of the run may outlive it: the child when it hangs, any helper
  // that the driver started in its group.
  ::kill(-child, SIGKILL);
  if (!ended) {
    if (run.timedOut || !run.answered)
      ::kill(child, SIGKILL);
    while (::waitpid(child, &run.status, 0) < 0 && errno == EINTR) {
    }
  }
  return run;
}

std::string SignalOf(int status) {
  return "signal " + std::to_string(WTERMSIG(status)) + ", " + strsignal(WTERMSIG(status));
}

} // namespace odbcadm::check
