// Filling a working copy of the attribute table from the caller's attribute
// list.
#ifndef HVL_PARSE_H
#define HVL_PARSE_H

#include <cstddef>
#include <cstdint>

#include "model/attrs.h"

namespace hvl {

// What a parse found besides the values.
struct ParseStatus {
  // A value was longer than 1026 characters and was cut to them;
  // `cutEntry` is the first such entry. The entry points refuse such a list
  // (CutMessage names the key): a cut value is another value.
  bool cut = false;
  int cutEntry = -1;
  // A narrow string was not UTF-8: the parse stopped there, and the caller
  // refuses the list. `entry` is the entry its key names (-1 when it names
  // none or the key itself is not UTF-8), `message` names the key and the
  // byte offset of the first bad byte.
  bool badText = false;
  int entry = -1;
  char message[160] = {};
};

// Read to the list's end, however far that is.
inline constexpr std::size_t kUnbounded = static_cast<std::size_t>(-1);

// Resets every entry of `table` (empty value, supplied 0), then fills it from
// `list`: strings "key=value", each terminated, ended by an empty string;
// strict UTF-8 when `wideFlag` is 0, wchar_t text otherwise. A key names the
// entry whose short or long keyword it equals ignoring ASCII case (the
// keywords are ASCII); the first string that names an entry gives its value
// (cut to 1026 characters) and sets supplied, later ones are ignored, as are
// keys that name no entry. A string without "=" is a key with the empty
// value. `list` may be null. No more than `limit` units (bytes or wide
// characters) of the list are read: the list also ends there, and a string
// that runs into it ends there. The list is only read: it may live in
// read-only memory, and it is never copied.
ParseStatus ParseAttributes(const void *list, AttrEntry *table, int wideFlag,
                            std::size_t limit = kUnbounded);

// The message that refuses a list whose value was cut: it names the entry's
// key. Writes into `out` (`size` bytes, always terminated when size > 0).
void CutMessage(const ParseStatus &status, const AttrEntry *table, char *out, std::size_t size);

} // namespace hvl

#endif
