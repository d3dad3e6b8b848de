#include "spans.h"

#include <sys/stat.h>

#include <memory>
#include <unordered_map>
#include <vector>

#include "atomicfile/fileops.h"
#include "cache.h"
#include "common.h"

namespace pinst {

using hvl::atomicfile::Ops;

namespace {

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
PINST_THREAD_LOCAL std::unique_ptr<Batch> tBatch;

Pending *PendingOf(const std::string &path) {
  if (tBatch == nullptr)
    return nullptr;
  for (auto &p : *tBatch)
    if (p->path == path)
      return p.get();
  return nullptr;
}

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
  // What each path written in a batch in the span was found to name (known
  // false: no file), so that a run of writes through one path looks once.
  std::unordered_map<std::string, SpanEntry> written;
};
thread_local ReadSpan tReads;

// Drops from the span what was read of the file that `path` names now.
void ForgetInSpan(const std::string &path) {
  if (tReads.seen.empty())
    return;
  tReads.seen.erase(path);
  if (tReads.seen.empty())
    return;
  // In a batch nothing reaches the disk, so what the path names stays what
  // it was; a write outside one replaces the file.
  if (tBatch == nullptr)
    tReads.written.erase(path);
  auto tried = tReads.written.try_emplace(path);
  auto id = tried.first;
  if (tried.second) {
    struct stat st;
    if (Ops().Stat(path, &st) == 0) {
      id->second.dev = st.st_dev;
      id->second.ino = st.st_ino;
      id->second.known = true;
    }
  }
  if (!id->second.known)
    return;
  std::erase_if(tReads.seen, [&](const auto &item) {
    return item.second.known && item.second.dev == id->second.dev &&
           item.second.ino == id->second.ino;
  });
}

} // namespace

bool BeginReads() {
  if (tReads.open)
    return false;
  tReads.open = true;
  tReads.seen.clear();
  tReads.written.clear();
  return true;
}

void EndReads() {
  tReads.open = false;
  tReads.seen.clear();
  tReads.written.clear();
}

bool Load(const std::string &path, DocPtr *doc, std::string *error) {
  if (const Pending *p = PendingOf(path)) {
    // A file the batch has not written to yet is still absent.
    *doc = p->existed || !p->journal.empty() ? p->doc : nullptr;
    return true;
  }
  if (!tReads.open)
    return LoadFile(path, doc, error);
  if (auto it = tReads.seen.find(path); it != tReads.seen.end()) {
    *doc = it->second.doc;
    return true;
  }
  FileId readAs;
  if (!LoadFile(path, doc, error, &readAs))
    return false;
  SpanEntry entry{*doc};
  // The identity of the file the document was read from.
  if (*doc != nullptr) {
    entry.dev = readAs.dev;
    entry.ino = readAs.ino;
    entry.known = true;
  }
  tReads.seen.emplace(path, std::move(entry));
  return true;
}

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
    tBatch->push_back(std::move(pending));
  }
  edit(*p->doc);
  return true;
}

} // namespace

bool WriteInBatch(const std::string &path, NewFile how, const std::function<bool(Document &)> &edit,
                  std::string *error, bool *result) {
  ForgetInSpan(path);
  if (tBatch == nullptr)
    return false;
  *result = EditInBatch(path, how, edit, error);
  return true;
}

bool BeginBatch() {
  if (tBatch != nullptr)
    return false;
  tBatch = std::make_unique<Batch>();
  return true;
}

bool CommitBatch(std::string *error) {
  error->clear();
  tReads.seen.clear();
  tReads.written.clear();
  // Taken off the thread first: the writes below go to the disk.
  std::unique_ptr<Batch> batch = std::move(tBatch);
  if (batch == nullptr)
    return false;
  // The files the batch has replaced, each with what it held before, so
  // that a file that fails after them puts them back: a batch that spans two
  // files (odbc.ini and odbcinst.ini, or a user's and the system's) is all
  // or nothing also when the second write fails (a full disk, a quota). Only
  // a kill between two replacements can still leave the first new and the
  // second old.
  struct Replaced {
    const Pending *pending;
    DocPtr before; // null: there was no file
  };
  std::vector<Replaced> replaced;
  bool ok = true;
  for (const auto &p : *batch) {
    if (p->journal.empty())
      continue;
    DocPtr before;
    if (!Load(p->path, &before, error)) {
      ok = false;
      break;
    }
    auto replay = [&](Document &d) {
      bool changed = false;
      for (const Document::Edit &e : p->journal)
        changed = d.Apply(e) || changed;
      return changed;
    };
    if (!Update(p->path, p->how, replay, error)) {
      ok = false;
      break;
    }
    replaced.push_back({p.get(), std::move(before)});
  }
  if (ok)
    return true;
  for (auto r = replaced.rbegin(); r != replaced.rend(); ++r) {
    std::string ignored;
    if (r->before == nullptr) {
      // Made by the batch: it goes again, unless the name is a link, whose
      // target stays (empty of the batch's edits).
      struct stat st {};
      if (::lstat(r->pending->path.c_str(), &st) == 0 && !S_ISLNK(st.st_mode)) {
        Ops().Unlink(r->pending->path);
        continue;
      }
    }
    auto restore = [&](Document &d) {
      d = r->before == nullptr
              ? Document()
              : Document::Parse(std::make_shared<const std::string>(r->before->Serialize()));
      return true;
    };
    Update(r->pending->path, r->pending->how, restore, &ignored);
  }
  return false;
}

void AbortBatch() {
  tBatch = nullptr;
}

} // namespace pinst
