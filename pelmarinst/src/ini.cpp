#include "ini.h"

#include <algorithm>
#include <cstring>

namespace pinst {

namespace {

// Sections with more entries than this get a hash index of their keys: the
// lists of data sources and drivers grow with the machine, the data sources'
// own sections stay small and are cheaper to search.
constexpr std::size_t kIndexThreshold = 24;

std::string_view Trim(std::string_view s) {
  std::size_t b = 0;
  std::size_t e = s.size();
  while (b < e && (s[b] == ' ' || s[b] == '\t'))
    ++b;
  while (e > b && (s[e - 1] == ' ' || s[e - 1] == '\t' || s[e - 1] == '\r'))
    --e;
  return s.substr(b, e - b);
}

// The name and the value of a header or an entry line.
struct Parts {
  std::string_view name, value;
};

Parts Split(std::string_view text, Line::Kind kind) {
  std::string_view body = Trim(text);
  if (kind == Line::kHeader) {
    // An unclosed header still opens a section: its keys must not fall into
    // the section before it.
    std::size_t close = body.find(']');
    return {
        Trim(body.substr(1, close == std::string_view::npos ? std::string_view::npos : close - 1)),
        {}};
  }
  if (kind != Line::kEntry)
    return {};
  std::size_t eq = body.find('=');
  return {Trim(body.substr(0, eq)),
          eq == std::string_view::npos ? body.substr(body.size()) : Trim(body.substr(eq + 1))};
}

Line Classify(const char *text, std::size_t length) {
  Line line;
  line.text = text;
  line.length = static_cast<std::uint32_t>(length);
  std::string_view body = Trim(line.Text());
  if (body.empty()) {
    line.kind = Line::kBlank;
  } else if (body[0] == ';' || body[0] == '#') {
    line.kind = Line::kComment;
  } else if (body[0] == '[') {
    line.kind = Line::kHeader;
  } else {
    // The body starts with neither a space nor a tab: its key is empty only
    // when it starts with "=".
    line.kind = body[0] == '=' ? Line::kOther : Line::kEntry;
  }
  return line;
}

// Calls fn(line) for each line in [p, end) until it returns false.
template <typename Fn> void ForEachRawLine(const char *p, const char *end, Fn &&fn) {
  while (p < end) {
    const char *nl =
        static_cast<const char *>(std::memchr(p, '\n', static_cast<std::size_t>(end - p)));
    const char *stop = nl == nullptr ? end : nl;
    if (!fn(Classify(p, static_cast<std::size_t>(stop - p))))
      return;
    p = nl == nullptr ? end : nl + 1;
  }
}

std::uint64_t FoldHash(std::string_view s) {
  constexpr std::uint64_t kBasis = 1469598103934665603ull, kPrime = 1099511628211ull;
  std::uint64_t h = kBasis;
  for (unsigned char c : s) {
    if (c >= 'A' && c <= 'Z')
      c = static_cast<unsigned char>(c + 32);
    h = (h ^ c) * kPrime;
  }
  return h;
}

std::size_t TableSize(std::size_t entries) {
  std::size_t n = 16;
  while (n < entries * 2 + 2)
    n *= 2;
  return n;
}

} // namespace

std::string_view Line::Name() const {
  return Split(Text(), kind).name;
}
std::string_view Line::Value() const {
  return Split(Text(), kind).value;
}

std::string FoldName(std::string_view name) {
  std::string out(name);
  for (char &c : out)
    if (c >= 'A' && c <= 'Z')
      c = static_cast<char>(c + 32);
  return out;
}

bool SameName(std::string_view a, std::string_view b) {
  if (a.size() != b.size())
    return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x != y && !((x | 0x20) == (y | 0x20) && (x | 0x20) >= 'a' && (x | 0x20) <= 'z'))
      return false;
  }
  return true;
}

Document::Document() {
  sections_.emplace_back();
  IndexSections();
}

std::string_view Document::TakeText(std::string_view content) {
  bom_ = content.substr(0, kBom.size()) == kBom;
  if (bom_)
    content.remove_prefix(kBom.size());
  finalNewline_ = !content.empty() && content.back() == '\n';
  std::size_t nl = content.find('\n');
  crlf_ = nl != std::string_view::npos && nl > 0 && content[nl - 1] == '\r';
  return content;
}

