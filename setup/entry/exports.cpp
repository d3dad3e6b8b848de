// The setup library's C boundary: what a host reaches by name with dlsym.
// Only the symbols listed in exports.map leave the shared object. Each entry
// point notes who called it (EntryScope), hands its arguments to the routine
// behind it and lets no exception out: whatever escapes is reported as a
// failure.
#include "entry/exports.h"

#include "entry/configdsn.h"
#include "entry/configdriver.h"
#include "entry/drvconn.h"
#include "installer/installer.h"

namespace {

template <class F> BOOL Guarded(F body) {
  try {
    return body();
  } catch (...) {
    hvl::ActiveInstaller().PostInstallerError(ODBC_ERROR_OUT_OF_MEM, nullptr);
    return FALSE;
  }
}

} // namespace

// The connection prompt's guard: a prompt that fails inside reports no
// memory, its one error state for a failure of its own.
namespace {

template <class F> RETCODE GuardedPrompt(std::int32_t *errorState, F body) {
  try {
    return body();
  } catch (...) {
    if (errorState != nullptr)
      *errorState = hvl::kDrvConnNoMemory;
    return SQL_ERROR;
  }
}

} // namespace

extern "C" {

const char *const version = "4.2";
const char *const libname = "Halvern Generic ODBC Driver Setup";

BOOL ConfigDSN(HWND parent, WORD request, LPCSTR driver, LPCSTR attributes) {
  hvl::EntryScope scope(__builtin_return_address(0));
  BOOL ok =
      Guarded([&] { return hvl::ConfigDSN_Internal(parent, request, driver, attributes, 0); });
  scope.Finish(ok == FALSE);
  return ok;
}

BOOL ConfigDSNW(HWND parent, WORD request, LPCWSTR driver, LPCWSTR attributes) {
  hvl::EntryScope scope(__builtin_return_address(0));
  BOOL ok =
      Guarded([&] { return hvl::ConfigDSN_Internal(parent, request, driver, attributes, 2); });
  scope.Finish(ok == FALSE);
  return ok;
}

// The connection prompt.
RETCODE _pelmardm_drvconn_dialbox(HWND window, char *connStr, std::uint32_t length,
                                  std::int32_t *errorState, unsigned completion,
                                  UWORD *configMode) {
  hvl::EntryScope scope(__builtin_return_address(0));
  return GuardedPrompt(errorState, [&] {
    return hvl::_pelmardm_drvconn_dialbox_Internal(window, connStr, length, errorState, completion,
                                                   configMode, 0);
  });
}

RETCODE _pelmardm_drvconn_dialboxw(HWND window, wchar_t *connStr, std::uint32_t length,
                                   std::int32_t *errorState, unsigned completion,
                                   UWORD *configMode) {
  hvl::EntryScope scope(__builtin_return_address(0));
  return GuardedPrompt(errorState, [&] {
    return hvl::_pelmardm_drvconn_dialbox_Internal(window, connStr, length, errorState, completion,
                                                   configMode, 2);
  });
}

RETCODE _pelmardm_drvconn_dialbox_Internal(HWND window, void *connStr, std::uint32_t length,
                                           std::int32_t *errorState, unsigned completion,
                                           UWORD *configMode, int wideFlag) {
  hvl::EntryScope scope(__builtin_return_address(0));
  return GuardedPrompt(errorState, [&] {
    return hvl::_pelmardm_drvconn_dialbox_Internal(window, connStr, length, errorState, completion,
                                                   configMode, wideFlag);
  });
}

// Driver configuration: the message buffer is never written, and the message
// length is 0 however the call ends.
BOOL ConfigDriver(HWND parent, WORD request, LPCSTR driver, LPCSTR args, LPSTR message,
                  WORD messageMax, WORD *messageLength) {
  hvl::EntryScope scope(__builtin_return_address(0));
  BOOL ok = Guarded([&] {
    return hvl::ConfigDriver_Internal(parent, request, driver, args, message, messageMax,
                                      messageLength, 0);
  });
  if (messageLength != nullptr)
    *messageLength = 0;
  scope.Finish(ok == FALSE);
  return ok;
}

BOOL ConfigDriverW(HWND parent, WORD request, LPCWSTR driver, LPCWSTR args, LPWSTR message,
                   WORD messageMax, WORD *messageLength) {
  hvl::EntryScope scope(__builtin_return_address(0));
  BOOL ok = Guarded([&] {
    return hvl::ConfigDriver_Internal(parent, request, driver, args, message, messageMax,
                                      messageLength, 2);
  });
  if (messageLength != nullptr)
    *messageLength = 0;
  scope.Finish(ok == FALSE);
  return ok;
}

// The body behind both, for hosts that call it with the wide flag themselves.
BOOL ConfigDriver_Internal(HWND parent, WORD request, const void *driver, const void *args,
                           void *message, WORD messageMax, WORD *messageLength, int wideFlag) {
  hvl::EntryScope scope(__builtin_return_address(0));
  BOOL ok = Guarded([&] {
    return hvl::ConfigDriver_Internal(parent, request, driver, args, message, messageMax,
                                      messageLength, wideFlag);
  });
  if (messageLength != nullptr)
    *messageLength = 0;
  scope.Finish(ok == FALSE);
  return ok;
}

} // extern "C"
