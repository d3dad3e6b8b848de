// The setup library's C boundary: what a host reaches by name with dlsym.
// Only the symbols listed in exports.map leave the shared object. Each entry
// point notes who called it (EntryScope), hands its arguments to the routine
// behind it and lets no exception out: whatever escapes is reported as a
// failure.
#include "entry/exports.h"

#include "entry/configdsn.h"
#include "entry/configdriver.h"
#include "installer/installer.h"

namespace {

template <class F> BOOL guarded(F body) {
  try {
    return body();
  } catch (...) {
    hvl::ActiveInstaller().PostInstallerError(ODBC_ERROR_OUT_OF_MEM, nullptr);
    return FALSE;
  }
}

} // namespace

extern "C" {

const char *const version = "4.2";
const char *const libname = "Halvern Generic ODBC Driver Setup";

BOOL ConfigDSN(HWND parent, WORD request, LPCSTR driver, LPCSTR attributes) {
  hvl::EntryScope scope(__builtin_return_address(0));
  return guarded([&] { return hvl::ConfigDSN_Internal(parent, request, driver, attributes, 0); });
}

BOOL ConfigDSNW(HWND parent, WORD request, LPCWSTR driver, LPCWSTR attributes) {
  hvl::EntryScope scope(__builtin_return_address(0));
  return guarded([&] { return hvl::ConfigDSN_Internal(parent, request, driver, attributes, 2); });
}

// Driver configuration: the message buffer is never written, and the message
// length is 0 however the call ends.
BOOL ConfigDriver(HWND parent, WORD request, LPCSTR driver, LPCSTR args, LPSTR message,
                  WORD messageMax, WORD *messageLength) {
  hvl::EntryScope scope(__builtin_return_address(0));
  BOOL ok = guarded([&] {
    return hvl::ConfigDriver_Internal(parent, request, driver, args, message, messageMax,
                                      messageLength, 0);
  });
  if (messageLength != nullptr)
    *messageLength = 0;
  return ok;
}

BOOL ConfigDriverW(HWND parent, WORD request, LPCWSTR driver, LPCWSTR args, LPWSTR message,
                   WORD messageMax, WORD *messageLength) {
  hvl::EntryScope scope(__builtin_return_address(0));
  BOOL ok = guarded([&] {
    return hvl::ConfigDriver_Internal(parent, request, driver, args, message, messageMax,
                                      messageLength, 2);
  });
  if (messageLength != nullptr)
    *messageLength = 0;
  return ok;
}

} // extern "C"
