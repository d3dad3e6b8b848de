// The ini document of odbc.ini and odbcinst.ini: parsed once, edited in place,
// written back with every line that was not edited byte for byte as it was.
#ifndef PELMARINST_INI_H
#define PELMARINST_INI_H

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "unicode/utf8.h"

namespace pinst {

// The kit's one strict UTF-8 codec (unicode/utf8.h): overlong forms,
// surrogates and values past U+10FFFF are no characters.
using hvl::unicode::DecodeUtf8;
using hvl::unicode::EncodeUtf8;

// The name folded for matching: ASCII letters lowered, every other byte kept.
// Other ODBC programs on Linux compare names with strcasecmp, so a name that
// differs beyond ASCII case (say "İ" and "I", or "Ü" and "ü") is another name
// for them; the files mean the same to every program only when it is for this
// library too.
std::string FoldName(std::string_view name);
bool SameName(std::string_view a, std::string_view b);

// One line of the file, without its '\n' (a '\r' before it stays part of the
// text, so that CRLF files come back as they were).
//   header: Name() is the section name, trimmed
//   entry:  Name() and Value() are the key and the value, trimmed of spaces
//           and tabs; a line without '=' is a key with an empty value
//   blank, comment (first non-blank ';' or '#'), other (an entry line
//   without a key, e.g. "=x"): kept and otherwise ignored
struct Line {
  enum Kind : std::uint8_t { kBlank, kComment, kHeader, kEntry, kOther };
  const char *text = "";
  std::uint32_t length = 0;
  Kind kind = kOther;

  std::string_view Text() const { return {text, length}; }
  // Worked out from the text when asked: keeping them would double the memory
  // of a parsed file, and a fresh process pays for every page it touches.
  std::string_view Name() const;
  std::string_view Value() const;
};

class Document {
public:
  static constexpr std::string_view kBom = "\xEF\xBB\xBF";

  Document();
  // Parses content; the document keeps it alive and points into it. Every
  // byte sequence parses, and serializes back to exactly content.
  //
  // Parsing finds the sections only: a section's lines are read when a
  // lookup reaches it, except in sections long enough to deserve an index of
  // their keys, which are read at once. A fresh process that reads a few keys
  // of one data source so pays little more than reading the file. The first
  // edit reads every line (Expand); lookups answer the same either way.
  static Document Parse(std::shared_ptr<const std::string> content);
  // Reads every line now, as the first edit does. Idempotent.
  void Expand();

  std::string Serialize() const;
  // The same text in pieces, in order, without building it: lines that lie
  // one after another in the text they were parsed from come as one piece,
  // their line breaks included. Stops, returning false, as soon as sink
  // returns false.
  template <typename Sink> bool ForEachPiece(Sink &&sink) const;

  // Lookups. Names match as SameName says. Of several sections of one name
  // only the first is read (and written by the edits below), as unixODBC
  // reads such a file; the first entry of a key gives its value.
  bool HasSection(std::string_view section) const;
  bool HasKey(std::string_view section, std::string_view key) const;
  // The value of key in section; false when the section or the key is absent.
  bool Get(std::string_view section, std::string_view key, std::string_view *value) const;
  // Distinct key names of the section in file order, as first written.
  std::vector<std::string_view> Keys(std::string_view section) const;
  // Distinct section names in file order, as first written.
  std::vector<std::string_view> SectionNames() const;

  // Edits. The caller has checked that names and values cannot change the
  // file's structure. Each returns whether the document changed.
  // Set replaces the value of the key's first entry, keeping the text before
  // the value ("Key = ") and its line end, or adds "key=value" after the
  // section's last entry, or adds the section at the end of the file, set off
  // by a blank line (and followed by one where the file ended in one). Lines
  // added end as the file's first line does: CRLF or LF (a file without a
  // line end yet gets LF).
  bool Set(std::string_view section, std::string_view key, std::string_view value);
  // The length in bytes, without the line break, of the line that Set would
  // write for key: the entry as it is edited, or the new one.
  std::size_t EntryLength(std::string_view section, std::string_view key,
                          std::string_view value) const;
  // As Set, in a section that is there; with none, nothing changes.
  bool SetExisting(std::string_view section, std::string_view key, std::string_view value);
  // Removes every entry of the key in every section of that name.
  bool RemoveKey(std::string_view section, std::string_view key);
  // Removes every section of that name with its entries; comments and blank
  // lines after a section's last entry stay, as they often introduce the next.
  // The blank line that set a section off from the one before goes with it
  // (the one after it, or for the file's last section the one before it),
  // so that removing a section that Set added gives the file back as it was.
  bool RemoveSection(std::string_view section);

  // Number of separate text buffers the document points into; the store
  // re-parses its own output when edits have made many.
  std::size_t StorageCount() const { return storage_.size(); }

