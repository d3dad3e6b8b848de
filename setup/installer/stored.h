// The values stored for a data source, read into a working copy.
#ifndef HVL_INSTALLER_STORED_H
#define HVL_INSTALLER_STORED_H

#include <cstdint>

#include "model/attrs.h"

namespace hvl {

// What GetDefaults found besides the values: a stored value that is not
// UTF-8, or one longer than an entry's value buffer holds, which the caller
// refuses rather than hand on changed. `entry` is its entry; `message` names
// the key (and the byte offset of the first bad byte, or the length).
struct StoredStatus {
  bool badText = false;
  bool tooLong = false;
  int entry = -1;
  char message[256] = {};

  bool Refused() const { return badText || tooLong; }
};

// For every entry with a long keyword that is not yet supplied, reads the
// value stored under that keyword for data source `dsn` (wide text) through
// the active installer, setting the configuration mode to `mode` before each
// read; where the read fails the built-in default is taken. A stored value
// is read whole, up to the value buffer's kValueSize - 1 characters whatever
// the entry's maxLen (the bound of a dialog field, not of a stored value). A
// non-empty result sets supplied. `dsn` may point at the table's own entry
// 0, which is never touched. Stops at the first stored value that is not
// UTF-8 or is longer than the value buffer.
StoredStatus GetDefaults(const wchar_t *dsn, AttrEntry *table, std::uint16_t mode);

} // namespace hvl

#endif
