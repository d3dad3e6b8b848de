/*
 * Wraps each system call thinly, turning failure into -errno and repeating open, pread, write,
 * pwrite and flock while a signal interrupts them. FailingOps returns a fixed error from the
 * overrides whose step name matches and otherwise calls the real operation. Ops hands out
 * whichever object SetOps installed last, the real one by default, and the library reaches the
 * file system through it.
 */
#include "atomicfile/fileops.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

namespace hvl::atomicfile {

namespace {
// For calls that return -1 and set errno: -1 becomes -errno, and any other value, such as a
// descriptor or 0, passes through unchanged.
int Result(long r) {
  return r < 0 ? -errno : static_cast<int>(r);
}
FileOps gReal;
FileOps *gOps = &gReal;
} // namespace

int FileOps::Open(const std::string &path, int flags, mode_t mode) {
  int fd;
  // O_CLOEXEC is added to every open so that descriptors do not stay open in programs the process
  // starts with exec.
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
int FileOps::Fsync(int fd) {
  // fdatasync skips metadata such as times that reading the content back does not need; the size
  // is still written.
  return Result(::fdatasync(fd));
}
int FileOps::Fchmod(int fd, mode_t mode) {
  return Result(::fchmod(fd, mode));
}
int FileOps::Fchown(int fd, uid_t uid, gid_t gid) {
  return Result(::fchown(fd, uid, gid));
}
long FileOps::ListAttributes(int fd, char *names, std::size_t size) {
  long r = ::flistxattr(fd, names, size);
  return r < 0 ? -errno : r;
}
long FileOps::GetAttribute(int fd, const char *name, void *value, std::size_t size) {
  long r = ::fgetxattr(fd, name, value, size);
  return r < 0 ? -errno : r;
}
int FileOps::SetAttribute(int fd, const char *name, const void *value, std::size_t size) {
  return Result(::fsetxattr(fd, name, value, size, 0));
}
int FileOps::Rename(const std::string &from, const std::string &to) {
  return Result(::rename(from.c_str(), to.c_str()));
}
int FileOps::RenameNoReplace(const std::string &from, const std::string &to) {
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0)
    return 0;
  // Only a file system lacking this kind of rename (EINVAL, ENOSYS, EOPNOTSUPP) goes on to the
  // link; EEXIST and every other error are returned as they are.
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

int FailingOps::Open(const std::string &path, int flags, mode_t mode) {
  // Only paths containing ".tmp" fail, so the real file still opens while creating a temporary one
  // is refused.
  if (step_ == "open temp" && path.find(".tmp") != std::string::npos)
    return -EACCES;
  return FileOps::Open(path, flags, mode);
}
long FailingOps::Write(int fd, const void *buf, std::size_t len) {
  if (step_ == "write")
    return -ENOSPC;
  // The short write passes at most 10 bytes and reports that count, so callers must loop to write
  // everything.
  return FileOps::Write(fd, buf, step_ == "short write" && len > 10 ? 10 : len);
}
long FailingOps::Pwrite(int fd, const void *buf, std::size_t len, off_t at) {
  return step_ == "pwrite" ? -ENOSPC : FileOps::Pwrite(fd, buf, len, at);
}
int FailingOps::Ftruncate(int fd, off_t length) {
  return step_ == "truncate" ? -EIO : FileOps::Ftruncate(fd, length);
}
int FailingOps::Fsync(int fd) {
  return step_ == "fsync" ? -EIO : FileOps::Fsync(fd);
}
int FailingOps::Fchmod(int fd, mode_t mode) {
  return step_ == "chmod" ? -EPERM : FileOps::Fchmod(fd, mode);
}
int FailingOps::Fchown(int fd, uid_t uid, gid_t gid) {
  return step_ == "chown" ? -EPERM : FileOps::Fchown(fd, uid, gid);
}
long FailingOps::ListAttributes(int fd, char *names, std::size_t size) {
  return step_ == "list attributes" ? -EIO : FileOps::ListAttributes(fd, names, size);
}
int FailingOps::SetAttribute(int fd, const char *name, const void *value, std::size_t size) {
  return step_ == "attributes" ? -EPERM : FileOps::SetAttribute(fd, name, value, size);
}
int FailingOps::Rename(const std::string &from, const std::string &to) {
  // The in-place steps make every plain rename busy, pushing callers onto the path where pwrite or
  // truncate then fails.
  if (InPlace())
    return -EBUSY;
  return step_ == "rename" ? -EXDEV : FileOps::Rename(from, to);
}
int FailingOps::RenameNoReplace(const std::string &from, const std::string &to) {
  return step_ == "rename" ? -EXDEV : FileOps::RenameNoReplace(from, to);
}
int FailingOps::LockExclusive(int fd) {
  return step_ == "lock" ? -ENOLCK : FileOps::LockExclusive(fd);
}
long FailingOps::Pread(int fd, void *buf, std::size_t len, off_t at) {
  return step_ == "read" ? -EIO : FileOps::Pread(fd, buf, len, at);
}

FileOps &Ops() {
  return *gOps;
}
void SetOps(FileOps *ops) {
  // Passing nullptr returns to the real operations, so a test need not keep a pointer to restore
  // them.
  gOps = ops != nullptr ? ops : &gReal;
}

} // namespace hvl::atomicfile
