/*
 * Records every installer call the setup library makes and answers its reads from a table of
 * stored values. The calls are logged in order, each with the configuration mode in force when it
 * was made. reset installs the recorder as the active installer and clears all shared state, so
 * each test starts with an empty log, mode ODBC_BOTH_DSN and every write succeeding. Narrow
 * arguments are widened before they are logged, so tests compare narrow and wide calls in the same
 * form. write_dsn_result, remove_result and refused_key make chosen writes fail, and posted keeps
 * each posted error's code and message.
 */
#include "fake_inst.h"

#include <cstdlib>
#include <cwchar>

#include "installer/installer.h"
#include "text/hvltext.h"

namespace fake_inst {

// Data source name, then key, then value; only GetKeywordValueW reads it.
std::map<std::wstring, std::map<std::wstring, std::wstring>> values;
// When set, GetKeywordValueW returns TRUE at once and leaves the buffer and length untouched.
bool succeed_without_value = false;
std::vector<Call> calls;
// Shared with the recorder: SetConfigMode changes it, and each logged call copies it, so a test
// can check which mode a write ran in.
unsigned mode = ODBC_BOTH_DSN;
int remove_result = TRUE;
int write_dsn_result = TRUE;
std::wstring refused_key;
std::vector<std::pair<unsigned, std::string>> posted;

void install();

void reset() {
  // Installing first also puts the recorder back if a test had made another installer active.
  install();
  values.clear();
  succeed_without_value = false;
  calls.clear();
  mode = ODBC_BOTH_DSN;
  remove_result = TRUE;
  write_dsn_result = TRUE;
  refused_key.clear();
  posted.clear();
}

std::vector<std::string> ops() {
  std::vector<std::string> out;
  for (const Call &c : calls)
    out.push_back(c.op);
  return out;
}

namespace {
// Narrow arguments are UTF-8; the conversion is the library's own, which has
// tests of its own.
std::wstring widen(const char *s) {
  wchar_t *w = hvl::convert_char_to_wchar(s);
  std::wstring out = w != nullptr ? std::wstring(w) : std::wstring();
  std::free(w);
  return out;
}
std::wstring str(const wchar_t *s) { return s != nullptr ? std::wstring(s) : std::wstring(); }
// The mode is taken when the call is logged; length holds the call's size or length argument, 0
// for calls that have none.
void log(const char *op, std::vector<std::wstring> args, int length = 0) {
  calls.push_back(Call{op, mode, std::move(args), length});
}
} // namespace

} // namespace fake_inst

