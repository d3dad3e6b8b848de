// Declarations of what the setup library exports to its hosts.
#ifndef HVL_EXPORTS_H
#define HVL_EXPORTS_H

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
}

#endif
