// A registration's "Driver" or "Setup" value names a library either by an
// absolute path or, as Debian's driver packages write it, by a bare file name
// such as "psqlodbcw.so". A bare name is found where Debian's unixODBC finds
// it: first in its ODBC module folder, then by the dynamic loader's own
// search (LD_LIBRARY_PATH, the cache, the default folders).
#ifndef HVL_ODBCMODULE_H
#define HVL_ODBCMODULE_H

#include <string>
#include <string_view>

namespace hvl {

// The driver manager's ODBC module folder, e.g. /usr/lib/x86_64-linux-gnu/odbc.
const char *OdbcModuleDir();

// Where a library value leads: an absolute path as it is; a bare name as the
// path in the module folder when a file of that name is there, else the name
// itself, left to the loader's search. A relative path with a slash is left
// as it is (the loader takes it from the working folder).
std::string ResolveOdbcLibrary(std::string_view value);

// dlopen(RTLD_NOW | RTLD_LOCAL) of a library value, looked up as above.
// Returns null and sets *error (when given) to the loader's reason.
void *OpenOdbcLibrary(std::string_view value, std::string *error);

} // namespace hvl

#endif
