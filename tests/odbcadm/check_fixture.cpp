// Small libraries that odbcadm check looks at, built in four forms:
//   HVL_FIXTURE_DRIVER: exports a driver's and a setup library's entry points
//   HVL_FIXTURE_NEEDS:  the same, but needs a library that is not installed
//   HVL_FIXTURE_FORKS:  a driver whose start-up code forks a helper that
//                       outlives it, holding what it inherited
// With HVL_CHECK_HANG set, start-up code hangs for a minute.
//   neither:            exports no ODBC entry point at all
// Nothing here is called by the tests. Loading a library runs its start-up
// code, which notes it in the file HVL_CHECK_MARKER names (when set): the
// tests look there to see whether check ran any of it.
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

void Mark(const char *what, pid_t pid) {
  const char *marker = std::getenv("HVL_CHECK_MARKER");
  if (marker == nullptr)
    return;
  int fd = ::open(marker, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  if (fd < 0)
    return;
  char line[64];
  int n = std::snprintf(line, sizeof line, "%s %d\n", what, static_cast<int>(pid));
  if (n > 0 && ::write(fd, line, static_cast<std::size_t>(n)) < 0)
    std::perror("marker");
  ::close(fd);
}

__attribute__((constructor)) void Loaded() {
  Mark("loaded", ::getpid());
  if (std::getenv("HVL_CHECK_HANG") != nullptr)
    ::sleep(60);
#ifdef HVL_FIXTURE_FORKS
  pid_t helper = ::fork();
  if (helper == 0) {
    ::sleep(30);
    ::_exit(0);
  }
  Mark("helper", helper);
#endif
}

} // namespace

extern "C" {

#if defined(HVL_FIXTURE_DRIVER) || defined(HVL_FIXTURE_NEEDS) || defined(HVL_FIXTURE_FORKS)
#ifdef HVL_FIXTURE_NEEDS
int HvlCheckGoneHelper(void);
#endif

__attribute__((visibility("default"))) short SQLDriverConnect(void) {
#ifdef HVL_FIXTURE_NEEDS
  return static_cast<short>(HvlCheckGoneHelper());
#else
  return -1;
#endif
}

__attribute__((visibility("default"))) int ConfigDSN(void) {
  return 0;
}
#elif defined(HVL_FIXTURE_GONE)
__attribute__((visibility("default"))) int HvlCheckGoneHelper(void) {
  return -1;
}
#else
__attribute__((visibility("default"))) int HvlCheckUnrelated(void) {
  return 0;
}
#endif
}
