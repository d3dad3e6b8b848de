/*
 * Takes over a descriptor, locks it, and then uses lstat's device and inode to check that the name
 * still leads to the locked file. Open repeats this until it does.
 */
#include "atomicfile/lockedfile.h"

#include <fcntl.h>

#include <cerrno>

#include "atomicfile/fileops.h"

namespace hvl::atomicfile {

void LockedFile::Release() {
  if (fd_ >= 0)
    Ops().Close(fd_);
  fd_ = -1;
}

int LockedFile::Lock(int fd, const std::string &name) {
  Release();
  fd_ = fd;
  struct stat early {};
  // The size is taken before waiting for the lock, so SizeBeforeLock shows it as it was before
  // earlier writers finished. A failing fstat leaves 0.
  before_ = Ops().Fstat(fd, &early) == 0 ? early.st_size : 0;
  int r = Ops().LockExclusive(fd);
  if (r != 0) {
    step_ = "lock";
    return r;
  }
  r = Ops().Fstat(fd, &st_);
  if (r != 0) {
    step_ = "examine";
    return r;
  }
  struct stat now {};
  if (Ops().Lstat(name, &now) == 0 && now.st_dev == st_.st_dev && now.st_ino == st_.st_ino)
    return 0;
  Release();
  return kReplaced;
}

int LockedFile::Open(const std::string &name, int flags) {
  for (;;) {
    int fd = Ops().Open(name, flags | O_NOFOLLOW, 0);
    if (fd < 0) {
      step_ = "open";
      return fd;
    }
    int r = Lock(fd, name);
    if (r != kReplaced)
      return r;
  }
}

} // namespace hvl::atomicfile
