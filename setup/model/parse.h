// Filling a working copy of the attribute table from the caller's attribute
// list.
#ifndef HVL_PARSE_H
#define HVL_PARSE_H

#include <cstdint>

#include "model/attrs.h"

namespace hvl {

// Resets every entry of `table` (empty value, supplied 0), then fills it from
// `list`: strings "key=value", each terminated, ended by an empty string;
// UTF-8 when `wideFlag` is 0, wchar_t text otherwise. A key names the entry
// whose short or long keyword it equals ignoring case; the first string that
// names an entry gives its value (cut to 1026 characters) and sets supplied,
// later ones are ignored, as are keys that name no entry. A string without
// "=" is a key with the empty value. `list` may be null. The list is only
// read: it may live in read-only memory, and it is never copied.
void ParseAttributes(const void *list, AttrEntry *table, int wideFlag);

// The value bytes, up to their terminator, of the string of the UTF-8 `list`
// that gives entry `index` its value in ParseAttributes (the first string
// whose key names the entry), or null when no string names it. For checks of
// what the caller really sent, before the lenient decoding of the parser.
const char *NarrowValueOf(const char *list, int index);

} // namespace hvl

#endif
