// The file system calls of the store and the preferences file, behind a small
// interface so that a test can make any single step fail: FileOps is the real
// form, FailingOps beside it the form that fails one named step.
#ifndef HVL_ATOMICFILE_FILEOPS_H
#define HVL_ATOMICFILE_FILEOPS_H

#include <sys/stat.h>
#include <sys/types.h>

#include <cstddef>
#include <string>

namespace hvl::atomicfile {

// Every call returns 0 (or the count / descriptor) on success and -errno on
// failure, never touching the global errno contract of its caller.
class FileOps {
public:
  virtual ~FileOps() = default;
  virtual int Open(const std::string &path, int flags, mode_t mode);
  virtual int Close(int fd);
  virtual int Fstat(int fd, struct stat *st);
  virtual int Stat(const std::string &path, struct stat *st);
  virtual int Lstat(const std::string &path, struct stat *st);
  virtual long Pread(int fd, void *buf, std::size_t len, off_t at);
  virtual long Write(int fd, const void *buf, std::size_t len);
  virtual long Pwrite(int fd, const void *buf, std::size_t len, off_t at);
  virtual int Ftruncate(int fd, off_t length);
  // Content and size to disk (fdatasync(2)).
  virtual int Fsync(int fd);
  virtual int Fchmod(int fd, mode_t mode);
  virtual int Fchown(int fd, uid_t uid, gid_t gid);
  // Extended attributes of an open file (flistxattr(2), fgetxattr(2),
  // fsetxattr(2)): the byte count, or -errno.
  virtual long ListAttributes(int fd, char *names, std::size_t size);
  virtual long GetAttribute(int fd, const char *name, void *value, std::size_t size);
  virtual int SetAttribute(int fd, const char *name, const void *value, std::size_t size);
  virtual int Rename(const std::string &from, const std::string &to);
  // Gives the file at from the name to only when nothing has that name yet
  // (-EEXIST otherwise), and takes the name from away: renameat2(2) with
  // RENAME_NOREPLACE, or link(2) and unlink(2) where the file system has no
  // such rename. -EOPNOTSUPP when it has neither.
  virtual int RenameNoReplace(const std::string &from, const std::string &to);
  virtual int Unlink(const std::string &path);
  // flock(2): exclusive, waiting. Released when the descriptor is closed,
  // also when the process dies, so no lock outlives its holder.
  virtual int LockExclusive(int fd);
};

// Fails one step every time it is reached, and does the real thing otherwise.
// The steps, by name:
//   "open temp"   opening a temporary file (a name with ".tmp")
//   "write", "short write" (writes 10 bytes at most, which is no failure)
//   "fsync", "chmod", "chown", "read" (pread), "lock"
//   "list attributes", "attributes" (setting an extended attribute)
//   "rename"      both kinds of rename fail with EXDEV
//   "pwrite", "truncate"   these fail, and every rename with EBUSY, as for a
//                 file that is a mount point and is rewritten in place
class FailingOps : public FileOps {
public:
  explicit FailingOps(std::string step) : step_(std::move(step)) {}
  int Open(const std::string &path, int flags, mode_t mode) override;
  long Write(int fd, const void *buf, std::size_t len) override;
  long Pwrite(int fd, const void *buf, std::size_t len, off_t at) override;
  int Ftruncate(int fd, off_t length) override;
  int Fsync(int fd) override;
  int Fchmod(int fd, mode_t mode) override;
  int Fchown(int fd, uid_t uid, gid_t gid) override;
  long ListAttributes(int fd, char *names, std::size_t size) override;
  int SetAttribute(int fd, const char *name, const void *value, std::size_t size) override;
  int Rename(const std::string &from, const std::string &to) override;
  int RenameNoReplace(const std::string &from, const std::string &to) override;
  int LockExclusive(int fd) override;
  long Pread(int fd, void *buf, std::size_t len, off_t at) override;

private:
  bool InPlace() const { return step_ == "pwrite" || step_ == "truncate"; }
  std::string step_;
};

// The operations in use; the real ones unless a test installed its own.
FileOps &Ops();
// Installs ops (not owned; nullptr restores the real ones). Not thread-safe:
// meant for tests, between calls.
void SetOps(FileOps *ops);

} // namespace hvl::atomicfile

#endif