Document Document::Parse(std::shared_ptr<const std::string> content) {
  Document doc;
  std::string_view all = doc.TakeText(*content);
  doc.lazy_ = true;
  doc.text_ = all;
  // One pass over the line breaks, as any reader of the file makes: a line
  // whose first character after blanks is '[' starts a section, as Classify
  // says; nothing else is looked at yet.
  std::vector<std::uint32_t> lineCounts(1, 0);
  doc.sections_[0].unread = true;
  const char *base = all.data(), *end = base + all.size();
  for (const char *p = base; p < end;) {
    const char *nl =
        static_cast<const char *>(std::memchr(p, '\n', static_cast<std::size_t>(end - p)));
    const char *stop = nl == nullptr ? end : nl;
    const char *q = p;
    while (q < stop && (*q == ' ' || *q == '\t'))
      ++q;
    if (q < stop && *q == '[') {
      auto at = static_cast<std::uint32_t>(p - base);
      doc.sections_.back().end = at;
      Section s;
      s.hasHeader = true;
      s.unread = true;
      s.begin = at;
      s.name = Split(std::string_view(p, static_cast<std::size_t>(stop - p)), Line::kHeader).name;
      doc.sections_.push_back(std::move(s));
      lineCounts.push_back(0);
    }
    ++lineCounts.back();
    p = nl == nullptr ? end : nl + 1;
  }
  doc.sections_.back().end = static_cast<std::uint32_t>(all.size());
  // Sections long enough for an index of their keys are read now, so that
  // their lookups stay cheap however many there are; the others are read
  // line by line when asked, which costs less than keeping their lines.
  std::size_t kept = 0;
  for (std::uint32_t count : lineCounts)
    kept += count > kIndexThreshold ? count : 0;
  doc.lines_.reserve(kept);
  for (std::size_t k = 0; k < doc.sections_.size(); ++k) {
    Section &s = doc.sections_[k];
    if (lineCounts[k] <= kIndexThreshold)
      continue;
    s.first = static_cast<std::uint32_t>(doc.lines_.size());
    s.count = lineCounts[k];
    s.room = s.count;
    s.unread = false;
    ForEachRawLine(base + s.begin, base + s.end, [&](const Line &line) {
      doc.lines_.push_back(line);
      return true;
    });
    doc.IndexKeys(s);
  }
  doc.storage_.push_back(std::move(content));
  doc.IndexSections();
  return doc;
}

void Document::Expand() {
  if (!lazy_)
    return;
  // Every section's lines in file order: the unread ones read now, the read
  // ones (and their key tables, which count from the section's first line)
  // kept as they are. The sections, their names and their table stay.
  std::vector<Line> lines;
  for (Section &s : sections_) {
    auto first = static_cast<std::uint32_t>(lines.size());
    if (s.unread) {
      ForEachRawLine(text_.data() + s.begin, text_.data() + s.end, [&](const Line &line) {
        lines.push_back(line);
        return true;
      });
      s.unread = false;
    } else {
      lines.insert(lines.end(), lines_.begin() + s.first, lines_.begin() + s.first + s.count);
    }
    s.first = first;
    s.count = static_cast<std::uint32_t>(lines.size()) - first;
    s.room = s.count;
  }
  lines_ = std::move(lines);
  lazy_ = false;
}

void Document::IndexKeys(Section &s) {
  std::size_t entries = 0;
  for (std::uint32_t r = 0; r < s.count; ++r)
    entries += lines_[s.first + r].kind == Line::kEntry;
  s.keys.clear();
  s.indexed = 0;
  if (entries <= kIndexThreshold)
    return;
  s.indexed = static_cast<std::uint32_t>(entries);
  s.keys.assign(TableSize(entries), 0);
  std::size_t mask = s.keys.size() - 1;
  for (std::uint32_t r = 0; r < s.count; ++r) {
    const Line &l = lines_[s.first + r];
    if (l.kind != Line::kEntry)
      continue;
    for (std::size_t i = FoldHash(l.Name()) & mask;; i = (i + 1) & mask) {
      if (s.keys[i] == 0) {
        s.keys[i] = r + 1;
        break;
      }
      if (SameName(lines_[s.first + s.keys[i] - 1].Name(), l.Name()))
        break; // the first entry of a key wins
    }
  }
}

void Document::IndexSections() {
  sectionTable_.assign(TableSize(sections_.size()), 0);
  std::size_t mask = sectionTable_.size() - 1;
  std::vector<std::uint32_t> last(sections_.size(), kNone);
  for (std::uint32_t k = 0; k < sections_.size(); ++k) {
    Section &s = sections_[k];
    s.next = kNone;
    if (!s.hasHeader)
      continue;
    for (std::size_t i = FoldHash(Name(s)) & mask;; i = (i + 1) & mask) {
      if (sectionTable_[i] == 0) {
        sectionTable_[i] = k + 1;
        last[k] = k;
        break;
      }
      std::uint32_t head = sectionTable_[i] - 1;
      if (SameName(Name(sections_[head]), Name(s))) {
        sections_[last[head]].next = k;
        last[head] = k;
        break;
      }
    }
  }
}

