// The connection string that the connection prompt hands back, built from a
// completed working copy of the attribute table.
#ifndef HVL_MODEL_CONNSTR_H
#define HVL_MODEL_CONNSTR_H

#include <cstddef>

#include "model/attrs.h"

namespace hvl {

// The placeholder name that the login dialog shows for a connection without
// a data source; it never becomes a DSN pair.
inline constexpr wchar_t kFileDsn[] = L"(File DSN)";

// Writes into `out` (`size` wide characters, terminator included) the pairs
// "KEY=value" of every entry that has a short keyword and a non-empty value,
// in table order, joined by ";", with no ";" at the end. Entry 0 is left out
// when its value is exactly "(File DSN)". A value that holds ";" or "}", or
// begins with "{", is written in braces with each "}" doubled, so that it
// reads back as one value; every other value is written as it is.
//
// A pair that does not fit in what is left of `out` is left out whole (a cut
// value would be a wrong one) and the pairs after it are still tried. Returns
// true when every pair was written, false when one or more were left out.
// `out` is always terminated when `size` > 0; with `size` 0 nothing is
// written and the result is false unless there is no pair at all.
bool BuildConnectionString(const AttrEntry *table, wchar_t *out, std::size_t size);

} // namespace hvl

#endif
