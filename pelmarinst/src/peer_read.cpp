#include "peer_read.h"

#include <mutex>
#include <unordered_map>

#include "common.h"
#include "ini.h"
#include "store.h"

namespace pinst {

namespace {

// C's isspace in the "C" locale, which is what unixODBC's reader runs in for
// these bytes: bytes of 0x80 and over are no space.
bool IsCSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

bool IsAlnum(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

std::string_view Trim(std::string_view s) {
  while (!s.empty() && IsCSpace(s.front()))
    s.remove_prefix(1);
  while (!s.empty() && IsCSpace(s.back()))
    s.remove_suffix(1);
  return s;
}

// The lines as fgets into 1000 bytes gives them: at most 999 bytes each,
// ending after a '\n'; a NUL ends what the reader sees of a line.
class Lines {
public:
  explicit Lines(std::string_view text) : text_(text) {}
  bool Next(std::string_view *line) {
    if (pos_ >= text_.size())
      return false;
    std::size_t max = std::min<std::size_t>(999, text_.size() - pos_);
    std::string_view chunk = text_.substr(pos_, max);
    std::size_t nl = chunk.find('\n');
    if (nl != std::string_view::npos)
      chunk = chunk.substr(0, nl + 1);
    pos_ += chunk.size();
    std::size_t nul = chunk.find('\0');
    *line = nul == std::string_view::npos ? chunk : chunk.substr(0, nul);
    return true;
  }

private:
  std::string_view text_;
  std::size_t pos_ = 0;
};

// "[name]": the text after '[' up to ']' or the end, trimmed.
std::string_view HeaderName(std::string_view line) {
  std::string_view name = line.substr(1);
  std::size_t close = name.find(']');
  if (close != std::string_view::npos)
    name = name.substr(0, close);
  return Trim(name);
}

std::pair<std::string_view, std::string_view> Entry(std::string_view line) {
  std::size_t eq = line.find('=');
  if (eq == std::string_view::npos)
    return {Trim(line), {}};
  return {Trim(line.substr(0, eq)), Trim(line.substr(eq + 1))};
}

bool IsComment(char c) {
  return c == '#' || c == ';';
}

// The scans of one version of a file, one per way of reading it.
struct Scans {
  DocPtr doc;
  std::shared_ptr<const PeerFile> first, appended;
};

} // namespace

PeerFile ScanAsPeer(std::shared_ptr<const std::string> text, bool appended) {
  PeerFile out;
  out.text = std::move(text);
  Lines lines(*out.text);
  std::string_view line;
  // Up to the first header: blank lines and comments only.
  bool found = false;
  while (lines.Next(&line)) {
    if (!line.empty() && line.front() == '[') {
      found = true;
      break;
    }
    std::string_view t = Trim(line);
    if (t.empty() || IsComment(t.front()))
      continue;
    out.valid = false;
    return out;
  }
  if (!found)
    return out;
  auto header = [&](std::string_view name) {
    out.first.try_emplace(FoldName(name), out.sections.size());
    out.sections.push_back({name, {}});
  };
  do {
    if (appended) {
      if (!line.empty() && line.front() == '[')
        header(HeaderName(line));
      else if (!line.empty() && IsAlnum(line.front()))
        out.sections.back().entries.push_back(Entry(line));
      continue;
    }
    std::string_view t = line;
    while (!t.empty() && IsCSpace(t.front()))
      t.remove_prefix(1);
    if (t.empty())
      continue;
    if (t.front() == '[')
      header(HeaderName(t));
    else if (!IsComment(t.front()))
      out.sections.back().entries.push_back(Entry(t));
  } while (lines.Next(&line));
  return out;
}

std::shared_ptr<const PeerFile> PeerLoad(const std::string &path, bool appended) {
  if (path.empty())
    return nullptr;
  DocPtr doc;
  std::string error;
  if (!Load(path, &doc, &error)) {
    PostError(ODBC_ERROR_GENERAL_ERR, error);
    return nullptr;
  }
  // unixODBC makes a file that is not there, empty, and reads that; this
  // library reads it as empty and makes nothing.
  static const auto kNone = std::make_shared<const PeerFile>();
  if (!doc)
    return kNone;
  static std::mutex mutex;
  static std::unordered_map<std::string, Scans> cache;
  {
    std::lock_guard<std::mutex> lock(mutex);
    Scans &e = cache[path];
    const auto &known = appended ? e.appended : e.first;
    if (e.doc == doc && known)
      return known;
  }
  auto scan = std::make_shared<const PeerFile>(
      ScanAsPeer(std::make_shared<const std::string>(doc->Serialize()), appended));
  std::lock_guard<std::mutex> lock(mutex);
  Scans &e = cache[path];
  if (e.doc != doc)
    e = Scans{doc, nullptr, nullptr};
  (appended ? e.appended : e.first) = scan;
  return scan;
}

void PeerView::Add(const std::shared_ptr<const PeerFile> &file) {
  if (file && file->valid)
    files_.push_back(file);
}

std::vector<const PeerSection *> PeerView::Sections() const {
  std::vector<const PeerSection *> out;
  for (std::size_t i = 0; i < files_.size(); ++i)
    for (const PeerSection &s : files_[i]->sections) {
      // An appended file adds only what no earlier file, nor an earlier
      // section of its own, has named.
      if (i > 0) {
        std::string folded = FoldName(s.name);
        bool known = &files_[i]->sections[files_[i]->first.at(folded)] != &s;
        for (std::size_t j = 0; j < i && !known; ++j)
          known = files_[j]->first.count(folded) != 0;
        if (known)
          continue;
      }
      out.push_back(&s);
    }
  return out;
}

const PeerSection *PeerView::Find(std::string_view name) const {
  std::string folded = FoldName(name);
  for (const auto &file : files_) {
    auto it = file->first.find(folded);
    if (it != file->first.end())
      return &file->sections[it->second];
  }
  return nullptr;
}

const std::string_view *PeerValue(const PeerSection &section, std::string_view key) {
  for (const auto &[k, v] : section.entries)
    if (SameName(k, key))
      return &v;
  return nullptr;
}

} // namespace pinst
