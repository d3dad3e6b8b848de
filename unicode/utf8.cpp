/*
 * Decodes and encodes single UTF-8 forms, and checks whole strings against the strict rules.
 * Utf8Problem walks a string one form at a time through DecodeUtf8 and stops at the first NUL or
 * undecodable form. IsUtf8 is its null test.
 */
#include "unicode/utf8.h"

namespace hvl::unicode {

std::size_t DecodeUtf8(std::string_view s, std::size_t i, char32_t *c) {
  auto b = static_cast<unsigned char>(s[i]);
  if (b < 0x80) {
    *c = b;
    return 1;
  }
  std::size_t n;
  char32_t v;
  // Leads C0 and C1 fall to the else branch, since they could only start overlong two-byte forms.
  if (b >= 0xC2 && b <= 0xDF) {
    n = 2;
    v = b & 0x1F;
  } else if (b >= 0xE0 && b <= 0xEF) {
    n = 3;
    v = b & 0x0F;
  } else if (b >= 0xF0 && b <= 0xF4) {
    n = 4;
    v = b & 0x07;
  } else {
    return 0;
  }
  // A form cut short by the end of s fails here, before any continuation byte is read.
  if (i + n > s.size())
    return 0;
  for (std::size_t k = 1; k < n; ++k) {
    auto t = static_cast<unsigned char>(s[i + k]);
    if ((t & 0xC0) != 0x80)
      return 0;
    v = (v << 6) | (t & 0x3F);
  }
  // This catches overlong forms: E0 80 80 decodes to 0, which is below 0x800.
  if ((n == 3 && v < 0x800) || (n == 4 && (v < 0x10000 || v > 0x10FFFF)) ||
      (v >= 0xD800 && v <= 0xDFFF))
    return 0;
  *c = v;
  return n;
}

void EncodeUtf8(char32_t c, std::string *out) {
  if (c < 0x80) {
    out->push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out->push_back(static_cast<char>(0xC0 | (c >> 6)));
    out->push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out->push_back(static_cast<char>(0xE0 | (c >> 12)));
    out->push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    // The lead needs only three bits because c is at most 0x10FFFF.
    out->push_back(static_cast<char>(0xF0 | (c >> 18)));
    out->push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

bool IsUtf8(std::string_view s) {
  return Utf8Problem(s) == nullptr;
}

const char *Utf8Problem(std::string_view s) {
  for (std::size_t i = 0; i < s.size();) {
    // DecodeUtf8 accepts NUL as a one-byte form, so it is tested first.
    if (s[i] == 0)
      return "a NUL character";
    char32_t c;
    std::size_t n = DecodeUtf8(s, i, &c);
    if (n == 0) {
      // ED A0..BF xx is the three-byte form of a surrogate.
      bool surrogate = static_cast<unsigned char>(s[i]) == 0xED && i + 2 < s.size() &&
                       (static_cast<unsigned char>(s[i + 1]) & 0xE0) == 0xA0 &&
                       (static_cast<unsigned char>(s[i + 2]) & 0xC0) == 0x80;
      return surrogate ? "a lone surrogate" : "invalid UTF-8";
    }
    i += n;
  }
  return nullptr;
}

locale_t CaseLocale() {
  // As a function-local static, newlocale runs only on the first call, and a failed null result is
  // kept too.
  static const locale_t loc = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr));
  return loc;
}

} // namespace hvl::unicode
