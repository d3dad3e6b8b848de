// The files on disk: cached reads and locked, atomic rewrites. The store
// lives in rooms of one job each: cache.h (parsed files, reused while
// unchanged), links.h (what a path names), spans.h (batches of writes, spans
// of reads) and writer.cpp (Update); the temporary file and the lock come from
// atomicfile/.
//
// Readers see either the old file or the new one, never a mix: a rewrite
// writes a temporary file in the same folder, syncs it and renames it over
// the old one. Writers of one file take turns through flock(2) on the file
// itself and re-read it once they hold the lock, so no update is lost between
// processes. A parsed file stays cached while its identity (device, inode),
// size, modification and change times are unchanged; every call checks them.
#ifndef PELMARINST_STORE_H
#define PELMARINST_STORE_H

#include <functional>
#include <memory>
#include <string>

#include "ini.h"

namespace pinst {

using DocPtr = std::shared_ptr<const Document>;

// Symbolic links are followed only where the kernel's rule for shared
// folders allows (a link in a sticky folder that everyone may write only when
// it belongs to this process's user or to the folder's owner); any other link
// fails the read or the write with *error naming it, and nothing changes. An
// empty path stands for a user file without a place (no home folder): it
// reads as absent and cannot be written.

// Reads the file at path. True with *doc null when the file does not exist;
// false with *error set when it exists but cannot be read. Never creates a
// file.
bool Load(const std::string &path, DocPtr *doc, std::string *error);

// How a file that Update has to create is made: private files (a user's data
// sources, which may hold passwords) are readable and writable by their
// owner only; shared ones get 0644 less the umask. An existing file keeps its
// permission bits, and its owner and group where the process may set them.
enum class NewFile { kPrivate, kShared };

// Runs edit on the current content of the file (an empty document when the
// file does not exist) while holding the file's lock, and replaces the file
// with the result when edit returns true. edit may run more than once (on a
// file that another program rewrote meanwhile); the last run counts. A write
// through a symbolic link replaces the link's target and keeps the link. A
// new file appears whole or not at all; an empty private file is written as
// a new one. When edit returns false nothing is written or created. False
// with *error set when any step fails; the file is then as it was (but see
// the README for a file that cannot be renamed over).
bool Update(const std::string &path, NewFile how, const std::function<bool(Document &)> &edit,
            std::string *error);

// Batches of the calling thread's writes. While a batch is open, Update
// makes the edit on the thread's own copy of the file, which Load then gives
// to this thread; nothing reaches the disk. CommitBatch then writes each
// changed file once, as Update does: under its lock, on the file as it is by
// then, it makes the batch's edits of that file again, in order, so that what
// other processes wrote meanwhile stays and the batch's own values win where
// both set the same key. Other threads and processes see the files as they
// are on disk until then.
//
// BeginBatch: false when the thread has one open already.
// CommitBatch: false when there is none open, with *error empty, or when a
// file could not be read or written, with *error about it; the files the
// batch had replaced before it are then put back as they were (each again
// replaced whole; one the batch created is removed), so that every file is
// as it was. Only a process killed between two files' replacements can leave
// the first new and the rest old. The batch ends either way.
// AbortBatch: forgets the open batch, if any.
bool BeginBatch();
bool CommitBatch(std::string *error);
void AbortBatch();

// A span of reads that belong together, such as the reads of one request of
// a setup library. While the calling thread has one open, a Load of a file
// that the thread already loaded in the span gives what that first Load
// found, without looking at the file again: the reads see one state of the
// file, and a run of them costs one look at the disk. An Update of a file
// drops it from the span, so the thread reads its own writes. Other threads
// and processes are not affected.
// BeginReads: false when the thread has a span open already.
// EndReads: closes the thread's span, if any.
bool BeginReads();
void EndReads();

// Forgets every cached file (tests).
void DropCache();

} // namespace pinst

#endif