std::string Document::Serialize() const {
  if (lazy_)
    return *storage_.front();
  std::size_t size = kBom.size();
  for (const Section &s : sections_) {
    for (std::uint32_t r = 0; r < s.count; ++r)
      size += lines_[s.first + r].length + 1;
  }
  std::string out;
  out.reserve(size);
  ForEachPiece([&](std::string_view piece) {
    out.append(piece);
    return true;
  });
  return out;
}

std::uint32_t Document::Find(std::string_view section) const {
  std::size_t mask = sectionTable_.size() - 1;
  for (std::size_t i = FoldHash(section) & mask; sectionTable_[i] != 0; i = (i + 1) & mask) {
    std::uint32_t k = sectionTable_[i] - 1;
    if (SameName(Name(sections_[k]), section))
      return k;
  }
  return kNone;
}

std::uint32_t Document::FindKey(const Section &s, std::string_view key) const {
  if (!s.keys.empty()) {
    std::size_t mask = s.keys.size() - 1;
    for (std::size_t i = FoldHash(key) & mask; s.keys[i] != 0; i = (i + 1) & mask) {
      std::uint32_t line = s.first + s.keys[i] - 1;
      if (SameName(lines_[line].Name(), key))
        return line;
    }
    return kNone;
  }
  for (std::uint32_t r = 0; r < s.count; ++r) {
    const Line &l = lines_[s.first + r];
    if (l.kind == Line::kEntry && SameName(l.Name(), key))
      return s.first + r;
  }
  return kNone;
}

template <typename Fn> void Document::ForEachLine(const Section &s, Fn &&fn) const {
  if (s.unread) {
    ForEachRawLine(text_.data() + s.begin, text_.data() + s.end, fn);
    return;
  }
  for (std::uint32_t r = 0; r < s.count; ++r)
    if (!fn(lines_[s.first + r]))
      return;
}

bool Document::FindEntry(const Section &s, std::string_view key, Line *entry) const {
  if (!s.unread) {
    std::uint32_t at = FindKey(s, key);
    if (at == kNone)
      return false;
    *entry = lines_[at];
    return true;
  }
  bool found = false;
  ForEachLine(s, [&](const Line &l) {
    if (l.kind != Line::kEntry || !SameName(l.Name(), key))
      return true;
    *entry = l;
    found = true;
    return false;
  });
  return found;
}

bool Document::HasSection(std::string_view section) const {
  return Find(section) != kNone;
}

bool Document::HasKey(std::string_view section, std::string_view key) const {
  std::string_view ignored;
  return Get(section, key, &ignored);
}

bool Document::Get(std::string_view section, std::string_view key, std::string_view *value) const {
  // The first section of a name is the one read, as other ODBC programs read it.
  std::uint32_t k = Find(section);
  Line entry;
  if (k == kNone || !FindEntry(sections_[k], key, &entry))
    return false;
  *value = entry.Value();
  return true;
}

std::vector<std::string_view> Document::Keys(std::string_view section) const {
  std::vector<std::string_view> out;
  std::uint32_t k = Find(section);
  if (k == kNone)
    return out;
  const Section &s = sections_[k];
  ForEachLine(s, [&](const Line &l) {
    Line found;
    if (l.kind == Line::kEntry && FindEntry(s, l.Name(), &found) && found.text == l.text)
      out.push_back(l.Name());
    return true;
  });
  return out;
}

std::vector<std::string_view> Document::SectionNames() const {
  std::vector<std::string_view> out;
  for (std::uint32_t k = 0; k < sections_.size(); ++k)
    if (sections_[k].hasHeader && Find(Name(sections_[k])) == k)
      out.push_back(Name(sections_[k]));
  return out;
}

Line Document::MakeLine(std::string text) {
  auto owned = std::make_shared<const std::string>(std::move(text));
  Line line = Classify(owned->data(), owned->size());
  storage_.push_back(std::move(owned));
  return line;
}

Line Document::MakeNewLine(std::string text) {
  if (crlf_)
    text.push_back('\r');
  return MakeLine(std::move(text));
}

const Line *Document::LastLine() const {
  for (auto s = sections_.rbegin(); s != sections_.rend(); ++s) {
    if (s->count > 0)
      return &lines_[s->first + s->count - 1];
  }
  return nullptr;
}

