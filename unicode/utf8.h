// Strict UTF-8 (RFC 3629), shared by every piece of the kit that must agree
// on what is and is not UTF-8: the installer library, the toolkit's strings
// and the setup library's checks of names.
#ifndef HVL_UNICODE_UTF8_H
#define HVL_UNICODE_UTF8_H

#include <cstddef>
#include <string>
#include <string_view>

#include <locale.h>

namespace hvl::unicode {

// Decodes the form that starts at s[i] into *c and returns its length in
// bytes (1-4), or 0 when the bytes there are not a well-formed form: a stray
// continuation byte, a form cut short, an overlong form, a surrogate or a
// value above U+10FFFF. `i` must be less than s.size().
std::size_t DecodeUtf8(std::string_view s, std::size_t i, char32_t *c);

// Appends the form of `c`, which must be a Unicode scalar value.
void EncodeUtf8(char32_t c, std::string *out);

// True when every byte of `s` belongs to a well-formed form.
bool IsUtf8(std::string_view s);

// Why the first bad form of `s` is bad, for messages: "a NUL character",
// "a lone surrogate", "invalid UTF-8"; null when `s` is well-formed.
const char *Utf8Problem(std::string_view s);

// The C.UTF-8 locale, opened once per process, for case mappings that must
// never follow the process locale (the host owns that). Null where the
// system has none.
locale_t CaseLocale();

} // namespace hvl::unicode

#endif
