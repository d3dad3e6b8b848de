#include "unicode/utf16.h"

#include <cwctype>

#include "unicode/utf8.h"

namespace hvl::unicode {

namespace {

constexpr bool IsHigh(char32_t u) {
  return u >= 0xD800 && u <= 0xDBFF;
}
constexpr bool IsLow(char32_t u) {
  return u >= 0xDC00 && u <= 0xDFFF;
}

} // namespace

std::size_t DecodeUtf16(std::u16string_view s, std::size_t i, char32_t *c) {
  char32_t u = s[i];
  if (IsHigh(u)) {
    if (i + 1 >= s.size() || !IsLow(s[i + 1]))
      return 0;
    *c = 0x10000 + ((u - 0xD800) << 10) + (s[i + 1] - 0xDC00);
    return 2;
  }
  if (IsLow(u))
    return 0;
  *c = u;
  return 1;
}

void EncodeUtf16(char32_t c, std::u16string *out) {
  if (c < 0x10000) {
    out->push_back(static_cast<char16_t>(c));
  } else {
    c -= 0x10000;
    out->push_back(static_cast<char16_t>(0xD800 + (c >> 10)));
    out->push_back(static_cast<char16_t>(0xDC00 + (c & 0x3FF)));
  }
}

std::size_t FindLoneSurrogate(std::u16string_view s) {
  for (std::size_t i = 0; i < s.size();) {
    char32_t c;
    std::size_t n = DecodeUtf16(s, i, &c);
    if (n == 0)
      return i;
    i += n;
  }
  return std::u16string_view::npos;
}

namespace {

// Decodes `in` form by form with `decode` and encodes each character into
// `out` with `encode`. A form that cannot be decoded makes the result false,
// or with `lossy` becomes U+FFFD in its first unit and the walk goes on with
// the next one.
template <typename In, typename Out, typename Decode, typename Encode>
bool Transcode(In in, Out *out, bool lossy, Decode decode, Encode encode) {
  out->reserve(in.size());
  for (std::size_t i = 0; i < in.size();) {
    char32_t c = 0xFFFD;
    std::size_t n = decode(in, i, &c);
    if (n == 0 && !lossy)
      return false;
    encode(n != 0 ? c : char32_t{0xFFFD}, out);
    i += n != 0 ? n : 1;
  }
  return true;
}

} // namespace

std::optional<std::u16string> Utf8ToUtf16(std::string_view in) {
  std::u16string out;
  if (!Transcode(in, &out, false, DecodeUtf8, EncodeUtf16))
    return std::nullopt;
  return out;
}

std::u16string Utf8ToUtf16Lossy(std::string_view in) {
  std::u16string out;
  Transcode(in, &out, true, DecodeUtf8, EncodeUtf16);
  return out;
}

std::optional<std::string> Utf16ToUtf8(std::u16string_view in) {
  std::string out;
  if (!Transcode(in, &out, false, DecodeUtf16, EncodeUtf8))
    return std::nullopt;
  return out;
}

std::string Utf16ToUtf8Lossy(std::u16string_view in) {
  std::string out;
  Transcode(in, &out, true, DecodeUtf16, EncodeUtf8);
  return out;
}

char32_t ToLower(char32_t c) {
  if (c < 0x80)
    return c - U'A' < 26u ? c + 32 : c;
  if (!IsScalarValue(c))
    return c;
  locale_t loc = CaseLocale();
  if (loc == static_cast<locale_t>(nullptr))
    return c;
  auto lower = static_cast<char32_t>(::towlower_l(static_cast<wint_t>(c), loc));
  // The tables map scalar values to scalar values; anything else is not
  // trusted as a character.
  return IsScalarValue(lower) ? lower : c;
}

} // namespace hvl::unicode