void Document::Grow(Section &s) {
  if (s.count < s.room)
    return;
  auto end = static_cast<std::uint32_t>(lines_.size());
  if (s.first + s.room == end) {
    lines_.emplace_back();
    ++s.room;
    return;
  }
  // Moved whole, with as much room again; the key table counts from the
  // section's first line and stays as it is.
  std::uint32_t room = std::max<std::uint32_t>(4, s.count * 2);
  lines_.resize(end + room);
  std::copy(lines_.begin() + s.first, lines_.begin() + s.first + s.count, lines_.begin() + end);
  s.first = end;
  s.room = room;
}

void Document::InsertLine(std::uint32_t sectionIndex, std::uint32_t offset, const Line &line) {
  Section &s = sections_[sectionIndex];
  if (sectionIndex + 1 == sections_.size() && offset == s.count)
    finalNewline_ = true;
  Grow(s);
  auto at = lines_.begin() + s.first + offset;
  std::move_backward(at, lines_.begin() + s.first + s.count,
                     lines_.begin() + s.first + s.count + 1);
  *at = line;
  s.count++;
  // A line after every entry of an indexed section (where Set adds them)
  // moves no entry: an entry joins the table, anything else leaves it. Any
  // other change has the table made again.
  bool last = true;
  for (std::uint32_t r = offset + 1; last && r < s.count; ++r)
    last = lines_[s.first + r].kind != Line::kEntry;
  if (!s.keys.empty() && last) {
    if (line.kind != Line::kEntry)
      return;
    if (TableSize(s.indexed + 1) <= s.keys.size()) {
      std::size_t mask = s.keys.size() - 1;
      for (std::size_t i = FoldHash(line.Name()) & mask;; i = (i + 1) & mask) {
        if (s.keys[i] == 0) {
          s.keys[i] = offset + 1;
          ++s.indexed;
          return;
        }
        if (SameName(lines_[s.first + s.keys[i] - 1].Name(), line.Name()))
          return; // the first entry of a key wins
      }
    }
  }
  if (line.kind == Line::kEntry || !s.keys.empty())
    IndexKeys(s);
}

bool Document::Set(std::string_view section, std::string_view key, std::string_view value) {
  Expand();
  bool changed = SetEntry(section, key, value);
  if (changed)
    Log(Edit::kSet, section, key, value);
  return changed;
}

bool Document::SetExisting(std::string_view section, std::string_view key, std::string_view value) {
  if (!HasSection(section))
    return false;
  Expand();
  bool changed = SetEntry(section, key, value);
  if (changed)
    Log(Edit::kSetExisting, section, key, value);
  return changed;
}

bool Document::RemoveKey(std::string_view section, std::string_view key) {
  Expand();
  bool changed = RemoveEntries(section, key);
  if (changed)
    Log(Edit::kRemoveKey, section, key);
  return changed;
}

bool Document::RemoveSection(std::string_view section) {
  Expand();
  bool changed = RemoveSections(section);
  if (changed)
    Log(Edit::kRemoveSection, section);
  return changed;
}

bool Document::Apply(const Edit &edit) {
  switch (edit.kind) {
  case Edit::kSet: return Set(edit.section, edit.key, edit.value);
  case Edit::kSetExisting: return SetExisting(edit.section, edit.key, edit.value);
  case Edit::kRemoveKey: return RemoveKey(edit.section, edit.key);
  case Edit::kRemoveSection: return RemoveSection(edit.section);
  }
  return false;
}

void Document::Log(Edit::Kind kind, std::string_view section, std::string_view key,
                   std::string_view value) {
  if (journal_.to != nullptr)
    journal_.to->push_back(Edit{kind, std::string(section), std::string(key), std::string(value)});
}

