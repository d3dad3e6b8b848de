/*
 * Escapes text for a terminal, trims blanks, finds the line that would make unixODBC skip a
 * configuration file, and parses import templates into sections. Printable and
 * PrintableKeepingBackslashes share one byte walker. It copies printable ASCII and well-formed
 * UTF-8 above the C1 range, and writes every other byte as \xNN. ExactOrEscaped compares that
 * output with its input to choose which of the two to return. ParseTemplate trims each line and
 * appends to the caller's vector; sections it added stay there when it fails.
 */
#include "text.h"

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>

#include "unicode/utf8.h"

namespace odbcadm {

namespace {

// Each escaped byte becomes four characters, high nibble first: 0x1b gives backslash, 'x', '1',
// 'b'.
std::string Escaped(std::string_view text, bool keepBackslashes) {
  static const char digits[] = "0123456789abcdef";
  std::string out;
  out.reserve(text.size());
  auto escape = [&](char byte) {
    auto b = static_cast<unsigned char>(byte);
    out += "\\x";
    out += digits[b >> 4];
    out += digits[b & 0xfu];
  };
  for (std::size_t i = 0; i < text.size();) {
    auto byte = static_cast<unsigned char>(text[i]);
    if (byte == '\\') {
      out += keepBackslashes ? "\\" : "\\\\";
      ++i;
    } else if (byte < 0x20 || byte == 0x7f) {
      escape(text[i++]);
    } else if (byte < 0x80) {
      out += text[i++];
    } else {
      char32_t point = 0;
      std::size_t length = hvl::unicode::DecodeUtf8(text, i, &point);
      // Length 0 escapes the one byte and decoding resumes at the next; otherwise the whole
      // sequence is escaped, so U+0085 prints as \xc2\x85.
      if (length == 0 || point <= 0x9f) {
        // A stray byte, or a C1 control, which terminals act on like C0.
        for (std::size_t end = i + (length == 0 ? 1 : length); i < end; ++i)
          escape(text[i]);
      } else {
        out.append(text.substr(i, length));
        i += length;
      }
    }
  }
  return out;
}

} // namespace

std::string Printable(std::string_view text) {
  return Escaped(text, false);
}

std::string PrintableKeepingBackslashes(std::string_view text) {
  return Escaped(text, true);
}

std::string ExactOrEscaped(const std::string &text, bool &escaped) {
  std::string shown = Printable(text);
  escaped = false;
  // b walks the printed text, which has two characters for each backslash, so it skips the extra
  // one. Any other difference means an escape was inserted.
  for (std::size_t a = 0, b = 0; a < text.size(); ++a, ++b) {
    if (text[a] == '\\') {
      ++b;
    } else if (shown[b] != text[a]) {
      escaped = true;
      return shown;
    }
  }
  return text;
}

// An empty or all-blank text gives an empty view; '\n' is not trimmed.
std::string_view Trim(std::string_view text) {
  std::size_t begin = text.find_first_not_of(" \t\r");
  if (begin == std::string_view::npos)
    return {};
  std::size_t end = text.find_last_not_of(" \t\r");
  return text.substr(begin, end - begin + 1);
}

namespace {} // namespace

int LineBeforeFirstSection(std::string_view text) {
  // unixODBC reads lines with fgets into a buffer of 1000 bytes.
  constexpr std::size_t kPiece = 999;
  int number = 0;
  while (!text.empty()) {
    std::size_t eol = text.find('\n');
    std::string_view line = text.substr(0, eol == std::string_view::npos ? text.size() : eol + 1);
    text.remove_prefix(line.size());
    ++number;
    // A 1500-byte comment line is read as two pieces. The second starts at byte 999 without '#',
    // so this line number is returned.
    for (std::size_t at = 0; at < line.size(); at += kPiece) {
      std::string_view piece = line.substr(at, kPiece);
      // Everything from a NUL on is ignored, as a C string read would end there.
      piece = piece.substr(0, piece.find('\0'));
      // Only '[' in the very first column counts; " [x]" falls through and returns this line.
      if (!piece.empty() && piece[0] == '[')
        return 0;
      std::size_t first = piece.find_first_not_of(" \t\r\n\v\f");
      if (first != std::string_view::npos && piece[first] != '#' && piece[first] != ';')
        return number;
    }
  }
  return 0;
}

bool ParseTemplate(std::string_view text, std::vector<TemplateSection> &sections,
                   std::string &error) {
  // The mark is dropped before counting, so the first line is still numbered 1.
  if (text.substr(0, 3) == "\xef\xbb\xbf")
    text.remove_prefix(3);
  auto scope = TemplateSection::Scope::Unmarked;
  int number = 0;
  while (!text.empty()) {
    std::size_t eol = text.find('\n');
    // Trim removes a '\r' before the newline, so CRLF files parse the same.
    std::string_view raw = text.substr(0, eol);
    std::string_view line = Trim(raw);
    text.remove_prefix(eol == std::string_view::npos ? text.size() : eol + 1);
    ++number;
    // A NUL would end the name or value that holds it wherever it is
    // passed on; no part of a configuration file can hold one.
    if (raw.find('\0') != std::string_view::npos) {
      error = std::to_string(number) + ": holds a NUL byte";
      return false;
    }
    // Markers are tested before comments because they start with '#'.
    if (line == kUserMarker || line == kSystemMarker) {
      scope = line == kUserMarker ? TemplateSection::Scope::User : TemplateSection::Scope::System;
      continue;
    }
    if (line.empty() || line[0] == ';' || line[0] == '#')
      continue;
    if (line[0] == '[') {
      // "[" and "[]" are rejected; the size test runs only after back() is known to be ']'.
      if (line.back() != ']' || line.size() < 3) {
        error = std::to_string(number) + ": a section header is [NAME]";
        return false;
      }
      TemplateSection section;
      section.name = std::string(Trim(line.substr(1, line.size() - 2)));
      section.line = number;
      section.scope = scope;
      sections.push_back(std::move(section));
      continue;
    }
    std::size_t equals = line.find('=');
    // Without '=' the whole line is the key, and the value below stays empty.
    std::string_view key = Trim(line.substr(0, equals));
    if (sections.empty() || key.empty()) {
      error = std::to_string(number) +
              (sections.empty() ? ": a key before the first [section]" : ": a line without a key");
      return false;
    }
    std::string_view value =
        equals == std::string_view::npos ? std::string_view() : Trim(line.substr(equals + 1));
    sections.back().pairs.emplace_back(std::string(key), std::string(value));
    sections.back().lines.push_back(number);
  }
  return true;
}

} // namespace odbcadm
