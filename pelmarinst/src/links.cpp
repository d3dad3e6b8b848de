#include "links.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "atomicfile/fileops.h"
#include "cache.h"

namespace pinst {

using hvl::atomicfile::Ops;

namespace {

// Symbolic links followed to find the file that a path names, as many as the
// kernel follows.
constexpr int kMaxLinks = 40;

// Whether this process may follow the symbolic link at linkPath (whose lstat
// is link) by the kernel's rule for shared folders (fs.protected_symlinks):
// in a folder that everyone may write and whose sticky bit is set, a link is
// followed only when it belongs to the follower or to the folder's owner.
// Another user could otherwise plant odbc.ini there pointing at any file of
// ours. The store keeps the rule itself, as it resolves the links of a write
// itself, and keeps it whether or not the kernel's switch is on.
bool MayFollow(const std::string &linkPath, const struct stat &link, std::string *error) {
  if (link.st_uid == ::geteuid())
    return true;
  std::size_t slash = linkPath.rfind('/');
  std::string dir = slash == std::string::npos ? "." : linkPath.substr(0, slash == 0 ? 1 : slash);
  struct stat folder;
  int r = Ops().Stat(dir, &folder);
  if (r == 0 && ((folder.st_mode & (S_ISVTX | S_IWOTH)) != (S_ISVTX | S_IWOTH) ||
                 folder.st_uid == link.st_uid))
    return true;
  *error = "refusing to follow the symbolic link " + linkPath + ": ";
  if (r != 0)
    *error += "cannot examine its folder: " + std::string(std::strerror(-r));
  else
    *error += "another user (uid " + std::to_string(link.st_uid) +
              ") owns it in the shared folder " + dir +
              ", which everyone may write (sticky); nothing was changed";
  return false;
}

// The file that path names, its symbolic links followed one at a time as
// the kernel follows them, each checked by MayFollow: what a read opens and
// what a write replaces (so that the link survives). A link that leads
// nowhere gives the name it ends at, which is what a write creates. Links in
// the folders on the way are the kernel's to follow. 0, or a negative errno
// with *error set.
int Resolve(const std::string &path, std::string *target, std::string *error) {
  std::string current = path;
  for (int hops = 0;; ++hops) {
    struct stat st;
    if (Ops().Lstat(current, &st) != 0 || !S_ISLNK(st.st_mode)) {
      *target = std::move(current);
      return 0;
    }
    if (hops == kMaxLinks) {
      *error = Describe("cannot open", path, -ELOOP);
      return -ELOOP;
    }
    if (!MayFollow(current, st, error))
      return -EACCES;
    char link[PATH_MAX];
    ssize_t n = ::readlink(current.c_str(), link, sizeof link - 1);
    if (n <= 0)
      continue; // replaced meanwhile: look again
    link[n] = 0;
    std::size_t slash = current.rfind('/');
    current = link[0] == '/' || slash == std::string::npos ? std::string(link)
                                                           : current.substr(0, slash + 1) + link;
  }
}

} // namespace

int OpenResolved(const std::string &path, int flags, std::string *target, std::string *error) {
  int fd = -ELOOP;
  for (int tries = 0; tries < kMaxLinks && fd == -ELOOP; ++tries) {
    int r = Resolve(path, target, error);
    if (r != 0)
      return r;
    fd = Ops().Open(*target, flags | O_NOFOLLOW, 0);
  }
  return fd;
}

} // namespace pinst
