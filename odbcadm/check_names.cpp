// Names and values that unixODBC reads otherwise than their author meant:
// it takes a value whole after the '=' (a comment after it, quotes or braces
// around it reach the driver), trims only ASCII blanks (a no-break space in
// a key's name is part of the name), and matches names exactly but for ASCII
// case. And the names one edit away from a name that is not there.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "check.h"

namespace odbcadm::check {

namespace {

struct Invisible {
  const char *bytes;
  const char *name;
};

constexpr Invisible kInvisible[] = {
    {"\xc2\xa0", "U+00A0 NO-BREAK SPACE"},
    {"\xc2\xad", "U+00AD SOFT HYPHEN"},
    {"\xe2\x80\x80", "U+2000 EN QUAD"},
    {"\xe2\x80\x81", "U+2001 EM QUAD"},
    {"\xe2\x80\x82", "U+2002 EN SPACE"},
    {"\xe2\x80\x83", "U+2003 EM SPACE"},
    {"\xe2\x80\x84", "U+2004 THREE-PER-EM SPACE"},
    {"\xe2\x80\x85", "U+2005 FOUR-PER-EM SPACE"},
    {"\xe2\x80\x86", "U+2006 SIX-PER-EM SPACE"},
    {"\xe2\x80\x87", "U+2007 FIGURE SPACE"},
    {"\xe2\x80\x88", "U+2008 PUNCTUATION SPACE"},
    {"\xe2\x80\x89", "U+2009 THIN SPACE"},
    {"\xe2\x80\x8a", "U+200A HAIR SPACE"},
    {"\xe2\x80\x8b", "U+200B ZERO WIDTH SPACE"},
    {"\xe2\x80\x8c", "U+200C ZERO WIDTH NON-JOINER"},
    {"\xe2\x80\x8d", "U+200D ZERO WIDTH JOINER"},
    {"\xe2\x80\x8e", "U+200E LEFT-TO-RIGHT MARK"},
    {"\xe2\x80\x8f", "U+200F RIGHT-TO-LEFT MARK"},
    {"\xe2\x80\xaf", "U+202F NARROW NO-BREAK SPACE"},
    {"\xe2\x81\x9f", "U+205F MEDIUM MATHEMATICAL SPACE"},
    {"\xe2\x81\xa0", "U+2060 WORD JOINER"},
    {"\xe3\x80\x80", "U+3000 IDEOGRAPHIC SPACE"},
    {"\xef\xbb\xbf", "U+FEFF ZERO WIDTH NO-BREAK SPACE (byte order mark)"},
};

// The invisible character at the start of text, or null.
const Invisible *InvisibleAt(std::string_view text) {
  if (text.empty() || static_cast<unsigned char>(text[0]) < 0xc2)
    return nullptr;
  for (const Invisible &i : kInvisible) {
    if (text.substr(0, std::char_traits<char>::length(i.bytes)) == i.bytes)
      return &i;
  }
  return nullptr;
}

// The invisible character at the end of text, or null.
const Invisible *InvisibleAtEnd(std::string_view text) {
  for (const Invisible &i : kInvisible) {
    std::string_view bytes = i.bytes;
    if (text.size() >= bytes.size() && text.substr(text.size() - bytes.size()) == bytes)
      return &i;
  }
  return nullptr;
}

// The name as a person reads it: invisible characters gone (spaces among
// them made plain), blanks, quotes and braces around it taken off.
std::string Plain(std::string_view name) {
  std::string out;
  for (std::size_t i = 0; i < name.size();) {
    if (const Invisible *inv = InvisibleAt(name.substr(i)); inv != nullptr) {
      std::string_view what = inv->name;
      if (what.find("SPACE") != std::string_view::npos &&
          what.find("ZERO") == std::string_view::npos)
        out += ' ';
      i += std::char_traits<char>::length(inv->bytes);
      continue;
    }
    out += name[i++];
  }
  std::string_view s = Trim(out);
  while (s.size() >= 2 &&
         ((s.front() == '"' && s.back() == '"') || (s.front() == '\'' && s.back() == '\'') ||
          (s.front() == '{' && s.back() == '}')))
    s = Trim(s.substr(1, s.size() - 2));
  return std::string(s);
}

// Plain, with ASCII letters small: what two names that a person takes for
// the same have in common.
std::string Normal(std::string_view name) {
  return FoldAscii(Plain(name));
}

// Whether a becomes b by at most one edit: a character added, removed or
// changed, or two neighbours swapped.
bool WithinOneEdit(std::string_view a, std::string_view b) {
  if (a.size() > b.size())
    std::swap(a, b);
  if (b.size() - a.size() > 1)
    return false;
  std::size_t i = 0;
  while (i < a.size() && a[i] == b[i])
    ++i;
  if (i == a.size())
    return true;
  if (a.size() == b.size()) {
    if (a.substr(i + 1) == b.substr(i + 1))
      return true; // changed
    return i + 1 < a.size() && a[i] == b[i + 1] && a[i + 1] == b[i] &&
           a.substr(i + 2) == b.substr(i + 2); // swapped
  }
  return a.substr(i) == b.substr(i + 1); // added
}

std::string Shown(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size();) {
    if (const Invisible *inv = InvisibleAt(text.substr(i)); inv != nullptr) {
      std::string name = inv->name;
      out += "<" + name.substr(0, name.find(' ')) + ">";
      i += std::char_traits<char>::length(inv->bytes);
      continue;
    }
    out += text[i++];
  }
  return out;
}

Finding Make(const File &file, const Section &section, const char *subject, int line,
             Severity severity, const char *code) {
  Finding f;
  f.severity = severity;
  f.subject = subject;
  f.name = section.name;
  f.file = file.path;
  f.line = line;
  f.code = code;
  return f;
}

// Where a comment after a value starts ('#' or ';' after a blank), or npos.
std::size_t CommentIn(std::string_view value) {
  for (std::size_t i = 1; i < value.size(); ++i) {
    if ((value[i] == '#' || value[i] == ';') && (value[i - 1] == ' ' || value[i - 1] == '\t'))
      return i;
  }
  return std::string_view::npos;
}

} // namespace

