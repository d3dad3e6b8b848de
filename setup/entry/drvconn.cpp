#include "entry/drvconn.h"

#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <memory>

#include "dialogs/hvllogin.h"
#include "installer/installer.h"
#include "installer/stored.h"
#include "model/attrs.h"
#include "model/connstr.h"
#include "model/parse.h"
#include "text/hvltext.h"

namespace hvl {

namespace {

// The connection string is built in this many wide characters, terminator
// included: room for every entry's longest value, braced with each "}"
// doubled, with its key and separators, so that no pair is ever left out.
constexpr std::size_t kOutSize = kAttrCount * (2 * kValueSize + 16);

bool Missing(const AttrEntry &e) {
  return e.supplied == 0 || e.value[0] == 0 || e.value[0] == L' ';
}

// Copies `text` into the caller's byte buffer of `length` bytes. A text that
// does not fit with its terminator is cut at the last whole UTF-8 form that
// does, and terminated there: a caller that reads a string never runs past
// its buffer, and is told with SQL_SUCCESS_WITH_INFO that it was cut.
RETCODE HandNarrow(const char *text, char *out, std::uint32_t length) {
  if (length == 0)
    return SQL_SUCCESS_WITH_INFO;
  std::size_t n = std::strlen(text);
  if (n < length) {
    std::memcpy(out, text, n + 1);
    return SQL_SUCCESS;
  }
  std::size_t cut = length - 1;
  // Back to the first byte of the form that the cut goes through.
  while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80)
    --cut;
  std::memcpy(out, text, cut);
  out[cut] = 0;
  return SQL_SUCCESS_WITH_INFO;
}

RETCODE HandWide(const wchar_t *text, wchar_t *out, std::uint32_t length) {
  if (length == 0)
    return SQL_SUCCESS_WITH_INFO;
  std::size_t n = std::wcslen(text);
  if (n < length) {
    std::wmemcpy(out, text, n + 1);
    return SQL_SUCCESS;
  }
  std::wmemcpy(out, text, length - 1);
  out[length - 1] = 0;
  return SQL_SUCCESS_WITH_INFO;
}

// Text that is not UTF-8 would reach the connection changed (a stray byte
// dropped, an overlong form read as another character): it is refused, and
// the installer's error queue says which key and where.
RETCODE RefuseText(const char *message, std::int32_t *errorState) {
  ActiveInstaller().PostInstallerError(ODBC_ERROR_INVALID_KEYWORD_VALUE, message);
  if (errorState != nullptr)
    *errorState = kDrvConnInvalidText;
  return SQL_ERROR;
}

} // namespace

RETCODE _pelmardm_drvconn_dialbox_Internal(HWND window, void *connStr, std::uint32_t length,
                                           std::int32_t *errorState, unsigned completion,
                                           const UWORD *configMode, int wideFlag) {
  WorkingCopy owner(MakeWorkingCopy());
  AttrEntry *table = owner.get();
  if (table == nullptr) {
    if (errorState != nullptr)
      *errorState = kDrvConnNoMemory;
    return SQL_ERROR;
  }

  // The list lies in the caller's buffer of `length` units, which need not
  // hold its final empty string.
  ParseStatus parsed = ParseAttributes(connStr, table, wideFlag, length);
  if (parsed.badText)
    return RefuseText(parsed.message, errorState);
  // A cut value would connect somewhere the caller never named.
  if (parsed.cut) {
    char message[160];
    CutMessage(parsed, table, message, sizeof message);
    return RefuseText(message, errorState);
  }
  AttrEntry &dsn = table[ATTR_DSN];
  StoredStatus stored = GetDefaults(dsn.supplied != 0 ? dsn.value : L"default", table,
                                    configMode != nullptr ? *configMode : UWORD{ODBC_BOTH_DSN});
  if (stored.Refused())
    return RefuseText(stored.message, errorState);

  bool missing = Missing(table[ATTR_USERNAME]) || Missing(table[ATTR_PASSWORD]);
  wchar_t noLoginBox = table[ATTR_NOLOGINBOX].value[0];
  if (missing && completion != 0 && noLoginBox != L'Y' && noLoginBox != L'y') {
    if (window == nullptr) {
      if (errorState != nullptr)
        *errorState = kDrvConnNoWindow;
      return SQL_ERROR;
    }
    if (dsn.supplied == 0)
      std::wcscpy(dsn.value, kFileDsn);
    if (create_hvllogin(window, dsn.value, nullptr, table) == 0)
      return SQL_NO_DATA;
  }

  std::unique_ptr<wchar_t, decltype(&std::free)> buffer(
      static_cast<wchar_t *>(std::malloc(kOutSize * sizeof(wchar_t))), &std::free);
  if (buffer == nullptr) {
    if (errorState != nullptr)
      *errorState = kDrvConnNoMemory;
    return SQL_ERROR;
  }
  wchar_t *out = buffer.get();
  bool whole = BuildConnectionString(table, out, kOutSize);

  if (connStr == nullptr)
    length = 0;
  RETCODE rc = SQL_SUCCESS;
  if (wideFlag != 0) {
    rc = HandWide(out, static_cast<wchar_t *>(connStr), length);
  } else if (char *utf8 = convert_wchar_to_char(out)) {
    rc = HandNarrow(utf8, static_cast<char *>(connStr), length);
    std::free(utf8);
  } else {
    // No memory for the UTF-8 form: an empty string, which is all of it that
    // could be handed back, so it is reported as cut.
    if (length > 0)
      static_cast<char *>(connStr)[0] = 0;
    rc = out[0] != 0 ? SQL_SUCCESS_WITH_INFO : SQL_SUCCESS;
  }
  if (!whole && rc == SQL_SUCCESS)
    rc = SQL_SUCCESS_WITH_INFO;
  return rc;
}

} // namespace hvl
