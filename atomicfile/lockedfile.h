// A file held for writing: open, locked exclusively, and still the file that
// its name names once the lock is held.
//
// Writers of one file take turns through flock(2) on the file itself. The
// lock belongs to the inode: a writer that renamed a new file over the name
// while this one waited has left it a lock on a file that is no longer
// there, so the holder looks again and starts over on the new one.
//
// Calling sequence:
//
//   LockedFile file;
//   for (;;) {
//     int fd = <open the file at name>;          // the caller's way, links and all
//     int r = file.Lock(fd, name);               // takes the descriptor over
//     if (r == LockedFile::kReplaced) continue;  // open what has the name now
//     if (r != 0) ...                            // -errno; file.Step() says which
//     break;
//   }
//   read file.Fd() (its state is file.Stat()), write a TempFile beside it and
//   commit it over the name; the lock goes with the object (or Release), and
//   with the process, so no lock outlives its holder.
//
// Every call goes through the file operations of fileops.h.
#ifndef HVL_ATOMICFILE_LOCKEDFILE_H
#define HVL_ATOMICFILE_LOCKEDFILE_H

#include <sys/stat.h>
#include <sys/types.h>

#include <string>

namespace hvl::atomicfile {

class LockedFile {
public:
  static constexpr int kReplaced = 1;

  LockedFile() = default;
  LockedFile(const LockedFile &) = delete;
  LockedFile &operator=(const LockedFile &) = delete;
  ~LockedFile() { Release(); }

  // Takes over fd, an open descriptor of the file at name, and locks it.
  // 0 when the locked file is the one at name; kReplaced when another took
  // its place meanwhile (the descriptor is released); -errno otherwise, with
  // step() "lock" or "examine".
  int Lock(int fd, const std::string &name);
  // Opens name with flags (O_NOFOLLOW added) and locks it, starting over
  // while it is replaced: 0, or -errno (-ENOENT: there is no file).
  int Open(const std::string &name, int flags);

  int Fd() const { return fd_; }
  // The file's state once locked.
  const struct stat &Stat() const { return st_; }
  // Its size when it was handed over, before the wait for the lock.
  off_t SizeBeforeLock() const { return before_; }
  const char *Step() const { return step_; }
  void Release();

private:
  int fd_ = -1;
  struct stat st_ {};
  off_t before_ = 0;
  const char *step_ = "";
};

} // namespace hvl::atomicfile

#endif
