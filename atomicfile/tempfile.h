// A new version of a file, made beside it and given its name in one step, so
// that readers see the old file or the new one, never a mix.
//
// Calling sequence:
//
//   TempFile temp;
//   if (int r = temp.Create(target, 0600); r != 0) ...   // "<folder>/.<name>.tmp<pid>.<n>"
//   temp.SetMode(...), temp.KeepOwnerOf(st), temp.CopyAttributesOf(fd)   // as needed
//   temp.Write(...) as often as needed
//   temp.Sync();                       // the content is on disk before the name
//   temp.Commit()                      // renamed over target, or
//   temp.CommitNoReplace()             // given target's name only if nothing has it
//
// Every call returns 0 or -errno and goes through the file operations of
// fileops.h, so a test can make any of them fail. A TempFile that is not
// committed removes its file when it goes, whatever happened before; one that
// is committed keeps its descriptor (and any lock taken on it with Lock)
// until it goes. A writer killed before its commit leaves the file behind:
// the next writer that holds the target's lock removes it (RemoveStaleTemps
// in atomicfile.h).
#ifndef HVL_ATOMICFILE_TEMPFILE_H
#define HVL_ATOMICFILE_TEMPFILE_H

#include <sys/stat.h>
#include <sys/types.h>

#include <string>
#include <string_view>

namespace hvl::atomicfile {

class TempFile {
public:
  TempFile() = default;
  TempFile(const TempFile &) = delete;
  TempFile &operator=(const TempFile &) = delete;
  ~TempFile();

  // Creates the temporary file of target with the permission bits mode (less
  // the umask; SetMode sets them exactly). -EBUSY when this one has a file.
  int Create(const std::string &target, mode_t mode);
  int Fd() const { return fd_; }
  // The temporary file's own name.
  const std::string &Path() const { return path_; }

  int SetMode(mode_t mode);
  // Gives the file the owner and group of st (the file it replaces) where
  // they differ from the writer's. Only a privileged writer can give it to
  // another owner; any other keeps at least the group, which is what shares
  // the file. Fails only when not even the group can be kept while the group
  // had rights that others lack: the new file would take them away.
  int KeepOwnerOf(const struct stat &st);
  // Copies the extended attributes of the open file `original`: its POSIX
  // access control list above all, whose mask the mode's group bits stand
  // for, so that without it the group could get rights that the list
  // withheld; labels and user attributes as far as the writer may set them.
  // Fails when the list cannot be read or the access control list not set.
  int CopyAttributesOf(int original);
  // Writes all of data, resuming short writes; a write of nothing is -EIO.
  int Write(std::string_view data);
  int Sync();
  // An exclusive lock on the new file, which it keeps once it has the name:
  // a writer that queues on the target then waits for this one.
  int Lock();

  // Renames the file over the target; a link at the target is replaced, not
  // followed. On failure the file is still this object's (and goes with it).
  int Commit();
  // Gives the file the target's name only when nothing has it: -EEXIST when
  // something has, -EOPNOTSUPP where the file system cannot do so.
  int CommitNoReplace();

private:
  std::string target_, path_;
  int fd_ = -1;
  bool committed_ = false;
};

} // namespace hvl::atomicfile

#endif
