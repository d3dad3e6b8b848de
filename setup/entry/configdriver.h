// Installing, removing and configuring the driver's registration.
#ifndef HVL_CONFIGDRIVER_H
#define HVL_CONFIGDRIVER_H

#include "pelmarinst.h"

namespace hvl {

// The body of ConfigDriver (wideFlag 0: `driver` and `args` are UTF-8) and
// ConfigDriverW (wideFlag non-zero: wchar_t text).
//
// Checks, in this order: a request outside 1..ODBC_CONFIG_DRIVER_MAX posts
// ODBC_ERROR_INVALID_REQUEST_TYPE; a null or empty driver name posts
// ODBC_ERROR_INVALID_NAME. Then the configuration mode is read once and set
// again before every installer call that reads or writes; it is not put back.
//
// ODBC_INSTALL_DRIVER: `args` is the registration ("Name\0Key=Value\0...\0"),
// handed to SQLInstallDriverEx unchanged. With a non-null `window` (only its
// being non-null matters) and the driver listed in "ODBC Drivers", the
// confirmation box asks first; No, or a box that cannot open, posts error 23
// "Driver already installed previously." and installs nothing. A failed
// install posts 23 "Could not add the driver informations.".
// ODBC_REMOVE_DRIVER: SQLRemoveDriver with its data sources; failure posts 23
// "Could not remove driver informations.".
// ODBC_CONFIG_DRIVER: each "key=value" string of `args` is written into the
// driver's section of odbcinst.ini, in order ("key=" and "key" remove the
// key; the first '=' splits); a null or empty list posts 23 "No enough
// parameters for configuration.". A write that fails stops the request: the
// keys before it stay written, none after it is tried, and the setup library
// posts nothing, so the installer library's own error for that write is what
// the caller reads.
// Requests 4 to ODBC_CONFIG_DRIVER_MAX post ODBC_ERROR_REQUEST_FAILED.
//
// TRUE when the request was carried out, else FALSE. `message` is never
// written and `messageMax` never read; *messageLength, when the pointer is
// not null, is 0 on every return.
BOOL ConfigDriver_Internal(HWND window, WORD request, const void *driver, const void *args,
                           void *message, WORD messageMax, WORD *messageLength, int wideFlag);

} // namespace hvl

#endif
