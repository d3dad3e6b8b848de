// Declarations of what the setup library exports to its hosts.
#ifndef HVL_EXPORTS_H
#define HVL_EXPORTS_H

#include <cstdint>

#include "pelmarinst.h"

#define HVL_EXPORT __attribute__((visibility("default")))

extern "C" {
// The library's version, "4.2", and name, "Halvern Generic ODBC Driver Setup",
// for the host that loads the library to read. Nothing in the library reads them.
HVL_EXPORT extern const char *const version;
HVL_EXPORT extern const char *const libname;

// Add (ODBC_ADD_DSN), configure (ODBC_CONFIG_DSN) or remove (ODBC_REMOVE_DSN)
// a data source of the driver; the standard setup signature, narrow (UTF-8)
// and wide. `attributes` is a list of "key=value" strings, each terminated,
// ended by an empty string; it is only read. With a non-null `parent` (an
// opaque handle, never used as a window) add and configure open the setup
// dialog and store what the user confirms. TRUE when the request was carried
// out or the user cancelled; FALSE with a posted installer error otherwise
// (a removal without a name posts none).
HVL_EXPORT BOOL ConfigDSN(HWND parent, WORD request, LPCSTR driver, LPCSTR attributes);
HVL_EXPORT BOOL ConfigDSNW(HWND parent, WORD request, LPCWSTR driver, LPCWSTR attributes);

// The connection prompt, called by a driver manager while it completes a
// connection: `connStr` holds the caller's attribute list on entry and the
// completed connection string on return; `length` is its capacity (bytes
// narrow, wide characters wide). `completion` 0 forbids the login dialog;
// `configMode` points at the configuration mode to read the data source in.
// SQL_SUCCESS, SQL_SUCCESS_WITH_INFO (the string was cut to fit), SQL_NO_DATA
// (the user cancelled or the dialog could not open) or SQL_ERROR with
// *errorState 36 (no memory) or 51 (a login is needed and `window` is null).
// The _Internal form takes the wide flag last: 0 narrow, any other wide.
HVL_EXPORT RETCODE _pelmardm_drvconn_dialbox(HWND window, char *connStr, std::uint32_t length,
                                             std::int32_t *errorState, unsigned completion,
                                             UWORD *configMode);
HVL_EXPORT RETCODE _pelmardm_drvconn_dialboxw(HWND window, wchar_t *connStr, std::uint32_t length,
                                              std::int32_t *errorState, unsigned completion,
                                              UWORD *configMode);
HVL_EXPORT RETCODE _pelmardm_drvconn_dialbox_Internal(HWND window, void *connStr,
                                                      std::uint32_t length,
                                                      std::int32_t *errorState, unsigned completion,
                                                      UWORD *configMode, int wideFlag);

// Install (ODBC_INSTALL_DRIVER), remove (ODBC_REMOVE_DRIVER) or configure
// (ODBC_CONFIG_DRIVER) the driver's registration; the standard setup
// signature, narrow (UTF-8) and wide. With a non-null `parent` an install
// asks in the confirmation box before it overwrites a registered driver.
// TRUE when done; FALSE with a posted installer error, or, when a configure
// write fails, with the installer library's own error for it. `message` is
// never written; *messageLength (may be null) is always 0. The whole contract
// is in entry/configdriver.h.
HVL_EXPORT BOOL ConfigDriver(HWND parent, WORD request, LPCSTR driver, LPCSTR args, LPSTR message,
                             WORD messageMax, WORD *messageLength);
HVL_EXPORT BOOL ConfigDriverW(HWND parent, WORD request, LPCWSTR driver, LPCWSTR args,
                              LPWSTR message, WORD messageMax, WORD *messageLength);
// The body of both with the wide flag last: 0 for UTF-8 text, any other value
// for wide text.
HVL_EXPORT BOOL ConfigDriver_Internal(HWND parent, WORD request, const void *driver,
                                      const void *args, void *message, WORD messageMax,
                                      WORD *messageLength, int wideFlag);
}

#endif
