#include "store.h"

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <time.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "common.h"
#include "fileops.h"
#include "atomicfile/atomicfile.h"

namespace pinst {

namespace {

// Edits keep their text in small separate buffers; past this many the store
// re-parses what it has just written, so that a long run of writes in one
// process does not drag an ever longer list of them along.
constexpr std::size_t kMaxStorage = 256;

// Symbolic links followed to find the file that a path names, as many as the
// kernel follows.
constexpr int kMaxLinks = 40;

struct FileId {
  dev_t dev = 0;
  ino_t ino = 0;
  off_t size = 0;
  long mtimeSec = 0, mtimeNsec = 0, ctimeSec = 0, ctimeNsec = 0;
  bool operator==(const FileId &) const = default;
};

FileId IdOf(const struct stat &st) {
  FileId id;
  id.dev = st.st_dev;
  id.ino = st.st_ino;
  id.size = st.st_size;
  id.mtimeSec = st.st_mtim.tv_sec;
  id.mtimeNsec = st.st_mtim.tv_nsec;
  id.ctimeSec = st.st_ctim.tv_sec;
  id.ctimeNsec = st.st_ctim.tv_nsec;
  return id;
}

// A file changed within the timestamp granularity of the time it was read may
// change again without its times moving (an in-place rewrite of the same size
// in the same clock tick). Such entries are checked against the bytes on disk
// until the tick is surely over: file systems with nanosecond times stamp in
// kernel ticks (at most 10 ms), those that show whole seconds may round to
// two.
constexpr long long kRacyFineNanos = 50'000'000LL;
constexpr long long kRacyCoarseNanos = 2'000'000'000LL;

long long NowNanos() {
  struct timespec ts;
  ::clock_gettime(CLOCK_REALTIME, &ts);
  return ts.tv_sec * 1'000'000'000LL + ts.tv_nsec;
}

bool IsRacy(const FileId &id) {
  long long mtime = id.mtimeSec * 1'000'000'000LL + id.mtimeNsec;
  long long ctime = id.ctimeSec * 1'000'000'000LL + id.ctimeNsec;
  bool coarse = id.mtimeNsec == 0 && id.ctimeNsec == 0;
  return NowNanos() - std::max(mtime, ctime) < (coarse ? kRacyCoarseNanos : kRacyFineNanos);
}

// A parsed file. While its times are racy, the document is compared with the
// bytes on disk, which it serializes back to exactly.
struct Cached {
  FileId id;
  std::shared_ptr<Document> doc;
  bool racy = false;
};

std::mutex g_cacheMutex;
std::unordered_map<std::string, Cached> &Cache() {
  static auto *cache = new std::unordered_map<std::string, Cached>();
  return *cache;
}

std::string Describe(const char *what, const std::string &path, int err) {
  std::string s = what;
  s += ' ';
  s += path;
  s += ": ";
  s += std::strerror(-err);
  return s;
}

void Remember(const std::string &path, const FileId &id, std::shared_ptr<Document> doc) {
  std::lock_guard<std::mutex> guard(g_cacheMutex);
  Cache()[path] = Cached{id, std::move(doc), IsRacy(id)};
}

// Reads the whole open file. Its size is only a hint: the loop reads to the
// end whatever it is.
bool ReadAll(int fd, const std::string &path, off_t sizeHint, std::string *out,
             std::string *error) {
  out->resize(static_cast<std::size_t>(sizeHint) + 1);
  std::size_t have = 0;
  for (;;) {
    if (have == out->size())
      out->resize(out->size() * 2 + 4096);
    long n = Ops().Pread(fd, out->data() + have, out->size() - have, static_cast<off_t>(have));
    if (n < 0) {
      *error = Describe("cannot read", path, static_cast<int>(n));
      return false;
    }
    if (n == 0)
      break;
    have += static_cast<std::size_t>(n);
  }
  out->resize(have);
  return true;
}

std::shared_ptr<const std::string> ReadFd(int fd, const std::string &path, const struct stat &st,
                                          std::string *error) {
  auto content = std::make_shared<std::string>();
  if (!ReadAll(fd, path, st.st_size, content.get(), error))
    return nullptr;
  return content;
}

// Whether the open file holds exactly the text of doc: 1 when it does, 0 when
// not, negative (an errno) when it cannot be read. Read a piece at a time, so
// that no copy of the whole file is made.
int HoldsDocument(int fd, const Document &doc) {
  constexpr std::size_t kChunk = 64 * 1024;
  std::unique_ptr<char[]> buffer(new char[kChunk]);
  off_t at = 0;
  std::size_t have = 0, used = 0; // bytes in the buffer, bytes compared
  int failure = 0;
  bool same = doc.ForEachPiece([&](std::string_view piece) {
    while (!piece.empty()) {
      if (used == have) {
        long n = Ops().Pread(fd, buffer.get(), kChunk, at);
        if (n <= 0) {
          failure = n < 0 ? static_cast<int>(n) : 0;
          return false;
        }
        at += n;
        have = static_cast<std::size_t>(n);
        used = 0;
      }
      std::size_t k = std::min(piece.size(), have - used);
      if (std::memcmp(piece.data(), buffer.get() + used, k) != 0)
        return false;
      used += k;
      piece.remove_prefix(k);
    }
    return true;
  });
  if (failure != 0)
    return failure;
  if (!same || used != have)
    return 0;
  char extra;
  long n = Ops().Pread(fd, &extra, 1, at);
  return n < 0 ? static_cast<int>(n) : n == 0;
}

// The document of the open file fd at path, whose identity is id: the cached
// one while it still matches, else parsed afresh and cached. With take, a
// document of the caller's own to edit: a copy of the cached one, which
// readers may still hold (copying it costs far less than the synced rewrite
// that follows), or the one parsed afresh, which is not cached.
std::shared_ptr<Document> DocumentOf(int fd, const std::string &path, const struct stat &st,
                                     bool take, std::string *error) {
  FileId id = IdOf(st);
  Cached hit;
  {
    std::lock_guard<std::mutex> guard(g_cacheMutex);
    auto it = Cache().find(path);
    if (it != Cache().end() && it->second.id == id) {
      hit = it->second;
    }
  }
  if (hit.doc != nullptr && hit.racy) {
    int same = HoldsDocument(fd, *hit.doc);
    if (same < 0) {
      *error = Describe("cannot read", path, same);
      return nullptr;
    }
    if (same == 0) {
      hit.doc = nullptr;
    } else if (!IsRacy(id)) {
      std::lock_guard<std::mutex> guard(g_cacheMutex);
      auto it = Cache().find(path);
      if (it != Cache().end() && it->second.id == id)
        it->second.racy = false;
    }
  }
  if (hit.doc != nullptr)
    return take ? std::make_shared<Document>(*hit.doc) : hit.doc;
  std::shared_ptr<const std::string> content = ReadFd(fd, path, st, error);
  if (content == nullptr)
    return nullptr;
  auto doc = std::make_shared<Document>(Document::Parse(std::move(content)));
  if (!take)
    Remember(path, id, doc);
  return doc;
}

// Whether this process may follow the symbolic link at linkPath (whose lstat
// is link) by the kernel's rule for shared folders (fs.protected_symlinks):
// in a folder that everyone may write and whose sticky bit is set, a link is
// followed only when it belongs to the follower or to the folder's owner.
// Another user could otherwise plant odbc.ini there pointing at any file of
// ours. The store keeps the rule itself, as it resolves the links of a write
// itself, and keeps it whether or not the kernel's switch is on.
bool MayFollow(const std::string &linkPath, const struct stat &link, std::string *error) {
  if (link.st_uid == ::geteuid())
    return true;
  std::size_t slash = linkPath.rfind('/');
  std::string dir = slash == std::string::npos ? "." : linkPath.substr(0, slash == 0 ? 1 : slash);
  struct stat folder;
  int r = Ops().Stat(dir, &folder);
  if (r == 0 && ((folder.st_mode & (S_ISVTX | S_IWOTH)) != (S_ISVTX | S_IWOTH) ||
                 folder.st_uid == link.st_uid))
    return true;
  *error = "refusing to follow the symbolic link " + linkPath + ": ";
  if (r != 0)
    *error += "cannot examine its folder: " + std::string(std::strerror(-r));
  else
    *error += "another user (uid " + std::to_string(link.st_uid) +
              ") owns it in the shared folder " + dir +
              ", which everyone may write (sticky); nothing was changed";
  return false;
}

// The file that path names, its symbolic links followed one at a time as
// the kernel follows them, each checked by MayFollow: what a read opens and
// what a write replaces (so that the link survives). A link that leads
// nowhere gives the name it ends at, which is what a write creates. Links in
// the folders on the way are the kernel's to follow. 0, or a negative errno
// with *error set.
int Resolve(const std::string &path, std::string *target, std::string *error) {
  std::string current = path;
  for (int hops = 0;; ++hops) {
    struct stat st;
    if (Ops().Lstat(current, &st) != 0 || !S_ISLNK(st.st_mode)) {
      *target = std::move(current);
      return 0;
    }
    if (hops == kMaxLinks) {
      *error = Describe("cannot open", path, -ELOOP);
      return -ELOOP;
    }
    if (!MayFollow(current, st, error))
      return -EACCES;
    char link[PATH_MAX];
    ssize_t n = ::readlink(current.c_str(), link, sizeof link - 1);
    if (n <= 0)
      continue; // replaced meanwhile: look again
    link[n] = 0;
    std::size_t slash = current.rfind('/');
    current = link[0] == '/' || slash == std::string::npos ? std::string(link)
                                                           : current.substr(0, slash + 1) + link;
  }
}

// Opens the file that path names (see Resolve) with flags, never through a
// link that took the place of the resolved name meanwhile. *target is the
// name opened. A negative errno on failure, with *error set when the links
// were to blame.
int OpenResolved(const std::string &path, int flags, std::string *target, std::string *error) {
  int fd = -ELOOP;
  for (int tries = 0; tries < kMaxLinks && fd == -ELOOP; ++tries) {
    int r = Resolve(path, target, error);
    if (r != 0)
      return r;
    fd = Ops().Open(*target, flags | O_NOFOLLOW, 0);
  }
  return fd;
}

// Temporary files of this path left by a writer that died before its rename.
// Only the holder of the lock writes one, so while it is held every one found
// is stale.
void RemoveStaleTemps(const std::string &path) {
  hvl::atomicfile::RemoveStaleTemps(path, [](const char *stale) { return Ops().Unlink(stale); });
}

// Gives the new file the old one's extended attributes: its POSIX access
// control list above all, whose mask the mode's group bits stand for, so
// that without it the group could get rights that the list withheld; and
// labels and user attributes, as far as the writer may set them. 0, or the
// error that kept the access control list from being copied.
int CopyAttributes(int from, int to) {
  ssize_t size = ::flistxattr(from, nullptr, 0);
  if (size <= 0)
    return 0; // none, or a file system without them
  std::vector<char> names(static_cast<std::size_t>(size));
  size = ::flistxattr(from, names.data(), names.size());
  if (size < 0)
    return 0;
  for (const char *name = names.data(); name < names.data() + size; name += std::strlen(name) + 1) {
    bool acl = std::strcmp(name, "system.posix_acl_access") == 0;
    ssize_t length = ::fgetxattr(from, name, nullptr, 0);
    std::vector<char> value(length > 0 ? static_cast<std::size_t>(length) : 0);
    if (length >= 0)
      length = ::fgetxattr(from, name, value.data(), value.size());
    bool copied = length >= 0 &&
                  ::fsetxattr(to, name, value.data(), static_cast<std::size_t>(length), 0) == 0;
    if (!copied && acl)
      return -errno;
  }
  return 0;
}

class Fd {
public:
  explicit Fd(int fd = -1) : fd_(fd) {}
  Fd(const Fd &) = delete;
  Fd &operator=(const Fd &) = delete;
  ~Fd() { Reset(); }
  int get() const { return fd_; }
  void Reset(int fd = -1) {
    if (fd_ >= 0)
      Ops().Close(fd_);
    fd_ = fd;
  }

private:
  int fd_;
};

bool WriteAll(int fd, std::string_view data, const std::string &path, std::string *error) {
  while (!data.empty()) {
    long n = Ops().Write(fd, data.data(), data.size());
    if (n <= 0) {
      *error = Describe("cannot write", path, n < 0 ? static_cast<int>(n) : -EIO);
      return false;
    }
    data.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

// Writes the document's text straight from the buffers it points into: long
// runs of unchanged lines go out as they are, short pieces are gathered
// first, so that no copy of the whole file is made.
bool WriteDocument(int fd, const Document &doc, const std::string &path, std::string *error) {
  constexpr std::size_t kGather = 16 * 1024;
  std::unique_ptr<char[]> gather(new char[kGather]);
  std::size_t held = 0;
  auto flush = [&] {
    bool ok = WriteAll(fd, std::string_view(gather.get(), held), path, error);
    held = 0;
    return ok;
  };
  return doc.ForEachPiece([&](std::string_view piece) {
    if (held + piece.size() > kGather && !flush())
      return false;
    if (piece.size() >= kGather)
      return WriteAll(fd, piece, path, error);
    std::memcpy(gather.get() + held, piece.data(), piece.size());
    held += piece.size();
    return true;
  }) && flush();
}

// The open batch of the thread: per file, its copy with the batch's edits and
// the journal of those edits, in the order the files were first written.
struct Pending {
  std::string path;
  NewFile how = NewFile::kShared;
  bool existed = false;
  std::shared_ptr<Document> doc;
  std::vector<Document::Edit> journal;
};
using Batch = std::vector<std::unique_ptr<Pending>>;
PINST_THREAD_LOCAL std::unique_ptr<Batch> t_batch;

Pending *PendingOf(const std::string &path) {
  if (t_batch == nullptr)
    return nullptr;
  for (auto &p : *t_batch)
    if (p->path == path)
      return p.get();
  return nullptr;
}

} // namespace

namespace {

// The thread's open span of reads (BeginReads): what each file was found to
// hold at its first Load in the span, by the path it was read through, with
// the identity of the file read. One file may be reached by several paths (a
// user's odbc.ini may be a link to the system's): a write through any of them
// drops every path of that file from the span.
struct SpanEntry {
  DocPtr doc;
  dev_t dev = 0;
  ino_t ino = 0;
  bool known = false; // the identity is known
};
struct ReadSpan {
  bool open = false;
  std::unordered_map<std::string, SpanEntry> seen;
};
thread_local ReadSpan t_reads;

// Drops from the span what was read of the file that `path` names now.
void ForgetInSpan(const std::string &path) {
  if (t_reads.seen.empty())
    return;
  t_reads.seen.erase(path);
  struct stat st;
  if (t_reads.seen.empty() || Ops().Stat(path, &st) != 0)
    return;
  std::erase_if(t_reads.seen, [&](const auto &item) {
    return item.second.known && item.second.dev == st.st_dev && item.second.ino == st.st_ino;
  });
}

bool LoadFresh(const std::string &path, DocPtr *doc, std::string *error);

} // namespace

bool BeginReads() {
  if (t_reads.open)
    return false;
  t_reads.open = true;
  t_reads.seen.clear();
  return true;
}

void EndReads() {
  t_reads.open = false;
  t_reads.seen.clear();
}

bool Load(const std::string &path, DocPtr *doc, std::string *error) {
  if (!t_reads.open || PendingOf(path) != nullptr)
    return LoadFresh(path, doc, error);
  if (auto it = t_reads.seen.find(path); it != t_reads.seen.end()) {
    *doc = it->second.doc;
    return true;
  }
  if (!LoadFresh(path, doc, error))
    return false;
  SpanEntry entry{*doc};
  {
    // The identity the document was read with, where the cache holds it.
    std::lock_guard<std::mutex> guard(g_cacheMutex);
    auto it = Cache().find(path);
    if (it != Cache().end() && it->second.doc == *doc && *doc != nullptr) {
      entry.dev = it->second.id.dev;
      entry.ino = it->second.id.ino;
      entry.known = true;
    }
  }
  struct stat st;
  if (!entry.known && *doc != nullptr && Ops().Stat(path, &st) == 0) {
    entry.dev = st.st_dev;
    entry.ino = st.st_ino;
    entry.known = true;
  }
  t_reads.seen.emplace(path, std::move(entry));
  return true;
}

namespace {

bool LoadFresh(const std::string &path, DocPtr *doc, std::string *error) {
  *doc = nullptr;
  if (const Pending *p = PendingOf(path)) {
    // A file the batch has not written to yet is still absent.
    if (p->existed || !p->journal.empty())
      *doc = p->doc;
    return true;
  }
  {
    // The common case, an unchanged file read again, costs one stat: the
    // cached document is the content of the file with that identity.
    struct stat st;
    if (Ops().Stat(path, &st) == 0) {
      FileId id = IdOf(st);
      std::lock_guard<std::mutex> guard(g_cacheMutex);
      auto it = Cache().find(path);
      if (it != Cache().end() && it->second.id == id && !it->second.racy) {
        *doc = it->second.doc;
        return true;
      }
    }
  }
  // Open first, then look at the open file: the identity and the content then
  // belong to the same file even when a writer renames a new one in between.
  // Not blocking: a pipe at the path must not hang the reader.
  std::string target;
  error->clear();
  int fd = OpenResolved(path, O_RDONLY | O_NONBLOCK, &target, error);
  if (fd == -ENOENT || fd == -ENOTDIR)
    return true;
  if (fd < 0) {
    if (error->empty())
      *error = Describe("cannot open", path, fd);
    return false;
  }
  Fd guard(fd);
  struct stat st;
  int r = Ops().Fstat(fd, &st);
  if (r != 0) {
    *error = Describe("cannot examine", path, r);
    return false;
  }
  // A pipe, a device or a folder holds no configuration: it reads as none
  // (so /dev/null reads as an empty file), and writes refuse it.
  if (!S_ISREG(st.st_mode))
    return true;
  auto parsed = DocumentOf(fd, path, st, false, error);
  if (parsed == nullptr)
    return false;
  *doc = std::move(parsed);
  return true;
}

} // namespace

namespace {

bool EditInBatch(const std::string &path, NewFile how, const std::function<bool(Document &)> &edit,
                 std::string *error) {
  Pending *p = PendingOf(path);
  if (p == nullptr) {
    DocPtr current;
    if (!Load(path, &current, error))
      return false;
    auto pending = std::make_unique<Pending>();
    pending->path = path;
    pending->how = how;
    pending->existed = current != nullptr;
    pending->doc =
        current != nullptr ? std::make_shared<Document>(*current) : std::make_shared<Document>();
    pending->doc->Record(&pending->journal);
    p = pending.get();
    t_batch->push_back(std::move(pending));
  }
  edit(*p->doc);
  return true;
}

} // namespace

bool BeginBatch() {
  if (t_batch != nullptr)
    return false;
  t_batch = std::make_unique<Batch>();
  return true;
}

bool CommitBatch(std::string *error) {
  error->clear();
  t_reads.seen.clear();
  // Taken off the thread first: the writes below go to the disk.
  std::unique_ptr<Batch> batch = std::move(t_batch);
  if (batch == nullptr)
    return false;
  bool ok = true;
  for (const auto &p : *batch) {
    if (p->journal.empty())
      continue;
    auto replay = [&](Document &d) {
      bool changed = false;
      for (const Document::Edit &e : p->journal)
        changed = d.Apply(e) || changed;
      return changed;
    };
    std::string failure;
    if (!Update(p->path, p->how, replay, &failure) && ok) {
      ok = false;
      *error = std::move(failure);
    }
  }
  return ok;
}

void AbortBatch() {
  t_batch = nullptr;
}

namespace {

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

// The size the cache last saw the file of st (same device and inode) with, or 0.
off_t CachedSize(const std::string &path, const struct stat &st) {
  std::lock_guard<std::mutex> guard(g_cacheMutex);
  auto it = Cache().find(path);
  if (it != Cache().end() && it->second.id.dev == st.st_dev && it->second.id.ino == st.st_ino)
    return it->second.id.size;
  return 0;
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
  const std::string temp = hvl::atomicfile::TempName(target);
  int tfd = Ops().Open(temp, O_WRONLY | O_CREAT | O_EXCL, how == NewFile::kPrivate ? 0600 : 0666);
  if (tfd < 0) {
    *error = Describe("cannot create", temp, tfd);
    return Made::kFailed;
  }
  Fd tmp(tfd);
  auto failed = [&](const char *what, int err) {
    Ops().Unlink(temp);
    *error = Describe(what, target, err);
    return Made::kFailed;
  };
  std::string writeError;
  if (!WriteDocument(tfd, *doc, temp, &writeError)) {
    Ops().Unlink(temp);
    *error = std::move(writeError);
    return Made::kFailed;
  }
  int r = Ops().Fsync(tfd);
  if (r != 0)
    return failed("cannot sync", r);
  r = Ops().LockExclusive(tfd);
  if (r != 0)
    return failed("cannot lock", r);
  r = Ops().RenameNoReplace(temp, target);
  if (r == -EEXIST || r == -ENOENT || r == -EOPNOTSUPP) {
    // ENOENT: the temporary file was cleared away by a writer that already
    // held the lock of a file made meanwhile.
    Ops().Unlink(temp);
    return r == -EOPNOTSUPP ? Made::kUnsupported : Made::kRaced;
  }
  if (r != 0)
    return failed("cannot create", r);
  struct stat written;
  if (Ops().Fstat(tfd, &written) == 0)
    Remember(path, IdOf(written), std::move(doc));
  return Made::kDone;
}

// The path is a mount point (a file bind-mounted into a container), which no
// rename can replace: the file is rewritten in place instead, under the lock
// that keeps our own writers out. See the README for what that gives up.
bool RewriteInPlace(int fd, const Document &doc, const std::string &target, std::string *error) {
  const std::string text = doc.Serialize();
  off_t at = 0;
  while (static_cast<std::size_t>(at) < text.size()) {
    long n = Ops().Pwrite(fd, text.data() + at, text.size() - static_cast<std::size_t>(at), at);
    if (n <= 0) {
      *error = Describe("cannot write", target, n < 0 ? static_cast<int>(n) : -EIO);
      return false;
    }
    at += n;
  }
  int r = Ops().Ftruncate(fd, at);
  if (r == 0)
    r = Ops().Fsync(fd);
  if (r != 0) {
    *error = Describe("cannot write", target, r);
    return false;
  }
  return true;
}

} // namespace

bool Update(const std::string &path, NewFile how, const std::function<bool(Document &)> &edit,
            std::string *error) {
  ForgetInSpan(path);
  if (t_batch != nullptr)
    return EditInBatch(path, how, edit, error);
  if (path.empty()) {
    *error = "the user has no home folder (HOME is not set and the password database has none "
             "for this user), so there is no place for the user's files; nothing was written";
    return false;
  }
  error->clear();
  std::string target;
  Fd file;
  bool created = false, plainCreate = false;
  struct stat st;
  off_t previous = 0;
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
      fd = Ops().Open(target, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW,
                      how == NewFile::kPrivate ? 0600 : 0666);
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
    file.Reset(fd);
    struct stat early;
    previous = Ops().Fstat(fd, &early) == 0 ? early.st_size : 0;
    int r = Ops().LockExclusive(fd);
    if (r != 0) {
      *error = Describe("cannot lock", target, r);
      if (created)
        Ops().Unlink(target);
      return false;
    }
    // The lock belongs to the inode. A writer that renamed a new file over
    // the path while this one waited has left it a lock on a file that is no
    // longer there: start again on the new one.
    struct stat now;
    r = Ops().Fstat(fd, &st);
    if (r != 0) {
      *error = Describe("cannot examine", target, r);
      return false;
    }
    // Replacing a pipe or a device (say /dev/null) with a file would break
    // whatever else uses it.
    if (!S_ISREG(st.st_mode)) {
      *error = "cannot write " + target + ": not a regular file";
      return false;
    }
    if (Ops().Lstat(target, &now) == 0 && now.st_dev == st.st_dev && now.st_ino == st.st_ino)
      break;
    created = false;
  }

  auto fail = [&](std::string message) {
    *error = std::move(message);
    if (created)
      Ops().Unlink(target);
    return false;
  };

  if (previous == 0)
    previous = CachedSize(path, st);
  for (int restarts = 0;; ++restarts) {
    std::string readError;
    std::shared_ptr<Document> doc =
        ReadSettled(file.get(), path, target, created, &st, &previous, &readError);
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

    RemoveStaleTemps(target);
    const std::string temp = hvl::atomicfile::TempName(target);
    int tfd = Ops().Open(temp, O_WRONLY | O_CREAT | O_EXCL, 0600);
    if (tfd < 0)
      return fail(Describe("cannot create", temp, tfd));
    Fd tmp(tfd);
    auto failTemp = [&](const char *what, int err) {
      Ops().Unlink(temp);
      return fail(Describe(what, target, err));
    };
    int r = anew ? 0 : Ops().Fchmod(tfd, st.st_mode & 07777);
    if (r != 0)
      return failTemp("cannot set the permissions of", r);
    if (st.st_uid != ::geteuid() || st.st_gid != ::getegid()) {
      // Only a privileged writer can give the file back to its owner; others
      // at least keep its group, which is what shares it.
      if (Ops().Fchown(tfd, st.st_uid, st.st_gid) != 0)
        Ops().Fchown(tfd, static_cast<uid_t>(-1), st.st_gid);
    }
    r = anew ? 0 : CopyAttributes(file.get(), tfd);
    if (r != 0)
      return failTemp("cannot keep the access control list of", r);
    std::string writeError;
    if (!WriteDocument(tfd, *doc, temp, &writeError)) {
      Ops().Unlink(temp);
      return fail(writeError);
    }
    // The content is on disk before the name points to it, so that even a
    // power failure leaves the old file or the new one. The folder itself is
    // not synced: losing the rename then only means keeping the old file.
    r = Ops().Fsync(tfd);
    if (r != 0)
      return failTemp("cannot sync", r);
    // Lock the new file before it takes the path, so that the next writer
    // queues on it until this one has recorded what it wrote.
    r = Ops().LockExclusive(tfd);
    if (r != 0)
      return failTemp("cannot lock", r);
    // A program that takes no lock may have rewritten the file meanwhile:
    // replacing it now would throw its change away, so start again on what
    // it holds now. One that never stops gets overwritten in the end.
    struct stat now;
    if (restarts < kMaxRestarts && Ops().Fstat(file.get(), &now) == 0 && !(IdOf(now) == id)) {
      Ops().Unlink(temp);
      continue;
    }
    r = Ops().Rename(temp, target);
    bool inPlace = r == -EBUSY;
    if (inPlace) {
      Ops().Unlink(temp);
      if (anew)
        Ops().Fchmod(file.get(), 0600);
      if (!RewriteInPlace(file.get(), *doc, target, error))
        return false;
    } else if (r != 0) {
      return failTemp("cannot replace", r);
    }
    created = false;
    struct stat written;
    if (Ops().Fstat(inPlace ? file.get() : tfd, &written) == 0) {
      if (doc->StorageCount() > kMaxStorage)
        doc = std::make_shared<Document>(
            Document::Parse(std::make_shared<const std::string>(doc->Serialize())));
      Remember(path, IdOf(written), std::move(doc));
    }
    return true;
  }
}

void DropCache() {
  std::lock_guard<std::mutex> guard(g_cacheMutex);
  Cache().clear();
}

} // namespace pinst
