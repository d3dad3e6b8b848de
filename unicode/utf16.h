// Strict UTF-16 and the one-character case mapping, beside the UTF-8 codec:
// the toolkit's strings are UTF-16, the setup library's wide text holds whole
// code points, and every piece of the kit converts between them here.
#ifndef HVL_UNICODE_UTF16_H
#define HVL_UNICODE_UTF16_H

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace hvl::unicode {

// True for a Unicode scalar value: U+0000 to U+10FFFF without the
// surrogates, the values that UTF-8 and UTF-16 can carry.
constexpr bool IsScalarValue(char32_t c) {
  return c <= 0x10FFFF && (c < 0xD800 || c > 0xDFFF);
}

// Decodes the character that starts at s[i] into *c and returns the number of
// units it takes: 1, 2 for a surrogate pair, or 0 for a lone surrogate (a
// high one not followed by a low one, or a low one on its own). `i` must be
// less than s.size().
std::size_t DecodeUtf16(std::u16string_view s, std::size_t i, char32_t *c);

// Appends `c`, which must be a scalar value, as one unit or a surrogate pair.
void EncodeUtf16(char32_t c, std::u16string *out);

// The index of the first lone surrogate of `s`, or npos when it has none.
std::size_t FindLoneSurrogate(std::u16string_view s);

// Whole texts. The strict conversions give nullopt for input that is not
// well-formed (any bad UTF-8 form, a lone surrogate); use them where the text
// is to be stored. The lossy ones put U+FFFD in place of each bad byte or
// lone surrogate, for text that is only shown or that names a file.
std::optional<std::u16string> Utf8ToUtf16(std::string_view utf8);
std::optional<std::string> Utf16ToUtf8(std::u16string_view utf16);
std::u16string Utf8ToUtf16Lossy(std::string_view utf8);
std::string Utf16ToUtf8Lossy(std::u16string_view utf16);

// The simple lowercase mapping of one code point, the same in every process
// locale (from the C library's Unicode tables under CaseLocale()). A value
// that is not a scalar value, or that has no lowercase form, is returned as
// it is; so is every value where the system has no C.UTF-8 locale, except
// the ASCII capitals.
char32_t ToLower(char32_t c);

} // namespace hvl::unicode

#endif
