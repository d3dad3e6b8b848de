/*
 * Names a path's temporary files, finds and removes those that writers left behind, and writes
 * whole files through TempFile. Replace and Create share one sequence of create, set mode, write,
 * sync and commit. They differ only in whether the commit may take a name that already exists.
 * ReadAll reads a descriptor by position until a read returns nothing.
 */
#include "atomicfile/atomicfile.h"

#include "atomicfile/fileops.h"
#include "atomicfile/tempfile.h"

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

// Splits at the last '/': "/etc/odbc.ini" gives "/etc/" and "odbc.ini", while a bare "odbc.ini"
// gives an empty folder.
Parts Split(const std::string &path) {
  std::size_t slash = path.rfind('/');
  if (slash == std::string::npos)
    return {std::string(), path};
  return {path.substr(0, slash + 1), path.substr(slash + 1)};
}

} // namespace

std::string TempName(const std::string &path) {
  // The pid keeps names apart between processes, and this atomic counter keeps them apart between
  // calls and threads within one process.
  static std::atomic<unsigned> counter{0};
  Parts p = Split(path);
  return p.folder + "." + p.name + ".tmp" + std::to_string(::getpid()) + "." +
         std::to_string(counter.fetch_add(1));
}

bool IsTempName(std::string_view entry, const std::string &path) {
  // For "/etc/odbc.ini" the prefix is ".odbc.ini.tmp": ".odbc.ini.tmp4711.3" matches, but
  // ".odbc.ini.tmp-backup" and ".odbc.ini.tmp4711." do not, since each side of the dot needs a
  // digit.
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

void RemoveStaleTemps(const std::string &path) {
  Parts p = Split(path);
  std::string folder = p.folder.empty() ? std::string(".") : p.folder;
  DIR *d = ::opendir(folder.c_str());
  if (d == nullptr)
    return;
  while (const struct dirent *e = ::readdir(d)) {
    if (IsTempName(e->d_name, path)) {
      std::string stale = p.folder + e->d_name;
      Ops().Unlink(stale);
    }
  }
  ::closedir(d);
}

namespace {

// A TempFile of path with mode, holding data, synced, committed by rename
// (replace) or only where the name is free. 0 or -errno.
int WriteWhole(const std::string &path, std::string_view data, mode_t mode, bool replace) {
  TempFile temp;
  int r = temp.Create(path, mode);
  if (r == 0)
    r = temp.SetMode(mode);
  if (r == 0)
    r = temp.Write(data);
  if (r == 0)
    r = temp.Sync();
  if (r == 0)
    r = replace ? temp.Commit() : temp.CommitNoReplace();
  // Where the file system cannot refuse a taken name, Create falls back to a rename that replaces
  // whatever is there.
  if (r == -EOPNOTSUPP && !replace)
    r = temp.Commit();
  return r;
}

} // namespace

bool Replace(const std::string &path, std::string_view data, mode_t mode) {
  int r = WriteWhole(path, data, mode, true);
  if (r != 0)
    errno = -r;
  return r == 0;
}

int Create(const std::string &path, std::string_view data, mode_t mode) {
  return WriteWhole(path, data, mode, false);
}

int ReadAll(int fd, std::string *out, off_t sizeHint) {
  // The buffer is one byte past the hint, so an unchanged file ends with a read of nothing and no
  // resize. A file that grew fills the buffer, which then grows to twice its size plus 4096.
  out->resize(static_cast<std::size_t>(sizeHint) + 1);
  std::size_t have = 0;
  for (;;) {
    if (have == out->size())
      out->resize(out->size() * 2 + 4096);
    long n = Ops().Pread(fd, out->data() + have, out->size() - have, static_cast<off_t>(have));
    if (n < 0) {
      out->clear();
      return static_cast<int>(n);
    }
    if (n == 0)
      break;
    have += static_cast<std::size_t>(n);
  }
  out->resize(have);
  return 0;
}

} // namespace hvl::atomicfile
