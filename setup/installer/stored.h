// The values stored for a data source, read into a working copy.
#ifndef HVL_INSTALLER_STORED_H
#define HVL_INSTALLER_STORED_H

#include <cstdint>

#include "model/attrs.h"

namespace hvl {

// For every entry with a long keyword that is not yet supplied, reads the
// value stored under that keyword for data source `dsn` (wide text) through
// the active installer, setting the configuration mode to `mode` before each
// read; where the read fails the built-in default is taken. A non-empty
// result sets supplied. `dsn` may point at the table's own entry 0, which is
// never touched.
void GetDefaults(const wchar_t *dsn, AttrEntry *table, std::uint16_t mode);

} // namespace hvl

#endif
