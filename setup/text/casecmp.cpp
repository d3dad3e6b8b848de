#include "text/hvltext.h"

#include <cstdint>
#include <limits>

#include "unicode/utf16.h"

namespace hvl {

namespace {

// The difference of two lowercased characters as the result of a compare. It
// fits for every pair of Unicode characters; only values far outside Unicode
// (stray bytes read as negative characters) are held to the int's range.
int Difference(wchar_t c1, wchar_t c2) {
  std::int64_t d = static_cast<std::int64_t>(c1) - static_cast<std::int64_t>(c2);
  if (d > std::numeric_limits<int>::max())
    return std::numeric_limits<int>::max();
  if (d < std::numeric_limits<int>::min())
    return std::numeric_limits<int>::min();
  return static_cast<int>(d);
}

// A character with its ASCII letters folded: the store, unixODBC and every
// reader of the files fold ASCII only, so a name that the dialog took for the
// same as another would be a different data source in the file.
wchar_t FoldAscii(wchar_t c) {
  auto u = static_cast<std::uint32_t>(c);
  return u - 'A' < 26u ? static_cast<wchar_t>(u + 32) : c;
}

} // namespace

// The case mapping must not follow the process locale, which the host owns:
// the kit's one mapping maps whole code points, so that a letter beyond
// U+FFFF is matched as itself and never by a part of it.
wchar_t towlower_unicode(wchar_t c) {
  if (c < 0)
    return c;
  return static_cast<wchar_t>(unicode::ToLower(static_cast<char32_t>(c)));
}

int wcscasecmp(const wchar_t *a, const wchar_t *b) {
  if (a == b)
    return 0;
  for (;; ++a, ++b) {
    wchar_t c1 = FoldAscii(*a);
    wchar_t c2 = FoldAscii(*b);
    if (c1 == 0 || c1 != c2)
      return Difference(c1, c2);
  }
}

int wcsncasecmp(const wchar_t *a, const wchar_t *b, std::size_t n) {
  if (a == b || n == 0)
    return 0;
  for (; n != 0; --n, ++a, ++b) {
    wchar_t c1 = FoldAscii(*a);
    wchar_t c2 = FoldAscii(*b);
    if (c1 == 0 || c1 != c2)
      return Difference(c1, c2);
  }
  return 0;
}

} // namespace hvl
