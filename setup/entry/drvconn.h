// The connection prompt: completing a connection's attributes at connect
// time, asking for the login when it is missing.
#ifndef HVL_ENTRY_DRVCONN_H
#define HVL_ENTRY_DRVCONN_H

#include <cstdint>

#include "pelmarinst.h"

namespace hvl {

// Error states written through `errorState` with SQL_ERROR.
inline constexpr std::int32_t kDrvConnNoMemory = 36; // no working copy
inline constexpr std::int32_t kDrvConnNoWindow = 51; // the login is needed, no window given
// A narrow string of the list, or a stored value, is not UTF-8; the installer
// error ODBC_ERROR_INVALID_KEYWORD_VALUE (the same number) is posted with a
// message that names the key and the byte offset.
inline constexpr std::int32_t kDrvConnInvalidText = ODBC_ERROR_INVALID_KEYWORD_VALUE;

// The body of _pelmardm_drvconn_dialbox (wideFlag 0: `connStr` is UTF-8
// bytes, `length` in bytes) and _pelmardm_drvconn_dialboxw (wideFlag
// non-zero: wchar_t text, `length` in wide characters).
//
// On entry `connStr` holds the caller's attributes as an attribute list
// ("key=value" strings, each terminated, ended by an empty string), read no
// further than `length` units: the list also ends there. They are
// completed from the data source they name by DSN (else the one named
// "default"), read under the mode *configMode (0 both, 1 user, 2 system; a
// null pointer reads as 0). When the user name or the password is missing
// (empty or beginning with a space), `completion` is non-zero and NoLoginBox
// does not begin with Y or y, the login dialog opens (showing "(File DSN)"
// for a connection without a data source).
//
// The result is the connection string "KEY=value;..." in `connStr`, with
// values that hold ";" or "}", or begin with "{", in braces:
//   SQL_SUCCESS            the whole string and its terminator were written;
//   SQL_SUCCESS_WITH_INFO  the string was cut: the longest prefix that fits
//                          with its terminator (never half a UTF-8 form), or
//                          nothing at all when `length` is 0;
//   SQL_NO_DATA            the user cancelled, or the dialog could not open:
//                          `connStr` and `errorState` untouched;
//   SQL_ERROR              *errorState = 36 (no memory), 51 (the dialog is
//                          needed but `window` is null) or 8 (a narrow
//                          string of the list or a stored value is not
//                          UTF-8, or a value of the list or a stored one
//                          is longer than 1026 characters: refused, never
//                          cut); `connStr` untouched.
// Nothing is written to the ODBC configuration.
RETCODE _pelmardm_drvconn_dialbox_Internal(HWND window, void *connStr, std::uint32_t length,
                                           std::int32_t *errorState, unsigned completion,
                                           const UWORD *configMode, int wideFlag);

} // namespace hvl

#endif
