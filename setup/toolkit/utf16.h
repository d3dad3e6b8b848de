// UTF-8 and UTF-16 for the toolkit's files and paths: the kit's one codec,
// in its lossy form, since a file name or a preference is shown, not refused.
#ifndef HVL_TOOLKIT_UTF16_H
#define HVL_TOOLKIT_UTF16_H

#include <string>
#include <string_view>

#include "unicode/utf16.h"

namespace hvl::detail {

// Decodes UTF-8; a byte that does not start a well-formed sequence becomes
// U+FFFD, characters beyond U+FFFF become surrogate pairs.
inline std::u16string Utf8ToUtf16(std::string_view utf8) {
  return unicode::Utf8ToUtf16Lossy(utf8);
}

// Encodes UTF-16; a surrogate pair becomes its one character, a surrogate
// without its partner U+FFFD, so the result is always well-formed UTF-8.
inline std::string Utf16ToUtf8(std::u16string_view utf16) {
  return unicode::Utf16ToUtf8Lossy(utf16);
}

} // namespace hvl::detail

#endif
