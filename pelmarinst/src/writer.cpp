// The writer: Update (store.h) as a sequence of named steps.
//
//   1. Open the file that the path names (links.h) and hold its lock
//      (LockedFile); a file that is not there is created whole instead
//      (Create), or where no name can be given atomically, made empty first.
//   2. Read it once it holds still (ReadSettled): other programs rewrite it
//      in place without any lock.
//   3. Make the edit; an edit that changes nothing writes nothing.
//   4. Write the new text to a TempFile beside it, with the old file's mode,
//      owner, access control list and attributes; sync it; lock it.
//   5. Replace the file (or start again at 2 if another program rewrote it
//      meanwhile); a file that no rename can replace (a mount point) is
//      rewritten in place, its old bytes put back if that fails.
//   6. Cache what was written (cache.h).
#include <fcntl.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>

#include "atomicfile/atomicfile.h"
#include "atomicfile/fileops.h"
#include "atomicfile/lockedfile.h"
#include "atomicfile/tempfile.h"
#include "cache.h"
#include "links.h"
#include "spans.h"
#include "store.h"

namespace pinst {

using hvl::atomicfile::LockedFile;
using hvl::atomicfile::Ops;
using hvl::atomicfile::TempFile;

namespace {

// The permission bits of a new file, less the umask: a data sources file that
// may hold passwords is its owner's; any other is read by all and written by
// its owner alone, also under a umask that takes nothing away (000), since a
// file every user could rewrite would let any of them register a driver
// library for everyone.
mode_t NewFileMode(NewFile how) {
  return how == NewFile::kPrivate ? 0600 : 0644;
}

// Edits keep their text in small separate buffers; past this many the store
// re-parses what it has just written, so that a long run of writes in one
// process does not drag an ever longer list of them along.
constexpr std::size_t kMaxStorage = 256;

// How long a writer waits for a file that another program rewrites in place
// to hold still, and how often it looks again.
constexpr long long kMaxSettleNanos = 3'000'000'000LL;
constexpr long kSettleStepNanos = 2'000'000L;
// How many times a write starts over on a file that was rewritten in place
// while the write was being made, before it replaces the file regardless.
constexpr int kMaxRestarts = 20;

void Pause(long nanos) {
  struct timespec ts = {0, nanos};
  ::nanosleep(&ts, nullptr);
}

// A rewrite in place truncates the file and then writes it again; on a busy
// machine the writer may wait a while in between. An empty file changed
// within this long may still be in the middle of one.
constexpr long long kCutNanos = 1'000'000'000LL;

// Whether the open file looks cut short by a rewrite in place: shorter than
// it was a moment ago (previous, a size, or 0), or empty and just changed.
bool LooksCut(const struct stat &st, off_t previous) {
  if (st.st_size < previous)
    return true;
  if (st.st_size != 0)
    return false;
  long long changed = std::max(st.st_mtim.tv_sec * 1'000'000'000LL + st.st_mtim.tv_nsec,
                               st.st_ctim.tv_sec * 1'000'000'000LL + st.st_ctim.tv_nsec);
  bool coarse = st.st_mtim.tv_nsec == 0 && st.st_ctim.tv_nsec == 0;
  return NowNanos() - changed < (coarse ? std::max(kCutNanos, kRacyCoarseNanos) : kCutNanos);
}

// Reads the locked file once it holds still. Our writers take turns through
// the lock and replace the file whole, but other programs rewrite it in
// place without any lock (truncate, then write), and a file read in the
// middle of that is cut: writing it back would lose the rest for good. So a
// read during which the size or the times moved, or after which the file
// looks cut (see LooksCut), is made again a moment later, until the file
// holds still. *st: the file's state that the document belongs to;
// *previous: the size it had a moment before (0 when unknown); made: this
// writer has just made the file, empty.
std::shared_ptr<Document> ReadSettled(int fd, const std::string &path, const std::string &target,
                                      bool made, struct stat *st, off_t *previous,
                                      std::string *error) {
  for (long long waited = 0;; waited += kSettleStepNanos) {
    int r = Ops().Fstat(fd, st);
    if (r != 0) {
      *error = Describe("cannot examine", target, r);
      return nullptr;
    }
    auto doc = DocumentOf(fd, path, *st, true, error);
    if (doc == nullptr)
      return nullptr;
    struct stat after;
    r = Ops().Fstat(fd, &after);
    if (r != 0) {
      *error = Describe("cannot examine", target, r);
      return nullptr;
    }
    bool still = IdOf(after) == IdOf(*st);
    bool cut = !made && LooksCut(after, *previous);
    *previous = after.st_size;
    if (still && !cut)
      return doc;
    if (waited >= kMaxSettleNanos) {
      *error = "cannot write " + target +
               ": another program keeps rewriting it in place; nothing was changed";
      return nullptr;
    }
    Pause(kSettleStepNanos);
  }
}

// Writes the document's text into temp straight from the buffers it points
// into: long runs of unchanged lines go out as they are, short pieces are
// gathered first, so that no copy of the whole file is made. 0 or -errno.
int WriteDocument(TempFile &temp, const Document &doc) {
  constexpr std::size_t kGather = 16 * 1024;
  std::unique_ptr<char[]> gather(new char[kGather]);
  std::size_t held = 0;
  int r = 0;
  auto flush = [&] {
    r = temp.Write(std::string_view(gather.get(), held));
    held = 0;
    return r == 0;
  };
  doc.ForEachPiece([&](std::string_view piece) {
    if (held + piece.size() > kGather && !flush())
      return false;
    if (piece.size() >= kGather)
      return (r = temp.Write(piece)) == 0;
    std::memcpy(gather.get() + held, piece.data(), piece.size());
    held += piece.size();
    return true;
  }) &&
      flush();
  return r;
}

enum class Made { kDone, kRaced, kUnsupported, kFailed };

// Creates the file at target holding what edit makes of an empty document,
// whole or not at all: the text goes to a temporary file, which is synced
// and locked and then takes the name only if nothing has taken it meanwhile.
// A kill at any moment leaves no file or the whole one (and at worst a
// temporary file, which the next writer clears away). kRaced: another writer
// created the file first; kUnsupported: the file system cannot give a name
// that way.
Made Create(const std::string &path, const std::string &target, NewFile how,
            const std::function<bool(Document &)> &edit, std::string *error) {
  auto doc = std::make_shared<Document>();
  if (!edit(*doc))
    return Made::kDone; // removing what is not there creates nothing
  TempFile temp;
  int r = temp.Create(target, NewFileMode(how));
  if (r != 0) {
    *error = Describe("cannot create", temp.Path(), r);
    return Made::kFailed;
  }
  if ((r = WriteDocument(temp, *doc)) != 0) {
    *error = Describe("cannot write", temp.Path(), r);
    return Made::kFailed;
  }
  if ((r = temp.Sync()) != 0) {
    *error = Describe("cannot sync", target, r);
    return Made::kFailed;
  }
  if ((r = temp.Lock()) != 0) {
    *error = Describe("cannot lock", target, r);
    return Made::kFailed;
  }
  r = temp.CommitNoReplace();
  // ENOENT: the temporary file was cleared away by a writer that already
  // held the lock of a file made meanwhile.
  if (r == -EEXIST || r == -ENOENT)
    return Made::kRaced;
  if (r == -EOPNOTSUPP)
    return Made::kUnsupported;
  if (r != 0) {
    *error = Describe("cannot create", target, r);
    return Made::kFailed;
  }
  struct stat written;
  if (Ops().Fstat(temp.Fd(), &written) == 0)
    Remember(path, IdOf(written), std::move(doc));
  return Made::kDone;
}

// Writes all of text at the start of fd. 0 or -errno.
int PwriteAll(int fd, std::string_view text) {
  off_t at = 0;
  while (static_cast<std::size_t>(at) < text.size()) {
    long n = Ops().Pwrite(fd, text.data() + at, text.size() - static_cast<std::size_t>(at), at);
    if (n <= 0)
      return n < 0 ? static_cast<int>(n) : -EIO;
    at += n;
  }
  return 0;
}

// The path is a mount point (a file bind-mounted into a container), which no
// rename can replace: the file is rewritten in place instead, under the lock
// that keeps our own writers out. See the README for what that gives up. The
// file is cut only when the new text is shorter, after it is written; when a
// step fails, the old bytes, which cover all the file then holds, are
// written back.
bool RewriteInPlace(int fd, const Document &doc, const std::string &target, std::string *error) {
  struct stat st;
  std::string old;
  int r = Ops().Fstat(fd, &st);
  if (r != 0) {
    *error = Describe("cannot examine", target, r);
    return false;
  }
  if (!ReadAll(fd, target, st.st_size, &old, error))
    return false;
  const std::string text = doc.Serialize();
  r = PwriteAll(fd, text);
  if (r == 0 && text.size() < old.size())
    r = Ops().Ftruncate(fd, static_cast<off_t>(text.size()));
  if (r == 0)
    r = Ops().Fsync(fd);
  if (r != 0) {
    if (PwriteAll(fd, old) == 0 && Ops().Ftruncate(fd, static_cast<off_t>(old.size())) == 0)
      Ops().Fsync(fd);
    *error = Describe("cannot write", target, r);
    return false;
  }
  return true;
}

// Whether another program rewrote the locked file since it was read as id.
bool ChangedSince(int fd, const FileId &id) {
  struct stat now;
  return Ops().Fstat(fd, &now) == 0 && !(IdOf(now) == id);
}

} // namespace

bool Update(const std::string &path, NewFile how, const std::function<bool(Document &)> &edit,
            std::string *error) {
  bool batched = false;
  if (WriteInBatch(path, how, edit, error, &batched))
    return batched;
  if (path.empty()) {
    *error = "the user has no home folder (HOME is not set and the password database has none "
             "for this user), so there is no place for the user's files; nothing was written";
    return false;
  }
  error->clear();
  std::string target;
  LockedFile file;
  bool created = false, plainCreate = false;
  for (;;) {
    // Opened for writing, though only read and locked: a file that its
    // permissions keep the caller from writing is refused, not replaced.
    int fd = OpenResolved(path, O_RDWR | O_NONBLOCK, &target, error);
    if (fd == -ENOENT && !plainCreate) {
      Made made = Create(path, target, how, edit, error);
      if (made == Made::kDone)
        return true;
      if (made == Made::kFailed)
        return false;
      plainCreate = made == Made::kUnsupported;
      continue;
    }
    if (fd == -ENOENT) {
      // Where no name can be given atomically, the file is made empty and
      // then rewritten like any other; a kill in between leaves it empty.
      Document probe;
      if (!edit(probe))
        return true;
      fd = Ops().Open(target, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW, NewFileMode(how));
      if (fd == -EEXIST)
        continue;
      if (fd < 0) {
        *error = Describe("cannot create", target, fd);
        return false;
      }
      created = true;
    } else if (fd < 0) {
      if (error->empty())
        *error = Describe("cannot open", target.empty() ? path : target, fd);
      return false;
    }
    int r = file.Lock(fd, target);
    if (r == LockedFile::kReplaced) {
      created = false;
      continue;
    }
    if (r != 0) {
      *error = Describe(file.Step() == std::string("lock") ? "cannot lock" : "cannot examine",
                        target, r);
      if (created)
        Ops().Unlink(target);
      return false;
    }
    // Replacing a pipe or a device (say /dev/null) with a file would break
    // whatever else uses it.
    if (!S_ISREG(file.Stat().st_mode)) {
      *error = "cannot write " + target + ": not a regular file";
      return false;
    }
    break;
  }

  auto fail = [&](std::string message) {
    *error = std::move(message);
    if (created)
      Ops().Unlink(target);
    return false;
  };

  struct stat st = file.Stat();
  off_t previous = file.SizeBeforeLock();
  if (previous == 0)
    previous = CachedSize(path, st);
  for (int restarts = 0;; ++restarts) {
    std::string readError;
    std::shared_ptr<Document> doc =
        ReadSettled(file.Fd(), path, target, created, &st, &previous, &readError);
    if (doc == nullptr)
      return fail(readError);
    const FileId id = IdOf(st);
    if (!edit(*doc)) {
      // Unchanged: nothing to write, unless the file was made for this
      // call, which goes away again.
      if (created)
        Ops().Unlink(target);
      else
        Remember(path, id, std::move(doc));
      return true;
    }
    // A user's odbc.ini that another program made empty and readable by all
    // (some do so when they merely list data sources) is written as the new
    // file it in effect is: private.
    const bool anew = how == NewFile::kPrivate && st.st_size == 0;

    // Temporary files of this path left by a writer that died before its
    // rename: only the holder of the lock writes one, so every one found now
    // is stale.
    hvl::atomicfile::RemoveStaleTemps(target);
    TempFile temp;
    int r = temp.Create(target, 0600);
    if (r != 0)
      return fail(Describe("cannot create", temp.Path(), r));
    if (!anew && (r = temp.SetMode(st.st_mode & 07777)) != 0)
      return fail(Describe("cannot set the permissions of", target, r));
    if ((r = temp.KeepOwnerOf(st)) != 0)
      return fail(Describe("cannot keep the owner of", target, r));
    if (!anew && (r = temp.CopyAttributesOf(file.Fd())) != 0)
      return fail(Describe("cannot keep the access control list of", target, r));
    if ((r = WriteDocument(temp, *doc)) != 0)
      return fail(Describe("cannot write", temp.Path(), r));
    // The content is on disk before the name points to it, so that even a
    // power failure leaves the old file or the new one. The folder itself is
    // not synced: losing the rename then only means keeping the old file.
    if ((r = temp.Sync()) != 0)
      return fail(Describe("cannot sync", target, r));
    // Lock the new file before it takes the path, so that the next writer
    // queues on it until this one has recorded what it wrote.
    if ((r = temp.Lock()) != 0)
      return fail(Describe("cannot lock", target, r));
    // A program that takes no lock may have rewritten the file meanwhile:
    // replacing it now would throw its change away, so start again on what
    // it holds now. One that never stops gets overwritten in the end.
    if (restarts < kMaxRestarts && ChangedSince(file.Fd(), id))
      continue;
    r = temp.Commit();
    const bool inPlace = r == -EBUSY;
    if (inPlace) {
      if (anew)
        Ops().Fchmod(file.Fd(), 0600);
      if (!RewriteInPlace(file.Fd(), *doc, target, error))
        return false;
    } else if (r != 0) {
      return fail(Describe("cannot replace", target, r));
    }
    created = false;
    struct stat written;
    if (Ops().Fstat(inPlace ? file.Fd() : temp.Fd(), &written) == 0) {
      if (doc->StorageCount() > kMaxStorage)
        doc = std::make_shared<Document>(
            Document::Parse(std::make_shared<const std::string>(doc->Serialize())));
      Remember(path, IdOf(written), std::move(doc));
    }
    return true;
  }
}

} // namespace pinst
