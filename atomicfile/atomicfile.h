// Replacing a whole file so that readers see the old file or the new one,
// never a mix: the new text goes to a temporary file in the same folder,
// synced, then renamed over the old name (tempfile.h), under the lock of the
// file (lockedfile.h). Shared by the installer library's store and the setup
// library's preferences file; every step goes through fileops.h.
//
// Temporary files are named "<folder>/.<name>.tmp<pid>.<n>". A writer killed
// before its rename leaves one behind; the next writer that holds the file's
// lock removes every one of that form (and no other file, so a user's own
// ".odbc.ini.tmp-backup" stays).
#ifndef HVL_ATOMICFILE_ATOMICFILE_H
#define HVL_ATOMICFILE_ATOMICFILE_H

#include <sys/types.h>

#include <string>
#include <string_view>

namespace hvl::atomicfile {

// A new temporary name for `path`, unique in the process.
std::string TempName(const std::string &path);

// True when `entry` (a name in path's folder) is one that TempName makes for
// `path`.
bool IsTempName(std::string_view entry, const std::string &path);

// Removes the temporary files of `path` that writers left behind. Call it
// only while holding the lock that every writer of `path` takes: then no
// temporary file found is in use.
void RemoveStaleTemps(const std::string &path);

// A TempFile of `path` with `mode`, holding `data`, synced and committed
// over `path` (a link at `path` is replaced, not followed). On any failure the
// temporary file is removed, `path` is as it was, and false is returned with
// errno set.
bool Replace(const std::string &path, std::string_view data, mode_t mode);

// As Replace, but the file takes the name only if nothing has it: 0, -EEXIST
// when something has, or another -errno (-ENOENT: a writer holding the
// file's lock cleared the temporary file away). Where the file system cannot
// refuse a taken name, the file replaces what is there.
int Create(const std::string &path, std::string_view data, mode_t mode);

// Reads the open file fd whole into *out, from its start to its end whatever
// its size (sizeHint, its size when last looked at, only sizes the first
// read): 0, or -errno.
int ReadAll(int fd, std::string *out, off_t sizeHint = 0);

} // namespace hvl::atomicfile

#endif
