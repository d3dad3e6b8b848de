// The parsed-file cache: a file read once is parsed once, and its document
// reused while the file's identity (device, inode), size, modification and
// change times are unchanged; every read checks them with one stat. A file
// changed within the clock tick of its reading is racy: its times could not
// show a further change, so until the tick is over its document is compared
// with the bytes on disk instead.
//
// Internal to the store (store.h): the writer reads through DocumentOf and
// records what it wrote with Remember.
#ifndef PELMARINST_CACHE_H
#define PELMARINST_CACHE_H

#include <sys/stat.h>

#include <memory>
#include <string>

#include "store.h"

namespace pinst {

// "<what> <path>: <strerror(-err)>", the store's form of an error.
std::string Describe(const char *what, const std::string &path, int err);

struct FileId {
  dev_t dev = 0;
  ino_t ino = 0;
  off_t size = 0;
  long mtimeSec = 0, mtimeNsec = 0, ctimeSec = 0, ctimeNsec = 0;
  bool operator==(const FileId &) const = default;
};
FileId IdOf(const struct stat &st);

// The clock, and how long after a change a file's times may not show the
// next one: file systems with nanosecond times stamp in kernel ticks (at most
// 10 ms), those that show whole seconds may round to two.
long long NowNanos();
constexpr long long kRacyFineNanos = 50'000'000LL;
constexpr long long kRacyCoarseNanos = 2'000'000'000LL;

// Caches doc as the content of the file at path with identity id.
void Remember(const std::string &path, const FileId &id, std::shared_ptr<Document> doc);
// The size the cache last saw the file of st (same device and inode) with, or 0.
off_t CachedSize(const std::string &path, const struct stat &st);

// Reads the whole open file; its size is only a hint.
bool ReadAll(int fd, const std::string &path, off_t sizeHint, std::string *out, std::string *error);

// The document of the open file fd at path, whose state is st: the cached
// one while it still matches, else parsed afresh and cached. With take, a
// document of the caller's own to edit. Null with *error set on failure.
std::shared_ptr<Document> DocumentOf(int fd, const std::string &path, const struct stat &st,
                                     bool take, std::string *error);

// Reads the file at path as Load does (store.h), outside any batch or span.
// When it gives a document and readAs is not null, *readAs is the identity
// of the file the document is the content of.
bool LoadFile(const std::string &path, DocPtr *doc, std::string *error, FileId *readAs = nullptr);

} // namespace pinst

#endif
