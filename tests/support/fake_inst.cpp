#include "support/fake_inst.h"

#include <cstdlib>
#include <algorithm>
#include <cstring>
#include <cwchar>
#include <string>

#include "installer/installer.h"
#include "text/hvltext.h"
#include "unicode/utf8.h"

namespace fake_inst {

std::map<std::wstring, std::map<std::wstring, std::wstring>> values;
std::map<std::wstring, std::map<std::wstring, std::string>> raw_values;
bool succeed_without_value = false;
std::vector<Call> calls;
unsigned mode = ODBC_BOTH_DSN;
int remove_result = TRUE;
int write_dsn_result = TRUE;
std::wstring refused_key;
std::vector<std::pair<unsigned, std::string>> posted;
std::map<std::wstring, std::map<std::wstring, std::wstring>> profile;
int install_result = TRUE;
int remove_driver_result = TRUE;
int fail_write = 0;
std::vector<std::pair<unsigned, std::string>> queue;
const char *const kOwnMessage = "the fake installer refused";
int writes = 0; // SQLWritePrivateProfileString(W) calls since the reset

void install();

void reset() {
  install();
  values.clear();
  raw_values.clear();
  succeed_without_value = false;
  calls.clear();
  mode = ODBC_BOTH_DSN;
  writes = 0;
  remove_result = TRUE;
  write_dsn_result = TRUE;
  refused_key.clear();
  posted.clear();
  profile.clear();
  install_result = TRUE;
  remove_driver_result = TRUE;
  fail_write = 0;
  queue.clear();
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
std::wstring str(const wchar_t *s) {
  return s != nullptr ? std::wstring(s) : std::wstring();
}
void log(const char *op, std::vector<std::wstring> args, int length = 0, std::string rest = {}) {
  if (std::string(op) != "SQLPostInstallerError")
    queue.clear();
  calls.push_back(Call{op, mode, std::move(args), length, std::move(rest)});
}
std::wstring orNull(const std::wstring &s, const void *p) {
  return p != nullptr ? s : L"<null>";
}
// A scripted failure, with the error the installer posts for it.
BOOL failed() {
  queue.emplace_back(kOwnError, kOwnMessage);
  return FALSE;
}
// "Name|Key=Value|..." of a registration list.
template <class Char, class Widen> std::wstring joined(const Char *list, Widen w) {
  if (list == nullptr)
    return L"<null>";
  std::wstring out;
  for (const Char *p = list; *p != 0; p += std::char_traits<Char>::length(p) + 1)
    out += (out.empty() ? L"" : L"|") + w(p);
  return out;
}
std::string nulls(const void *pathIn, const void *pathOutLength, const void *usage) {
  return std::string("pathIn=") + (pathIn != nullptr ? "set" : "null") +
         " pathOutLength=" + (pathOutLength != nullptr ? "set" : "null") +
         " usage=" + (usage != nullptr ? "set" : "null");
}
// The scripted profile string for `section`/`key`, or the default; with a
// null key, the section's key names, each terminated.
template <class Char>
int answer(const std::wstring &section, const void *keyGiven, const std::wstring &key,
           const std::wstring &def, Char *buffer, int size) {
  if (keyGiven == nullptr) {
    std::wstring names;
    if (auto s = profile.find(section); s != profile.end())
      for (const auto &kv : s->second)
        names += kv.first + L'\0';
    if (buffer == nullptr || size <= 0)
      return 0;
    std::size_t n = std::min(names.size(), static_cast<std::size_t>(size) - 1);
    for (std::size_t i = 0; i < n; ++i)
      buffer[i] = static_cast<Char>(names[i]);
    buffer[n] = 0;
    return static_cast<int>(n);
  }
  std::wstring value = def;
  bool found = false;
  if (auto s = profile.find(section); s != profile.end())
    if (auto k = s->second.find(key); k != s->second.end()) {
      value = k->second;
      found = true;
    }
  if (buffer == nullptr || size <= 0)
    return 0;
  std::size_t n = std::min(value.size(), static_cast<std::size_t>(size) - 1);
  for (std::size_t i = 0; i < n; ++i)
    buffer[i] = static_cast<Char>(value[i]); // the scripted values are ASCII
  buffer[n] = 0;
  return found || n > 0 ? static_cast<int>(n) : 0;
}
} // namespace

} // namespace fake_inst

