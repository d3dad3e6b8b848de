// SQLGetPrivateProfileString(W): what the entry points answer, exactly as
// unixODBC's libodbcinst answers drivers and programs.
#ifndef PELMARINST_PROFILE_H
#define PELMARINST_PROFILE_H

#include <optional>
#include <string>
#include <string_view>

#include "common.h"

namespace pinst {

// The narrow call: null section lists the sections, null key the section's
// keys, else the value or the default; file picks the files (the drivers
// file for any name holding "odbcinst", one file for a path, the data
// sources of the mode otherwise, nothing for ""). Returns what unixODBC
// returns, -1 when it fails.
int ReadProfile(const char *section, const char *key, const char *defaultValue, char *buffer,
                int size, const char *file);

// The wide call, its text in UTF-8; the buffer counts wide characters.
int ReadProfileW(const std::optional<std::string> &section, const std::optional<std::string> &key,
                 const std::optional<std::string> &defaultValue, wchar_t *buffer, int size,
                 const std::optional<std::string> &file);

// SQLValidDSN as unixODBC answers it: 1 to 32 bytes (characters for the wide
// form), none of []{}(),;?*=!@\. What a write refuses beyond that (names
// that would change the file) is refused by the write, with its reason.
bool PeerValidDsn(std::string_view dsn, bool wide = false);

} // namespace pinst

#endif
