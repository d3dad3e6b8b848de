// Preloaded (LD_PRELOAD) into a program under test: every change of a file's
// mode, by path or by descriptor, is written to the file that
// HVL_TEST_CHMOD_LOG names, one line "<path the change reaches>" (links
// resolved as the kernel resolves them for that call), and a change of a file
// outside the folder HVL_TEST_CHMOD_ALLOWED is refused with EPERM, marked
// "refused <path>". A program that would change a file of the machine, such
// as /etc/odbc.ini, so changes nothing while the test sees that it tried.
#include <dlfcn.h>
#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

namespace {

std::string Resolved(const char *path) {
  char buffer[PATH_MAX];
  if (path != nullptr && ::realpath(path, buffer) != nullptr)
    return buffer;
  return path != nullptr ? path : "";
}

std::string OfDescriptor(int fd) {
  char buffer[PATH_MAX];
  std::string link = "/proc/self/fd/" + std::to_string(fd);
  ssize_t n = ::readlink(link.c_str(), buffer, sizeof buffer - 1);
  if (n <= 0)
    return "fd " + std::to_string(fd);
  return std::string(buffer, static_cast<std::size_t>(n));
}

// Logs the change of target; false when it must be refused.
bool Allow(const std::string &target) {
  const char *allowed = std::getenv("HVL_TEST_CHMOD_ALLOWED");
  std::string folder = allowed != nullptr ? Resolved(allowed) + "/" : std::string();
  bool ok = !folder.empty() && target.compare(0, folder.size(), folder) == 0;
  if (const char *log = std::getenv("HVL_TEST_CHMOD_LOG"); log != nullptr) {
    std::string line = (ok ? "" : "refused ") + target + "\n";
    int fd = ::open(log, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    if (fd >= 0) {
      (void)!::write(fd, line.data(), line.size());
      ::close(fd);
    }
  }
  return ok;
}

template <typename Fn> Fn Next(const char *name) {
  return reinterpret_cast<Fn>(::dlsym(RTLD_NEXT, name));
}

int Refused() {
  errno = EPERM;
  return -1;
}

} // namespace

// Exported whatever the build's default visibility: the dynamic loader must
// find these before the C library's.
#define HVL_INTERPOSED __attribute__((visibility("default")))

extern "C" {

HVL_INTERPOSED int chmod(const char *path, mode_t mode) {
  if (!Allow(Resolved(path)))
    return Refused();
  static auto real = Next<int (*)(const char *, mode_t)>("chmod");
  return real(path, mode);
}

HVL_INTERPOSED int fchmod(int fd, mode_t mode) {
  if (!Allow(OfDescriptor(fd)))
    return Refused();
  static auto real = Next<int (*)(int, mode_t)>("fchmod");
  return real(fd, mode);
}

HVL_INTERPOSED int fchmodat(int dirfd, const char *path, mode_t mode, int flags) {
  std::string target;
  if (path[0] == '\0')
    target = OfDescriptor(dirfd);
  else if (path[0] == '/' || dirfd == AT_FDCWD)
    target = Resolved(path);
  else
    target = Resolved((OfDescriptor(dirfd) + "/" + path).c_str());
  if (!Allow(target))
    return Refused();
  static auto real = Next<int (*)(int, const char *, mode_t, int)>("fchmodat");
  return real(dirfd, path, mode, flags);
}

} // extern "C"
