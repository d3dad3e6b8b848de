// Work that must not run in odbcadm itself (loading a driver, connecting
// through it) runs in a forked child, which hands back one answer through a
// pipe and is killed when it takes too long.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "check.h"

namespace odbcadm::check {

namespace {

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

} // namespace

ChildRun RunInChild(const std::function<std::string()> &work, int seconds) {
  ChildRun run;
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) {
    run.error = std::strerror(errno);
    return run;
  }
  std::fflush(nullptr);
  pid_t child = ::fork();
  if (child < 0) {
    run.error = std::strerror(errno);
    ::close(fds[0]);
    ::close(fds[1]);
    return run;
  }
  if (child == 0) {
    // What the driver's code prints is not ours to show.
    ::close(fds[0]);
    int null = ::open("/dev/null", O_RDWR | O_CLOEXEC);
    if (null >= 0) {
      ::dup2(null, STDIN_FILENO);
      ::dup2(null, STDOUT_FILENO);
      ::dup2(null, STDERR_FILENO);
    }
    WriteAll(fds[1], work());
    ::_exit(0);
  }
  ::close(fds[1]);
  run.started = true;
  for (;;) {
    pollfd p{fds[0], POLLIN, 0};
    int ready = ::poll(&p, 1, seconds * 1000);
    if (ready < 0 && errno == EINTR)
      continue;
    if (ready <= 0) {
      run.timedOut = true;
      break;
    }
    char chunk[4096];
    ssize_t n = ::read(fds[0], chunk, sizeof chunk);
    if (n < 0 && errno == EINTR)
      continue;
    if (n <= 0)
      break;
    run.answer.append(chunk, static_cast<std::size_t>(n));
  }
  ::close(fds[0]);
  if (run.timedOut)
    ::kill(child, SIGKILL);
  while (::waitpid(child, &run.status, 0) < 0 && errno == EINTR) {
  }
  return run;
}

std::string SignalOf(int status) {
  return "signal " + std::to_string(WTERMSIG(status)) + ", " + strsignal(WTERMSIG(status));
}

} // namespace odbcadm::check