namespace fake_inst {

namespace {

// The fake of the setup library's installer seam: every call is logged with
// the configuration mode in force; reads answer from `values`.
class RecordingInstaller final : public hvl::Installer {
public:
  BOOL GetConfigMode(UWORD *m) override {
    log("SQLGetConfigMode", {});
    *m = static_cast<UWORD>(mode);
    return TRUE;
  }
  BOOL SetConfigMode(UWORD m) override {
    mode = m;
    log("SQLSetConfigMode", {std::to_wstring(m)});
    return TRUE;
  }
  BOOL GetKeywordValueW(LPCWSTR dsn, LPCWSTR key, LPWSTR buffer, int size, int *length) override {
    log("SQLGetKeywordValueW", {str(dsn), str(key)}, size);
    if (succeed_without_value)
      return TRUE;
    auto d = values.find(str(dsn));
    if (d == values.end())
      return FALSE;
    auto k = d->second.find(str(key));
    if (k == d->second.end())
      return FALSE;
    // A value that does not fit is cut to size - 1 characters plus the terminator, while *length
    // still gives its full length: "localhost" with size 5 leaves "loca" and a length of 9.
    std::size_t n = k->second.size();
    // A size of zero or less reports success without writing the buffer or length.
    if (size <= 0)
      return TRUE;
    if (n >= static_cast<std::size_t>(size))
      n = static_cast<std::size_t>(size) - 1;
    std::wmemcpy(buffer, k->second.data(), n);
    buffer[n] = 0;
    if (length != nullptr)
      *length = static_cast<int>(k->second.size());
    return TRUE;
  }
  BOOL SetKeywordValue(LPCSTR dsn, LPCSTR key, LPCSTR value, int length) override {
    log("SQLSetKeywordValue", {widen(dsn), widen(key), widen(value)}, length);
    return widen(key) == refused_key ? FALSE : TRUE;
  }
  BOOL SetKeywordValueW(LPCWSTR dsn, LPCWSTR key, LPCWSTR value, int length) override {
    log("SQLSetKeywordValueW", {str(dsn), str(key), str(value)}, length);
    return str(key) == refused_key ? FALSE : TRUE;
  }
  BOOL WriteDSNToIni(LPCSTR dsn, LPCSTR driver) override {
    log("SQLWriteDSNToIni", {widen(dsn), widen(driver)});
    return write_dsn_result;
  }
  BOOL WriteDSNToIniW(LPCWSTR dsn, LPCWSTR driver) override {
    log("SQLWriteDSNToIniW", {str(dsn), str(driver)});
    return write_dsn_result;
  }
  BOOL RemoveDSNFromIni(LPCSTR dsn) override {
    log("SQLRemoveDSNFromIni", {widen(dsn)});
    return remove_result;
  }
  BOOL RemoveDSNFromIniW(LPCWSTR dsn) override {
    log("SQLRemoveDSNFromIniW", {str(dsn)});
    return remove_result;
  }
  // Profile reads always yield an empty string and 0, whatever is in values.
  int GetPrivateProfileString(LPCSTR section, LPCSTR key, LPCSTR, LPSTR buffer, int size,
                              LPCSTR file) override {
    log("SQLGetPrivateProfileString", {widen(section), widen(key), widen(file)}, size);
    if (buffer != nullptr && size > 0)
      buffer[0] = 0;
    return 0;
  }
  int GetPrivateProfileStringW(LPCWSTR section, LPCWSTR key, LPCWSTR, LPWSTR buffer, int size,
                               LPCWSTR file) override {
    log("SQLGetPrivateProfileStringW", {str(section), str(key), str(file)}, size);
    if (buffer != nullptr && size > 0)
      buffer[0] = 0;
    return 0;
  }
  BOOL WritePrivateProfileString(LPCSTR section, LPCSTR key, LPCSTR value, LPCSTR file) override {
    log("SQLWritePrivateProfileString", {widen(section), widen(key), widen(value), widen(file)});
    return TRUE;
  }
  BOOL WritePrivateProfileStringW(LPCWSTR section, LPCWSTR key, LPCWSTR value,
                                  LPCWSTR file) override {
    log("SQLWritePrivateProfileStringW", {str(section), str(key), str(value), str(file)});
    return TRUE;
  }
  BOOL InstallDriverEx(LPCSTR driver, LPCSTR, LPSTR, WORD size, WORD *, WORD,
                       LPDWORD) override {
    log("SQLInstallDriverEx", {widen(driver)}, size);
    return TRUE;
  }
  BOOL InstallDriverExW(LPCWSTR driver, LPCWSTR, LPWSTR, WORD size, WORD *, WORD,
                        LPDWORD) override {
    log("SQLInstallDriverExW", {str(driver)}, size);
    return TRUE;
  }
  BOOL RemoveDriver(LPCSTR driver, BOOL, LPDWORD) override {
    log("SQLRemoveDriver", {widen(driver)});
    return TRUE;
  }
  BOOL RemoveDriverW(LPCWSTR driver, BOOL, LPDWORD) override {
    log("SQLRemoveDriverW", {str(driver)});
    return TRUE;
  }
  RETCODE PostInstallerError(DWORD code, LPCSTR message) override {
    log("SQLPostInstallerError", {std::to_wstring(code)});
    posted.emplace_back(code, message != nullptr ? message : "");
    return SQL_SUCCESS;
  }
  // Posted errors are kept only in posted; this query never hands one back.
  RETCODE InstallerError(WORD, DWORD *, LPSTR, WORD, WORD *) override { return SQL_NO_DATA; }
};

// One recorder shared by all tests; its state lives in the namespace variables above.
RecordingInstaller recorder;

} // namespace

void install() { hvl::SetActiveInstaller(&recorder); }

} // namespace fake_inst