  // One of the edits above with its arguments, as the store replays a batch
  // of writes on the file as it is when the batch is committed.
  struct Edit {
    enum Kind : std::uint8_t { kSet, kSetExisting, kRemoveKey, kRemoveSection };
    Kind kind = kSet;
    std::string section, key, value;
  };
  // From now on every edit that changes the document is appended to *journal
  // (null: none is). A copy of the document does not record into it.
  void Record(std::vector<Edit> *journal) { journal_.to = journal; }
  // Makes the edit; whether the document changed.
  bool Apply(const Edit &edit);

private:
  // The journal pointer, which a copied document leaves behind.
  struct Journal {
    std::vector<Edit> *to = nullptr;
    Journal() = default;
    Journal(const Journal &) {}
    Journal &operator=(const Journal &) { return *this; }
  };
  bool SetEntry(std::string_view section, std::string_view key, std::string_view value);
  // The text of key's entry with value: the line old edited, or a new line
  // when old is null.
  std::string EntryText(const Line *old, std::string_view key, std::string_view value) const;
  // A line that an edit adds, its '\r' included in a CRLF file.
  Line MakeNewLine(std::string text);
  bool RemoveEntries(std::string_view section, std::string_view key);
  bool RemoveSections(std::string_view section);
  void Log(Edit::Kind kind, std::string_view section, std::string_view key = {},
           std::string_view value = {});

  static constexpr std::uint32_t kNone = 0xFFFFFFFFu;
  // Each section's lines lie one after another in lines_, from first; the
  // sections follow one another in the file in the order of sections_, which
  // need not be their order in lines_. A section that grows past its room
  // moves to the end of lines_ with room to spare, so that adding a line
  // costs the same in a file of any size; the lines it leaves are no longer
  // part of any section.
  struct Section {
    std::uint32_t first = 0;    // index of its first line (the header) in lines_
    std::uint32_t count = 0;    // lines, the header included
    std::uint32_t room = 0;     // lines_ from first that are the section's to use
    std::uint32_t indexed = 0;  // entries in keys
    std::uint32_t next = kNone; // the next section of the same name
    bool hasHeader = false;
    // A section whose lines are not in lines_ yet (only before Expand): its
    // lines are the bytes [begin, end) of the parsed text.
    bool unread = false;
    std::uint32_t begin = 0, end = 0;
    std::string_view name; // trimmed, as Line::Name of its header
    // Open-addressed table of the section's entries (line offset + 1, 0 for
    // free), for large sections only: the lists of data sources and drivers
    // grow with the machine, a data source's own section is cheaper to search.
    std::vector<std::uint32_t> keys;
  };

  // Notes the byte order mark and the final line break of content; the text
  // after the mark.
  std::string_view TakeText(std::string_view content);
  std::uint32_t Find(std::string_view section) const;
  // The index in lines_ of key's first entry in a section that has been read.
  std::uint32_t FindKey(const Section &s, std::string_view key) const;
  // key's first entry in any section; false when it has none.
  bool FindEntry(const Section &s, std::string_view key, Line *entry) const;
  // Calls fn(line) for each line of the section in order, until it returns
  // false.
  template <typename Fn> void ForEachLine(const Section &s, Fn &&fn) const;
  static std::string_view Name(const Section &s) { return s.name; }
  Line MakeLine(std::string text);
  void InsertLine(std::uint32_t sectionIndex, std::uint32_t offset, const Line &line);
  // Makes room for one more line at the end of the section, moving it to
  // the end of lines_ when it has none left.
  void Grow(Section &s);
  // The file's last line, null when it has none.
  const Line *LastLine() const;
  void IndexKeys(Section &s);
  void IndexSections();

  std::vector<std::shared_ptr<const std::string>> storage_;
  std::vector<Line> lines_;
  std::vector<Section> sections_;           // sections_[0]: the lines before the first header
  std::vector<std::uint32_t> sectionTable_; // open-addressed, section index + 1
  bool finalNewline_ = false;
  bool bom_ = false;
  bool crlf_ = false;     // the file's first line ends in CRLF
  bool lazy_ = false;     // some sections are unread; nothing was edited yet
  std::string_view text_; // while lazy: the content after the byte order mark
  Journal journal_;
};

template <typename Sink> bool Document::ForEachPiece(Sink &&sink) const {
  if (bom_ && !sink(std::string_view(kBom)))
    return false;
  if (lazy_)
    return text_.empty() || sink(text_);
  // Every line's text is followed in memory by its line break when it was
  // parsed, else by the terminator of the string that holds it; so reading
  // one byte past a line is always allowed, and a run can only continue
  // within one buffer.
  const char *start = nullptr, *end = nullptr;
  const Line *last = LastLine();
  for (const Section &s : sections_) {
    for (std::uint32_t r = 0; r < s.count; ++r) {
      const Line &l = lines_[s.first + r];
      if (start == nullptr || l.text != end) {
        if (start != nullptr &&
            !sink(std::string_view(start, static_cast<std::size_t>(end - start))))
          return false;
        start = l.text;
      }
      end = l.text + l.length;
      if (&l == last && !finalNewline_)
        break;
      if (*end == '\n') {
        ++end;
      } else {
        // A line that had no line end (the last one of a file without a final
        // one) gets the file's own; a line that an edit made holds its '\r'.
        bool cr = crlf_ && (l.length == 0 || l.text[l.length - 1] != '\r');
        if (!sink(std::string_view(start, static_cast<std::size_t>(end - start))) ||
            !sink(cr ? std::string_view("\r\n", 2) : std::string_view("\n", 1)))
          return false;
        start = nullptr;
      }
    }
  }
  return start == nullptr || sink(std::string_view(start, static_cast<std::size_t>(end - start)));
}

} // namespace pinst

#endif