namespace fake_inst {

namespace {

// The fake of the setup library's installer seam: every call is logged with
// the configuration mode in force; reads answer from `values`.
class RecordingInstaller final : public hvl::Installer {
  // The stored value as the wide and the narrow reads give it.
  static bool Wide(const std::wstring &dsn, const std::wstring &key, std::wstring *out) {
    if (auto d = raw_values.find(dsn); d != raw_values.end())
      if (auto k = d->second.find(key); k != d->second.end()) {
        std::string_view bytes = k->second;
        out->clear();
        for (std::size_t i = 0; i < bytes.size();) {
          char32_t c = 0xFFFD;
          std::size_t n = hvl::unicode::DecodeUtf8(bytes, i, &c);
          out->push_back(n == 0 ? wchar_t{0xFFFD} : static_cast<wchar_t>(c));
          i += n == 0 ? 1 : n;
        }
        return true;
      }
    auto d = values.find(dsn);
    if (d == values.end())
      return false;
    auto k = d->second.find(key);
    if (k == d->second.end())
      return false;
    *out = k->second;
    return true;
  }
  static bool Bytes(const std::wstring &dsn, const std::wstring &key, std::string *out) {
    if (auto d = raw_values.find(dsn); d != raw_values.end())
      if (auto k = d->second.find(key); k != d->second.end()) {
        *out = k->second;
        return true;
      }
    std::wstring wide;
    if (!Wide(dsn, key, &wide))
      return false;
    char *utf8 = hvl::convert_wchar_to_char(wide.c_str());
    *out = utf8 != nullptr ? utf8 : "";
    std::free(utf8);
    return true;
  }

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
  BOOL GetKeywordValue(LPCSTR dsn, LPCSTR key, LPSTR buffer, int size, int *length) override {
    log("SQLGetKeywordValue", {widen(dsn), widen(key)}, size);
    std::string value;
    if (!Bytes(widen(dsn), widen(key), &value))
      return FALSE;
    if (size > 0) {
      std::size_t n = std::min(value.size(), static_cast<std::size_t>(size) - 1);
      std::memcpy(buffer, value.data(), n);
      buffer[n] = 0;
    }
    if (length != nullptr)
      *length = static_cast<int>(value.size());
    return TRUE;
  }
  BOOL GetKeywordValueW(LPCWSTR dsn, LPCWSTR key, LPWSTR buffer, int size, int *length) override {
    log("SQLGetKeywordValueW", {str(dsn), str(key)}, size);
    if (succeed_without_value)
      return TRUE;
    std::wstring value;
    if (!Wide(str(dsn), str(key), &value))
      return FALSE;
    std::size_t n = value.size();
    if (size <= 0)
      return TRUE;
    if (n >= static_cast<std::size_t>(size))
      n = static_cast<std::size_t>(size) - 1;
    std::wmemcpy(buffer, value.data(), n);
    buffer[n] = 0;
    if (length != nullptr)
      *length = static_cast<int>(value.size());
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
  int GetPrivateProfileString(LPCSTR section, LPCSTR key, LPCSTR def, LPSTR buffer, int size,
                              LPCSTR file) override {
    log("SQLGetPrivateProfileString", {widen(section), orNull(widen(key), key), widen(file)}, size,
        "default=" + std::string(def != nullptr ? def : "<null>"));
    return answer(widen(section), key, widen(key), widen(def), buffer, size);
  }
  int GetPrivateProfileStringW(LPCWSTR section, LPCWSTR key, LPCWSTR def, LPWSTR buffer, int size,
                               LPCWSTR file) override {
    char *d8 = def != nullptr ? hvl::convert_wchar_to_char(def) : nullptr;
    std::string d = d8 != nullptr ? d8 : "<null>";
    std::free(d8);
    log("SQLGetPrivateProfileStringW", {str(section), orNull(str(key), key), str(file)}, size,
        "default=" + d);
    return answer(str(section), key, str(key), str(def), buffer, size);
  }
  BOOL WritePrivateProfileString(LPCSTR section, LPCSTR key, LPCSTR value, LPCSTR file) override {
    log("SQLWritePrivateProfileString",
        {widen(section), widen(key), orNull(widen(value), value), widen(file)});
    return ++writes == fail_write ? failed() : TRUE;
  }
  BOOL WritePrivateProfileStringW(LPCWSTR section, LPCWSTR key, LPCWSTR value,
                                  LPCWSTR file) override {
    log("SQLWritePrivateProfileStringW",
        {str(section), str(key), orNull(str(value), value), str(file)});
    return ++writes == fail_write ? failed() : TRUE;
  }
  BOOL InstallDriverEx(LPCSTR driver, LPCSTR pathIn, LPSTR, WORD size, WORD *pathOutLength,
                       WORD request, LPDWORD usage) override {
    log("SQLInstallDriverEx", {joined(driver, widen)}, size,
        nulls(pathIn, pathOutLength, usage) + " request=" + std::to_string(request));
    return install_result != FALSE ? TRUE : failed();
  }
  BOOL InstallDriverExW(LPCWSTR driver, LPCWSTR pathIn, LPWSTR, WORD size, WORD *pathOutLength,
                        WORD request, LPDWORD usage) override {
    log("SQLInstallDriverExW", {joined(driver, str)}, size,
        nulls(pathIn, pathOutLength, usage) + " request=" + std::to_string(request));
    return install_result != FALSE ? TRUE : failed();
  }
  BOOL RemoveDriver(LPCSTR driver, BOOL removeDSNs, LPDWORD usage) override {
    log("SQLRemoveDriver", {widen(driver)}, removeDSNs, nulls(nullptr, nullptr, usage));
    return remove_driver_result != FALSE ? TRUE : failed();
  }
  BOOL RemoveDriverW(LPCWSTR driver, BOOL removeDSNs, LPDWORD usage) override {
    log("SQLRemoveDriverW", {str(driver)}, removeDSNs, nulls(nullptr, nullptr, usage));
    return remove_driver_result != FALSE ? TRUE : failed();
  }
  RETCODE PostInstallerError(DWORD code, LPCSTR message) override {
    log("SQLPostInstallerError", {std::to_wstring(code)});
    posted.emplace_back(code, message != nullptr ? message : "");
    queue.emplace_back(code, message != nullptr ? message : "");
    return SQL_SUCCESS;
  }
  RETCODE InstallerError(WORD, DWORD *, LPSTR, WORD, WORD *) override { return SQL_NO_DATA; }
};

RecordingInstaller recorder;

} // namespace

void install() {
  hvl::SetActiveInstaller(&recorder);
}

} // namespace fake_inst