bool Document::SetEntry(std::string_view section, std::string_view key, std::string_view value) {
  std::uint32_t head = Find(section);
  if (std::uint32_t at = head != kNone ? FindKey(sections_[head], key) : kNone; at != kNone) {
    if (lines_[at].Value() == value)
      return false;
    lines_[at] = MakeLine(EntryText(&lines_[at], key, value));
    return true;
  }
  std::string entry = EntryText(nullptr, key, value);
  if (head != kNone) {
    // After the last entry of the first section of that name.
    const Section &s = sections_[head];
    std::uint32_t offset = s.count;
    while (offset > 1 && lines_[s.first + offset - 1].kind != Line::kEntry)
      --offset;
    InsertLine(head, offset, MakeLine(std::move(entry)));
    return true;
  }
  // A new section at the end, set off by a blank line. A file that ends in a
  // blank line (as every section of a file that unixODBC wrote does) gets one
  // after the new section too, so that removing the section (which takes the
  // blank line after it, or else the one before it) gives the file back.
  Line blank = MakeNewLine({});
  const Line *lastLine = LastLine();
  bool endsBlank = lastLine != nullptr && lastLine->kind == Line::kBlank;
  if (lastLine != nullptr && !endsBlank)
    InsertLine(static_cast<std::uint32_t>(sections_.size() - 1), sections_.back().count, blank);
  std::string header;
  header.append("[").append(section).append("]");
  Section s;
  s.first = static_cast<std::uint32_t>(lines_.size());
  s.count = endsBlank ? 3 : 2;
  s.hasHeader = true;
  lines_.push_back(MakeNewLine(std::move(header)));
  s.name = lines_.back().Name();
  lines_.push_back(MakeLine(std::move(entry)));
  if (endsBlank)
    lines_.push_back(blank);
  s.room = s.count;
  sections_.push_back(std::move(s));
  finalNewline_ = true;
  if (sectionTable_.size() < TableSize(sections_.size())) {
    IndexSections();
  } else {
    std::size_t mask = sectionTable_.size() - 1;
    std::size_t i = FoldHash(section) & mask;
    while (sectionTable_[i] != 0)
      i = (i + 1) & mask;
    sectionTable_[i] = static_cast<std::uint32_t>(sections_.size());
  }
  return true;
}

std::string Document::EntryText(const Line *old, std::string_view key,
                                std::string_view value) const {
  std::string line;
  if (old == nullptr) {
    line.append(key).append("=").append(value);
    if (crlf_)
      line.push_back('\r');
    return line;
  }
  // Keep the key as written and the spacing around "=", replace the rest.
  std::string_view text = old->Text();
  std::size_t eq = text.find('=');
  if (eq == std::string_view::npos) {
    line.append(old->Name()).append("=");
  } else {
    std::size_t v = eq + 1;
    while (v < text.size() && (text[v] == ' ' || text[v] == '\t'))
      ++v;
    line.append(text.substr(0, v));
  }
  line.append(value);
  if (!text.empty() && text.back() == '\r')
    line.push_back('\r');
  return line;
}

std::size_t Document::EntryLength(std::string_view section, std::string_view key,
                                  std::string_view value) const {
  std::uint32_t k = Find(section);
  Line entry;
  bool found = k != kNone && FindEntry(sections_[k], key, &entry);
  return EntryText(found ? &entry : nullptr, key, value).size();
}

bool Document::RemoveEntries(std::string_view section, std::string_view key) {
  bool changed = false;
  for (std::uint32_t k = Find(section); k != kNone; k = sections_[k].next) {
    Section &s = sections_[k];
    if (FindKey(s, key) == kNone)
      continue;
    auto begin = lines_.begin() + s.first;
    auto end = begin + s.count;
    auto kept = std::remove_if(begin, end, [&](const Line &l) {
      return l.kind == Line::kEntry && SameName(l.Name(), key);
    });
    s.count -= static_cast<std::uint32_t>(end - kept);
    IndexKeys(s);
    changed = true;
  }
  return changed;
}

bool Document::RemoveSections(std::string_view section) {
  std::vector<std::uint32_t> doomed;
  for (std::uint32_t k = Find(section); k != kNone; k = sections_[k].next)
    doomed.push_back(k);
  if (doomed.empty())
    return false;
  for (auto it = doomed.rbegin(); it != doomed.rend(); ++it) {
    std::uint32_t k = *it;
    const Section &s = sections_[k];
    std::uint32_t lastEntry = 0;
    for (std::uint32_t r = 0; r < s.count; ++r)
      if (lines_[s.first + r].kind == Line::kEntry)
        lastEntry = r;
    Section &prev = sections_[k - 1];
    // Keep what follows the last entry, without doubling the blank line that
    // set the section off from the one before it.
    bool prevBlank =
        prev.count == 0 ? k - 1 == 0 : lines_[prev.first + prev.count - 1].kind == Line::kBlank;
    std::uint32_t cut = lastEntry + 1;
    while (prevBlank && cut < s.count && lines_[s.first + cut].kind == Line::kBlank)
      ++cut;
    // The file's last section, with nothing after its last entry: the blank
    // line that set it off goes with it, as it came with it when the section
    // was added.
    if (prevBlank && lastEntry + 1 == s.count && k + 1 == sections_.size() && prev.count > 0)
      --prev.count;
    // What follows the section's last entry now ends the section before it.
    for (std::uint32_t r = cut; r < s.count; ++r) {
      Line kept = lines_[sections_[k].first + r];
      Grow(prev);
      lines_[prev.first + prev.count++] = kept;
    }
    sections_.erase(sections_.begin() + k);
  }
  IndexSections();
  return true;
}

} // namespace pinst
