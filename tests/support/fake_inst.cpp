/*
 * A recording fake of the setup library's installer seam for tests. Install() makes the file-local
 * RecordingInstaller the active installer, and Reset() calls it before restoring every global to
 * its default, so a test starts from a known script. Each logged call appends a Call holding the
 * op name, the configuration mode then in force, its arguments, a length field and extra text.
 * Reads answer from gRawValues, gValues and gProfile, while the remaining globals choose each
 * write's result. A scripted failure leaves kOwnError with kOwnMessage in gQueue, and gQueue is
 * emptied by every logged call except SQLPostInstallerError, much like a per-call error queue.
 */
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

std::map<std::wstring, std::map<std::wstring, std::wstring>> gValues;
// Byte values checked before gValues by both keyword reads, so bytes that are not valid UTF-8 can
// be served.
std::map<std::wstring, std::map<std::wstring, std::string>> gRawValues;
// When true, GetKeywordValueW logs and returns TRUE without touching the buffer or the length.
bool gSucceedWithoutValue = false;
std::vector<Call> gCalls;
unsigned gMode = ODBC_BOTH_DSN;
int gRemoveResult = TRUE;
int gWriteDsnResult = TRUE;
std::wstring gRefusedKey;
std::vector<std::pair<unsigned, std::string>> gPosted;
std::map<std::wstring, std::map<std::wstring, std::wstring>> gProfile;
int gInstallResult = TRUE;
int gRemoveDriverResult = TRUE;
// One-based index of the private-profile write that fails. gWrites is incremented before the
// comparison, so 0 never matches and 3 fails only the third write after Reset.
int gFailWrite = 0;
// Errors pending since the last logged call other than a post; gPosted keeps every post for the
// whole test.
std::vector<std::pair<unsigned, std::string>> gQueue;
const char *const kOwnMessage = "the fake installer refused";
int gWrites = 0; // SQLWritePrivateProfileString(W) calls since the reset

void Install();

void Reset() {
  // Installs first so the recorder is active again even if a test switched installers.
  Install();
  gValues.clear();
  gRawValues.clear();
  gSucceedWithoutValue = false;
  gCalls.clear();
  gMode = ODBC_BOTH_DSN;
  gWrites = 0;
  gRemoveResult = TRUE;
  gWriteDsnResult = TRUE;
  gRefusedKey.clear();
  gPosted.clear();
  gProfile.clear();
  gInstallResult = TRUE;
  gRemoveDriverResult = TRUE;
  gFailWrite = 0;
  gQueue.clear();
}

// Just the op names in call order, for comparing whole call sequences.
std::vector<std::string> Ops() {
  std::vector<std::string> out;
  for (const Call &c : gCalls)
    out.push_back(c.op);
  return out;
}

