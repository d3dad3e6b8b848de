/*
 * Wraps each file system call so that it returns a count, a descriptor or 0 on success and -errno
 * on failure, retrying open, pread, write, pwrite and flock when a signal interrupts them with
 * EINTR. Callers reach these calls through Ops(), which returns whatever object SetOps installed
 * or else the built-in g_real, so a test subclass can override any one virtual call.
 */
#include "fileops.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

namespace pinst {

namespace {
// A negative r becomes -errno, read right after the call; e.g. a failed stat with ENOENT gives -2.
int Result(long r) {
  return r < 0 ? -errno : static_cast<int>(r);
}
FileOps g_real;
FileOps *g_ops = &g_real;
} // namespace

int FileOps::Open(const std::string &path, int flags, mode_t mode) {
  // O_CLOEXEC is always added, so no descriptor opened here survives an exec into a child program.
  int fd;
  do
    fd = ::open(path.c_str(), flags | O_CLOEXEC, mode);
  while (fd < 0 && errno == EINTR);
  return Result(fd);
}
int FileOps::Close(int fd) {
  return Result(::close(fd));
}
int FileOps::Fstat(int fd, struct stat *st) {
  return Result(::fstat(fd, st));
}
int FileOps::Stat(const std::string &path, struct stat *st) {
  return Result(::stat(path.c_str(), st));
}
int FileOps::Lstat(const std::string &path, struct stat *st) {
  return Result(::lstat(path.c_str(), st));
}
long FileOps::Pread(int fd, void *buf, std::size_t len, off_t at) {
  long r;
  do
    r = ::pread(fd, buf, len, at);
  while (r < 0 && errno == EINTR);
  return r < 0 ? -errno : r;
}
long FileOps::Write(int fd, const void *buf, std::size_t len) {
  long r;
  do
    r = ::write(fd, buf, len);
  while (r < 0 && errno == EINTR);
  return r < 0 ? -errno : r;
}
long FileOps::Pwrite(int fd, const void *buf, std::size_t len, off_t at) {
  long r;
  do
    r = ::pwrite(fd, buf, len, at);
  while (r < 0 && errno == EINTR);
  return r < 0 ? -errno : r;
}
int FileOps::Ftruncate(int fd, off_t length) {
  return Result(::ftruncate(fd, length));
}
// fdatasync flushes content and size, not every metadata change such as access times.
int FileOps::Fsync(int fd) {
  return Result(::fdatasync(fd));
}
int FileOps::Fchmod(int fd, mode_t mode) {
  return Result(::fchmod(fd, mode));
}
int FileOps::Fchown(int fd, uid_t uid, gid_t gid) {
  return Result(::fchown(fd, uid, gid));
}
int FileOps::Rename(const std::string &from, const std::string &to) {
  return Result(::rename(from.c_str(), to.c_str()));
}
int FileOps::RenameNoReplace(const std::string &from, const std::string &to) {
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0)
    return 0;
  // Only these three codes mean the rename flag is unsupported; EEXIST and other real failures
  // return as they are.
  if (errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP)
    return -errno;
  // NFS and some FUSE file systems: a hard link is as atomic, and refuses an
  // existing name as well.
  if (::link(from.c_str(), to.c_str()) != 0)
    return errno == EPERM || errno == ENOSYS ? -EOPNOTSUPP : -errno;
  ::unlink(from.c_str());
  return 0;
}
int FileOps::Unlink(const std::string &path) {
  return Result(::unlink(path.c_str()));
}
int FileOps::LockExclusive(int fd) {
  int r;
  do
    r = ::flock(fd, LOCK_EX);
  while (r < 0 && errno == EINTR);
  return Result(r);
}

FileOps &Ops() {
  return *g_ops;
}
void SetOps(FileOps *ops) {
  g_ops = ops != nullptr ? ops : &g_real;
}

} // namespace pinst
