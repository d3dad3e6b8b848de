/*
 * Holds the terminal's text helpers. Conversions go through the unicode codec, widths come from
 * wcwidth, Wrap breaks text greedily into lines, and ParseMnemonic reads '&' marks. CharWidth, and
 * so TextWidth and Wrap, follow the thread's locale, so callers measure inside a Utf8Scope, as
 * Render and OpenWindow do.
 */
#include "termtext.h"

#include <locale.h>
#include <wchar.h>

#include <algorithm>

#include "unicode/utf16.h"
#include "unicode/utf8.h"

namespace hvl::term {

Utf8Scope::Utf8Scope() {
  locale_t utf8 = unicode::CaseLocale();
  // uselocale returns the thread's previous locale; when CaseLocale yields null nothing is
  // switched and saved_ stays null, so the destructor restores nothing.
  saved_ = utf8 != nullptr ? static_cast<void *>(uselocale(utf8)) : nullptr;
}

Utf8Scope::~Utf8Scope() {
  if (saved_ != nullptr)
    uselocale(static_cast<locale_t>(saved_));
}

std::u32string FromUtf8(const std::string &s) {
  std::u32string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size();) {
    char32_t c = 0xFFFD;
    std::size_t n = unicode::DecodeUtf8(s, i, &c);
    out.push_back(n != 0 ? c : char32_t{0xFFFD});
    // When the decoder reads nothing it returns 0; one U+FFFD is pushed and one byte skipped, so
    // the loop always moves forward.
    i += n != 0 ? n : 1;
  }
  return out;
}

std::string ToUtf8(const std::u32string &s) {
  std::string out;
  out.reserve(s.size());
  for (char32_t c : s)
    unicode::EncodeUtf8(unicode::IsScalarValue(c) ? c : char32_t{0xFFFD}, &out);
  return out;
}

std::u32string FromUtf16(const std::u16string &s) {
  std::u32string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size();) {
    char32_t c = 0xFFFD;
    std::size_t n = unicode::DecodeUtf16(s, i, &c);
    out.push_back(n != 0 ? c : char32_t{0xFFFD});
    i += n != 0 ? n : 1;
  }
  return out;
}

std::u16string ToUtf16(const std::u32string &s) {
  std::u16string out;
  out.reserve(s.size());
  for (char32_t c : s)
    unicode::EncodeUtf16(unicode::IsScalarValue(c) ? c : char32_t{0xFFFD}, &out);
  return out;
}

int CharWidth(char32_t c) {
  int w = wcwidth(static_cast<wchar_t>(c));
  // wcwidth gives -1 for characters it cannot measure; counting them as one cell keeps them
  // visible, while zero-width marks still count 0.
  return w < 0 ? 1 : w;
}

int TextWidth(const std::u32string &s) {
  int n = 0;
  for (char32_t c : s)
    n += CharWidth(c);
  return n;
}

std::vector<std::u32string> Wrap(const std::u32string &text, int width) {
  std::vector<std::u32string> lines;
  width = std::max(width, 1);
  std::size_t start = 0;
  // The `<=` makes empty text give one empty line, and text ending in '\n' give a last empty line:
  // "a\n" gives "a" and "".
  while (start <= text.size()) {
    std::size_t nl = text.find(U'\n', start);
    std::u32string para = text.substr(start, nl == std::u32string::npos ? nl : nl - start);
    // Greedy: as many words as fit, a word wider than the line cut at it.
    std::u32string line;
    int lineWidth = 0;
    std::size_t i = 0;
    while (i < para.size()) {
      std::size_t end = para.find(U' ', i);
      if (end == std::u32string::npos)
        end = para.size();
      std::u32string word = para.substr(i, end - i);
      int ww = TextWidth(word);
      int need = (line.empty() ? 0 : 1) + ww;
      if (lineWidth + need <= width) {
        if (!line.empty())
          line.push_back(U' ');
        line += word;
        lineWidth += need;
      } else if (ww <= width) {
        lines.push_back(line);
        line = word;
        lineWidth = ww;
      } else {
        // A word wider than the whole line is cut at the width: at width 3, "abcdefg" on an empty
        // line gives "abc" and "def", with "g" left to start the next line.
        for (char32_t c : word) {
          if (lineWidth + CharWidth(c) > width) {
            lines.push_back(line);
            line.clear();
            lineWidth = 0;
          }
          line.push_back(c);
          lineWidth += CharWidth(c);
        }
      }
      // This skips exactly one space. With two spaces an empty word comes between them and costs
      // one separator cell, so "a  b" keeps both spaces.
      i = end + 1;
    }
    lines.push_back(line);
    if (nl == std::u32string::npos)
      break;
    start = nl + 1;
  }
  return lines;
}

Mnemonic ParseMnemonic(const std::u32string &text) {
  Mnemonic m;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // A '&' at the very end has nothing to mark and is kept as a character.
    if (text[i] == U'&' && i + 1 < text.size()) {
      ++i;
      // Only the first marked character counts. For "&&" the second '&' is pushed at the end of
      // the loop, so one '&' shows.
      if (text[i] != U'&' && m.index < 0) {
        m.index = static_cast<int>(m.shown.size());
        m.key = MnemonicKey(text[i]);
      }
    }
    m.shown.push_back(text[i]);
  }
  return m;
}

char32_t MnemonicKey(char32_t typed) {
  return unicode::ToLower(typed);
}

bool IsPrintable(char32_t c) {
  return !(c < 0x20 || (c >= 0x7F && c < 0xA0)) && CharWidth(c) != 0;
}

} // namespace hvl::term