namespace {
// Narrow arguments are UTF-8; the conversion is the library's own, which has
// tests of its own.
std::wstring Widen(const char *s) {
  wchar_t *w = hvl::convert_char_to_wchar(s);
  std::wstring out = w != nullptr ? std::wstring(w) : std::wstring();
  std::free(w);
  return out;
}
std::wstring Str(const wchar_t *s) {
  return s != nullptr ? std::wstring(s) : std::wstring();
}
void Log(const char *op, std::vector<std::wstring> args, int length = 0, std::string rest = {}) {
  // Posting must not clear the queue, or an error posted after a failure would erase the failure's
  // own entry.
  if (std::string(op) != "SQLPostInstallerError")
    gQueue.clear();
  gCalls.push_back(Call{op, gMode, std::move(args), length, std::move(rest)});
}
// Tests the pointer, not the text, so a non-null empty string logs as empty rather than <null>.
std::wstring OrNull(const std::wstring &s, const void *p) {
  return p != nullptr ? s : L"<null>";
}
// A scripted failure, with the error the installer posts for it.
BOOL Failed() {
  gQueue.emplace_back(kOwnError, kOwnMessage);
  return FALSE;
}
// "Name|Key=Value|..." of a registration list.
template <class Char, class Widen> std::wstring Joined(const Char *list, Widen w) {
  // Walks a list of strings, each ending in a null, with one more null at the end. For example,
  // "A", "Driver=x" and the final null give A|Driver=x, and a list starting with the final null
  // gives an empty string.
  if (list == nullptr)
    return L"<null>";
  std::wstring out;
  for (const Char *p = list; *p != 0; p += std::char_traits<Char>::length(p) + 1)
    out += (out.empty() ? L"" : L"|") + w(p);
  return out;
}
std::string Nulls(const void *pathIn, const void *pathOutLength, const void *usage) {
  return std::string("pathIn=") + (pathIn != nullptr ? "set" : "null") +
         " pathOutLength=" + (pathOutLength != nullptr ? "set" : "null") +
         " usage=" + (usage != nullptr ? "set" : "null");
}
// The scripted profile string for `section`/`key`, or the default; with a
// null key, the section's key names, each terminated.
template <class Char>
int Answer(const std::wstring &section, const void *keyGiven, const std::wstring &key,
           const std::wstring &def, Char *buffer, int size) {
  // With no key, the section's key names are joined with a null after each. Keys A and B give the
  // 4 characters A, null, B, null: a size of 10 copies all 4 and returns 4, while a size of 3
  // copies only A and its null.
  if (keyGiven == nullptr) {
    std::wstring names;
    if (auto s = gProfile.find(section); s != gProfile.end())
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
  if (auto s = gProfile.find(section); s != gProfile.end())
    if (auto k = s->second.find(key); k != s->second.end()) {
      value = k->second;
      found = true;
    }
  if (buffer == nullptr || size <= 0)
    return 0;
  // Copies at most size-1 characters and always terminates: a value of abcdef with a size of 4
  // yields abc and returns 3.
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
// the configuration mode in force; reads answer from `gValues`.
class RecordingInstaller final : public hvl::Installer {
  // The stored value as the wide and the narrow reads give it.
  static bool Wide(const std::wstring &dsn, const std::wstring &key, std::wstring *out) {
    // Raw bytes are decoded as UTF-8; when DecodeUtf8 returns 0 the position yields U+FFFD and the
    // loop skips one byte, so it always moves forward.
    if (auto d = gRawValues.find(dsn); d != gRawValues.end())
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
    auto d = gValues.find(dsn);
    if (d == gValues.end())
      return false;
    auto k = d->second.find(key);
    if (k == d->second.end())
      return false;
    *out = k->second;
    return true;
  }
  static bool Bytes(const std::wstring &dsn, const std::wstring &key, std::string *out) {
    // Raw bytes pass through unchanged; otherwise the wide value is encoded as UTF-8, and a failed
    // conversion still succeeds with an empty string.
    if (auto d = gRawValues.find(dsn); d != gRawValues.end())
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
    Log("SQLGetConfigMode", {});
    *m = static_cast<UWORD>(gMode);
    return TRUE;
  }
  BOOL SetConfigMode(UWORD m) override {
    gMode = m;
    Log("SQLSetConfigMode", {std::to_wstring(m)});
    return TRUE;
  }
  BOOL GetKeywordValue(LPCSTR dsn, LPCSTR key, LPSTR buffer, int size, int *length) override {
    Log("SQLGetKeywordValue", {Widen(dsn), Widen(key)}, size);
    std::string value;
    if (!Bytes(Widen(dsn), Widen(key), &value))
      return FALSE;
    // Truncates to size-1 bytes but reports the full length, so a 10-byte value read with a size
    // of 4 copies 3 bytes and sets *length to 10. With no room the buffer is untouched but *length
    // is still set.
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
    Log("SQLGetKeywordValueW", {Str(dsn), Str(key)}, size);
    if (gSucceedWithoutValue)
      return TRUE;
    std::wstring value;
    if (!Wide(Str(dsn), Str(key), &value))
      return FALSE;
    std::size_t n = value.size();
    // Unlike the narrow read, no room returns TRUE before *length is set.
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
    Log("SQLSetKeywordValue", {Widen(dsn), Widen(key), Widen(value)}, length);
    // Only the key decides a refusal; the DSN and the value play no part.
    return Widen(key) == gRefusedKey ? FALSE : TRUE;
  }
  BOOL SetKeywordValueW(LPCWSTR dsn, LPCWSTR key, LPCWSTR value, int length) override {
    Log("SQLSetKeywordValueW", {Str(dsn), Str(key), Str(value)}, length);
    return Str(key) == gRefusedKey ? FALSE : TRUE;
  }
  BOOL WriteDSNToIni(LPCSTR dsn, LPCSTR driver) override {
    Log("SQLWriteDSNToIni", {Widen(dsn), Widen(driver)});
    return gWriteDsnResult;
  }
  BOOL WriteDSNToIniW(LPCWSTR dsn, LPCWSTR driver) override {
    Log("SQLWriteDSNToIniW", {Str(dsn), Str(driver)});
    return gWriteDsnResult;
  }
  BOOL RemoveDSNFromIni(LPCSTR dsn) override {
    Log("SQLRemoveDSNFromIni", {Widen(dsn)});
    return gRemoveResult;
  }
  BOOL RemoveDSNFromIniW(LPCWSTR dsn) override {
    Log("SQLRemoveDSNFromIniW", {Str(dsn)});
    return gRemoveResult;
  }
  // The store's rule in short: 1 to 32 characters, none of []{}(),;?*=!@\,
  // no control character, no '#' first, no space at either end.
  BOOL ValidDSNW(LPCWSTR dsn) override {
    std::wstring name = Str(dsn);
    if (name.empty() || name.size() > 32 || name.front() == L'#' || name.front() == L' ' ||
        name.back() == L' ' || name.find_first_of(L"[]{}(),;?*=!@\\") != std::wstring::npos)
      return FALSE;
    for (wchar_t c : name)
      if (c < 0x20 || c == 0x7f)
        return FALSE;
    return TRUE;
  }
  int GetPrivateProfileString(LPCSTR section, LPCSTR key, LPCSTR def, LPSTR buffer, int size,
                              LPCSTR file) override {
    Log("SQLGetPrivateProfileString", {Widen(section), OrNull(Widen(key), key), Widen(file)}, size,
        "default=" + std::string(def != nullptr ? def : "<null>"));
    return Answer(Widen(section), key, Widen(key), Widen(def), buffer, size);
  }
  int GetPrivateProfileStringW(LPCWSTR section, LPCWSTR key, LPCWSTR def, LPWSTR buffer, int size,
                               LPCWSTR file) override {
    // The default is converted to UTF-8 for the log, so wide and narrow entries read alike.
    char *d8 = def != nullptr ? hvl::convert_wchar_to_char(def) : nullptr;
    std::string d = d8 != nullptr ? d8 : "<null>";
    std::free(d8);
    Log("SQLGetPrivateProfileStringW", {Str(section), OrNull(Str(key), key), Str(file)}, size,
        "default=" + d);
    return Answer(Str(section), key, Str(key), Str(def), buffer, size);
  }
  BOOL WritePrivateProfileString(LPCSTR section, LPCSTR key, LPCSTR value, LPCSTR file) override {
    Log("SQLWritePrivateProfileString",
        {Widen(section), Widen(key), OrNull(Widen(value), value), Widen(file)});
    // Write results depend only on the running count, never on section, key or file.
    return ++gWrites == gFailWrite ? Failed() : TRUE;
  }
  BOOL WritePrivateProfileStringW(LPCWSTR section, LPCWSTR key, LPCWSTR value,
                                  LPCWSTR file) override {
    Log("SQLWritePrivateProfileStringW",
        {Str(section), Str(key), OrNull(Str(value), value), Str(file)});
    return ++gWrites == gFailWrite ? Failed() : TRUE;
  }
  BOOL InstallDriverEx(LPCSTR driver, LPCSTR pathIn, LPSTR, WORD size, WORD *pathOutLength,
                       WORD request, LPDWORD usage) override {
    // The output path buffer is ignored; the log records the registration list, the buffer size,
    // which optional pointers were passed and the request.
    Log("SQLInstallDriverEx", {Joined(driver, Widen)}, size,
        Nulls(pathIn, pathOutLength, usage) + " request=" + std::to_string(request));
    return gInstallResult != FALSE ? TRUE : Failed();
  }
  BOOL InstallDriverExW(LPCWSTR driver, LPCWSTR pathIn, LPWSTR, WORD size, WORD *pathOutLength,
                        WORD request, LPDWORD usage) override {
    Log("SQLInstallDriverExW", {Joined(driver, Str)}, size,
        Nulls(pathIn, pathOutLength, usage) + " request=" + std::to_string(request));
    return gInstallResult != FALSE ? TRUE : Failed();
  }
  BOOL RemoveDriver(LPCSTR driver, BOOL removeDSNs, LPDWORD usage) override {
    // The removeDSNs flag goes in the Call's length field.
    Log("SQLRemoveDriver", {Widen(driver)}, removeDSNs, Nulls(nullptr, nullptr, usage));
    return gRemoveDriverResult != FALSE ? TRUE : Failed();
  }
  BOOL RemoveDriverW(LPCWSTR driver, BOOL removeDSNs, LPDWORD usage) override {
    Log("SQLRemoveDriverW", {Str(driver)}, removeDSNs, Nulls(nullptr, nullptr, usage));
    return gRemoveDriverResult != FALSE ? TRUE : Failed();
  }
  RETCODE PostInstallerError(DWORD code, LPCSTR message) override {
    Log("SQLPostInstallerError", {std::to_wstring(code)});
    // Recorded twice: gPosted lasts the whole test, gQueue only until the next logged call of
    // another kind.
    gPosted.emplace_back(code, message != nullptr ? message : "");
    gQueue.emplace_back(code, message != nullptr ? message : "");
    return SQL_SUCCESS;
  }
  // Not logged and never reports anything; pending errors exist only in gQueue and gPosted.
  RETCODE InstallerError(WORD, DWORD *, LPSTR, WORD, WORD *) override { return SQL_NO_DATA; }
};

// Lives for the whole program, so the pointer that Install() hands over stays valid.
RecordingInstaller gRecorder;

} // namespace

void Install() {
  hvl::SetActiveInstaller(&gRecorder);
}

} // namespace fake_inst
