/*
 * Converts between UTF-8 and UTF-16 without ever failing. Malformed input becomes U+FFFD, and
 * characters past U+FFFF go through surrogate pairs.
 */
#include "toolkit/utf16.h"

#include "unicode/utf8.h"

namespace hvl::detail {

std::u16string Utf8ToUtf16(std::string_view in) {
  std::u16string out;
  out.reserve(in.size());
  for (std::size_t i = 0; i < in.size();) {
    char32_t c;
    std::size_t n = unicode::DecodeUtf8(in, i, &c);
    if (n == 0) {
      out.push_back(u'\uFFFD');
      // Advancing one byte resynchronises at the next one, so each undecodable start byte yields
      // one U+FFFD.
      ++i;
      continue;
    }
    if (c < 0x10000) {
      out.push_back(static_cast<char16_t>(c));
    } else {
      // For example, U+1F600 minus 0x10000 is 0xF600, which gives 0xD83D and 0xDE00.
      c -= 0x10000;
      out.push_back(static_cast<char16_t>(0xD800 + (c >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + (c & 0x3FF)));
    }
    i += n;
  }
  return out;
}

std::string Utf16ToUtf8(std::u16string_view in) {
  std::string out;
  out.reserve(in.size());
  for (std::size_t i = 0; i < in.size(); ++i) {
    char32_t c = in[i];
    if (c >= 0xD800 && c < 0xDC00 && i + 1 < in.size() && in[i + 1] >= 0xDC00 &&
        in[i + 1] < 0xE000) {
      c = 0x10000 + ((c - 0xD800) << 10) + (in[i + 1] - 0xDC00);
      ++i;
    } else if (c >= 0xD800 && c < 0xE000) {
      c = 0xFFFD;
    }
    unicode::EncodeUtf8(c, &out);
  }
  return out;
}

} // namespace hvl::detail
