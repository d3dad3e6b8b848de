#include "cache.h"

#include <fcntl.h>
#include <time.h>

#include <algorithm>
#include <cstring>
#include <mutex>
#include <unordered_map>

#include "atomicfile/atomicfile.h"
#include "atomicfile/fileops.h"
#include "links.h"

namespace pinst {

using hvl::atomicfile::Ops;

std::string Describe(const char *what, const std::string &path, int err) {
  std::string s = what;
  s += ' ';
  s += path;
  s += ": ";
  s += std::strerror(-err);
  return s;
}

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

long long NowNanos() {
  struct timespec ts;
  ::clock_gettime(CLOCK_REALTIME, &ts);
  return ts.tv_sec * 1'000'000'000LL + ts.tv_nsec;
}

namespace {

// A file changed within the timestamp granularity of the time it was read may
// change again without its times moving (an in-place rewrite of the same size
// in the same clock tick). Such entries are checked against the bytes on disk
// until the tick is surely over.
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

std::mutex gCacheMutex;
std::unordered_map<std::string, Cached> &Cache() {
  static auto *cache = new std::unordered_map<std::string, Cached>();
  return *cache;
}

// Closes the descriptor it holds when it goes.
class Fd {
public:
  explicit Fd(int fd = -1) : fd_(fd) {}
  Fd(const Fd &) = delete;
  Fd &operator=(const Fd &) = delete;
  ~Fd() { Reset(); }
  int Get() const { return fd_; }
  void Reset(int fd = -1) {
    if (fd_ >= 0)
      Ops().Close(fd_);
    fd_ = fd;
  }

private:
  int fd_;
};

} // namespace

void Remember(const std::string &path, const FileId &id, std::shared_ptr<Document> doc) {
  std::lock_guard<std::mutex> guard(gCacheMutex);
  Cache()[path] = Cached{id, std::move(doc), IsRacy(id)};
}

bool ReadAll(int fd, const std::string &path, off_t sizeHint, std::string *out,
             std::string *error) {
  if (int r = hvl::atomicfile::ReadAll(fd, out, sizeHint); r != 0) {
    *error = Describe("cannot read", path, r);
    return false;
  }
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
    std::lock_guard<std::mutex> guard(gCacheMutex);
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
      std::lock_guard<std::mutex> guard(gCacheMutex);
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

// The size the cache last saw the file of st (same device and inode) with, or 0.
off_t CachedSize(const std::string &path, const struct stat &st) {
  std::lock_guard<std::mutex> guard(gCacheMutex);
  auto it = Cache().find(path);
  if (it != Cache().end() && it->second.id.dev == st.st_dev && it->second.id.ino == st.st_ino)
    return it->second.id.size;
  return 0;
}

bool LoadFile(const std::string &path, DocPtr *doc, std::string *error, FileId *readAs) {
  *doc = nullptr;
  {
    // The common case, an unchanged file read again, costs one stat: the
    // cached document is the content of the file with that identity.
    struct stat st;
    if (Ops().Stat(path, &st) == 0) {
      FileId id = IdOf(st);
      std::lock_guard<std::mutex> guard(gCacheMutex);
      auto it = Cache().find(path);
      if (it != Cache().end() && it->second.id == id && !it->second.racy) {
        *doc = it->second.doc;
        if (readAs != nullptr)
          *readAs = id;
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
  if (readAs != nullptr)
    *readAs = IdOf(st);
  return true;
}

void DropCache() {
  std::lock_guard<std::mutex> guard(gCacheMutex);
  Cache().clear();
}

} // namespace pinst