std::string InvisibleIn(std::string_view text) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (const Invisible *inv = InvisibleAt(text.substr(i)); inv != nullptr)
      return inv->name;
  }
  return {};
}

std::vector<std::string> NearNames(const std::string &name,
                                   const std::vector<std::string> &candidates) {
  std::vector<std::string> near;
  const std::string normal = Normal(name);
  for (const std::string &c : candidates) {
    if (c == name)
      continue;
    std::string other = Normal(c);
    // One edit away, or the first words of a longer name ("PostgreSQL" for
    // "PostgreSQL Unicode").
    if (other == normal || WithinOneEdit(normal, other) ||
        (normal.size() >= 3 && other.size() > normal.size() &&
         other.compare(0, normal.size(), normal) == 0 && other[normal.size()] == ' '))
      near.push_back(c);
  }
  return near;
}

void CheckWording(const File &file, const Section &section, const char *subject, Findings &out) {
  if (std::string what = InvisibleIn(section.name); !what.empty()) {
    Finding f =
        Make(file, section, subject, section.line, Severity::Warning, "invisible-character");
    f.message = "the name [" + Shown(section.name) + "] holds an invisible character, " + what +
                ", which unixODBC keeps as part of the name: programs asked for '" +
                Plain(section.name) + "' do not find it";
    f.fix = "Type the name again with plain spaces and letters.";
    out.push_back(std::move(f));
  }
  const bool listing = IsReservedSection(section.name) || SameName(section.name, "ODBC Drivers");
  for (const Entry &e : section.entries) {
    if (std::string what = InvisibleIn(e.key); !what.empty()) {
      Finding f = Make(file, section, subject, e.line, Severity::Warning, "invisible-character");
      f.message = "the key '" + Shown(e.key) + "' holds an invisible character, " + what +
                  ", which unixODBC keeps as part of the key's name: a program or driver that "
                  "looks for '" +
                  Plain(e.key) + "' does not find it";
      f.fix = "Type the key's name again with plain letters.";
      out.push_back(std::move(f));
    }
    if (listing)
      continue;
    std::string_view value = e.value;
    const Invisible *edge = InvisibleAt(value);
    if (edge == nullptr)
      edge = InvisibleAtEnd(value);
    if (edge != nullptr) {
      Finding f = Make(file, section, subject, e.line, Severity::Warning, "invisible-character");
      f.message = "the value of " + e.key + " begins or ends with an invisible character, " +
                  edge->name + ", which unixODBC does not trim: the " +
                  (std::string(subject) == "driver" ? "driver manager" : "driver") + " gets '" +
                  Shown(value) + "'";
      f.fix = "Remove the invisible character from the value.";
      out.push_back(std::move(f));
    }
    if (!SameName(e.key, "Description")) {
      if (std::size_t comment = CommentIn(value); comment != std::string_view::npos) {
        Finding f = Make(file, section, subject, e.line, Severity::Warning, "comment-after-value");
        f.message = "unixODBC has no comments after a value: " + e.key + " is '" + e.value +
                    "', comment and all, not '" + std::string(Trim(value.substr(0, comment))) + "'";
        f.fix = "Move the comment to a line of its own, starting with '#'.";
        out.push_back(std::move(f));
        continue;
      }
    }
    if (value.size() >= 2 && ((value.front() == '"' && value.back() == '"') ||
                              (value.front() == '\'' && value.back() == '\'') ||
                              (value.front() == '{' && value.back() == '}'))) {
      bool braces = value.front() == '{';
      Finding f = Make(file, section, subject, e.line, Severity::Warning, "quoted-value");
      f.message = "unixODBC takes a value as it stands: " + e.key + " is " + e.value + ", " +
                  (braces ? "braces" : "quotes") + " included, not " +
                  std::string(value.substr(1, value.size() - 2)) +
                  (braces ? " (braces belong in a connection string, not in this file)" : "");
      f.fix = std::string("Remove the ") + (braces ? "braces" : "quotes") + " around the value.";
      out.push_back(std::move(f));
    }
  }
}

} // namespace odbcadm::check
