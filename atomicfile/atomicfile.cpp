#include "atomicfile/atomicfile.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

namespace hvl::atomicfile {

namespace {

struct Parts {
  std::string folder; // "" for the current folder, else with its trailing '/'
  std::string name;
};

Parts Split(const std::string &path) {
  std::size_t slash = path.rfind('/');
  if (slash == std::string::npos)
    return {std::string(), path};
  return {path.substr(0, slash + 1), path.substr(slash + 1)};
}

bool WriteAll(int fd, std::string_view data) {
  while (!data.empty()) {
    ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0 && errno == EINTR)
      continue;
    if (n <= 0)
      return false;
    data.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

} // namespace

std::string TempName(const std::string &path) {
  static std::atomic<unsigned> counter{0};
  Parts p = Split(path);
  return p.folder + "." + p.name + ".tmp" + std::to_string(::getpid()) + "." +
         std::to_string(counter.fetch_add(1));
}

bool IsTempName(std::string_view entry, const std::string &path) {
  std::string prefix = "." + Split(path).name + ".tmp";
  if (entry.substr(0, prefix.size()) != prefix)
    return false;
  std::string_view rest = entry.substr(prefix.size());
  auto digits = [&rest] {
    std::size_t n = 0;
    while (n < rest.size() && rest[n] >= '0' && rest[n] <= '9')
      ++n;
    rest.remove_prefix(n);
    return n > 0;
  };
  if (!digits() || rest.empty() || rest[0] != '.')
    return false;
  rest.remove_prefix(1);
  return digits() && rest.empty();
}

void RemoveStaleTemps(const std::string &path, int (*unlink)(const char *)) {
  Parts p = Split(path);
  std::string folder = p.folder.empty() ? std::string(".") : p.folder;
  DIR *d = ::opendir(folder.c_str());
  if (d == nullptr)
    return;
  while (const struct dirent *e = ::readdir(d)) {
    if (IsTempName(e->d_name, path)) {
      std::string stale = p.folder + e->d_name;
      (unlink != nullptr ? unlink : ::unlink)(stale.c_str());
    }
  }
  ::closedir(d);
}

bool Replace(const std::string &path, std::string_view data, mode_t mode) {
  std::string temp = TempName(path);
  int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
  if (fd < 0)
    return false;
  bool ok = ::fchmod(fd, mode) == 0 && WriteAll(fd, data) && ::fsync(fd) == 0;
  int saved = errno;
  ok = ::close(fd) == 0 && ok;
  if (ok && ::rename(temp.c_str(), path.c_str()) == 0)
    return true;
  saved = errno != 0 ? errno : saved;
  ::unlink(temp.c_str());
  errno = saved;
  return false;
}

} // namespace hvl::atomicfile
