/*
 * Makes, fills, syncs and commits a target's temporary file, carrying over the old file's owner
 * and extended attributes on request. committed_ decides whether the destructor removes the file.
 */
#include "atomicfile/tempfile.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "atomicfile/atomicfile.h"
#include "atomicfile/fileops.h"

namespace hvl::atomicfile {

TempFile::~TempFile() {
  if (fd_ >= 0 && !committed_)
    Ops().Unlink(path_);
  if (fd_ >= 0)
    Ops().Close(fd_);
}

int TempFile::Create(const std::string &target, mode_t mode) {
  if (fd_ >= 0)
    return -EBUSY;
  target_ = target;
  path_ = TempName(target);
  committed_ = false;
  // O_EXCL with O_NOFOLLOW demands a fresh file: an existing name, or a link at that name, fails
  // the open instead of being written through.
  int fd = Ops().Open(path_, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW, mode);
  if (fd < 0)
    return fd;
  fd_ = fd;
  return 0;
}

int TempFile::SetMode(mode_t mode) {
  return Ops().Fchmod(fd_, mode);
}

int TempFile::KeepOwnerOf(const struct stat &st) {
  if (st.st_uid == ::geteuid() && st.st_gid == ::getegid())
    return 0;
  if (Ops().Fchown(fd_, st.st_uid, st.st_gid) == 0)
    return 0;
  // A uid of -1 keeps the owner and changes only the group.
  int r = Ops().Fchown(fd_, static_cast<uid_t>(-1), st.st_gid);
  if (r == 0 || st.st_gid == ::getegid())
    return 0;
  mode_t group = (st.st_mode >> 3) & 7, others = st.st_mode & 7;
  // Bits 3-5 hold the group's rights and bits 0-2 everyone else's. For 0640 this gives 4 & ~0 = 4,
  // so losing the group fails. For 0644 it gives 4 & ~4 = 0, so the failure is accepted.
  return (group & ~others) != 0 ? r : 0;
}

int TempFile::CopyAttributesOf(int original) {
  long size = Ops().ListAttributes(original, nullptr, 0);
  if (size == -ENOTSUP || size == 0)
    return 0; // a file system without them, or none
  if (size < 0)
    return static_cast<int>(size);
  std::vector<char> names(static_cast<std::size_t>(size));
  size = Ops().ListAttributes(original, names.data(), names.size());
  if (size < 0)
    return static_cast<int>(size);
  for (const char *name = names.data(); name < names.data() + size; name += std::strlen(name) + 1) {
    bool acl = std::strcmp(name, "system.posix_acl_access") == 0;
    long length = Ops().GetAttribute(original, name, nullptr, 0);
    std::vector<char> value(length > 0 ? static_cast<std::size_t>(length) : 0);
    if (length >= 0)
      length = Ops().GetAttribute(original, name, value.data(), value.size());
    int r = length < 0
                ? static_cast<int>(length)
                : Ops().SetAttribute(fd_, name, value.data(), static_cast<std::size_t>(length));
    // Only a failure on the access control list stops the copy; other attributes that cannot be
    // read or set are passed over.
    if (r != 0 && acl)
      return r;
  }
  return 0;
}

int TempFile::Write(std::string_view data) {
  while (!data.empty()) {
    long n = Ops().Write(fd_, data.data(), data.size());
    // A write returning 0 would repeat without end, so it counts as -EIO.
    if (n <= 0)
      return n < 0 ? static_cast<int>(n) : -EIO;
    data.remove_prefix(static_cast<std::size_t>(n));
  }
  return 0;
}

int TempFile::Sync() {
  return Ops().Fsync(fd_);
}

int TempFile::Lock() {
  return Ops().LockExclusive(fd_);
}

int TempFile::Commit() {
  int r = Ops().Rename(path_, target_);
  committed_ = r == 0;
  return r;
}

int TempFile::CommitNoReplace() {
  int r = Ops().RenameNoReplace(path_, target_);
  committed_ = r == 0;
  return r;
}

} // namespace hvl::atomicfile
