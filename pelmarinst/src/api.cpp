// The exported C entry points: each checks its arguments, runs the operation
// on UTF-8 text and lets no exception out.
#include <algorithm>
#include <cstring>
#include <cwchar>
#include <new>

#include "common.h"
#include "ops.h"
#include "profile.h"
#include "pelmarinst.h"

using namespace pinst;

namespace {

// Maps a null C string to an absent value rather than an empty one, so a missing key or value
// stays distinct from "" when it is passed on; a non-null pointer is viewed up to its terminating
// zero.
std::optional<std::string_view> Opt(const char *s) {
  return s != nullptr ? std::optional<std::string_view>(s) : std::nullopt;
}

// Wide text to UTF-8; posts ODBC_ERROR_INVALID_STR when it has a character
// that UTF-8 cannot carry.
bool Narrow(const wchar_t *in, std::string *out, std::size_t len = static_cast<std::size_t>(-1)) {
  // The all-ones default means "measure up to the terminating zero". Callers that already know the
  // length (SQLSetKeywordValueW, the driver-list loop) pass it instead, so only that many
  // characters are converted.
  if (len == static_cast<std::size_t>(-1))
    len = std::wcslen(in);
  return NarrowOrPost(in, len, out);
}

// A null input gives an empty optional and success, so only a failed conversion returns false; on
// that failure *out is left untouched.
bool NarrowOpt(const wchar_t *in, std::optional<std::string> *out) {
  if (in == nullptr) {
    out->reset();
    return true;
  }
  std::string s;
  if (!Narrow(in, &s))
    return false;
  *out = std::move(s);
  return true;
}

// The view borrows the held string, so it is valid only while the optional it came from lives; in
// the W writers those are the lambda's locals.
std::optional<std::string_view> View(const std::optional<std::string> &s) {
  return s ? std::optional<std::string_view>(*s) : std::nullopt;
}

// At most size-1 bytes are copied, with the count chosen by CutUtf8, so the terminator always
// fits; size must be at least 1, which callers check first. The returned count is what callers
// compare with the full length to detect truncation.
int FillNarrow(std::string_view value, char *buffer, std::size_t size) {
  std::size_t n = CutUtf8(value, size - 1);
  std::memcpy(buffer, value.data(), n);
  buffer[n] = 0;
  return static_cast<int>(n);
}

// Works like FillNarrow but counts wide characters. For example, a 6-character value with size 4
// gives n = 3; the buffer holds 3 characters and a zero, and the caller sees 3 < 6 and reports
// truncation.
int FillWide(std::wstring_view value, wchar_t *buffer, std::size_t size) {
  std::size_t n = std::min(value.size(), size - 1);
  std::wmemcpy(buffer, value.data(), n);
  buffer[n] = 0;
  return static_cast<int>(n);
}

// Lengths beyond the WORD range are reported as 0xFFFF instead of wrapping: 70000 becomes 65535,
// not 4464.
WORD Clamp(std::size_t n) {
  return n > 0xFFFF ? WORD(0xFFFF) : static_cast<WORD>(n);
}

// Parses a list of zero-terminated strings ended by an empty one: "A\0B\0\0" gives {"A","B"}. Each
// step skips the string and its terminator. A null pointer, or a list whose first entry is empty,
// gives an empty vector.
template <typename Char> std::vector<std::basic_string<Char>> ListOf(const Char *list) {
  std::vector<std::basic_string<Char>> out;
  if (list == nullptr)
    return out;
  for (const Char *p = list; *p != 0;) {
    std::basic_string<Char> s(p);
    p += s.size() + 1;
    out.push_back(std::move(s));
  }
  return out;
}

// A write to the file a program names, as unixODBC takes the names: one
// holding "odbcinst" or "ODBCINST" is the drivers file, a path is that file,
// any other the data sources file; the mode picks which of the two. A null
// or empty name is none.
bool WriteNamed(const char *file, std::string_view section,
                const std::optional<std::string_view> &key,
                const std::optional<std::string_view> &value) {
  // A null or empty name is refused before strstr, which needs a valid string.
  if (file == nullptr || *file == 0) {
    PostError(ODBC_ERROR_INVALID_NAME, "no file is named");
    return false;
  }
  // The substring test is case-sensitive and knows only these two spellings. It runs before the
  // '/' test, so "/etc/odbcinst.ini" goes to the drivers config, not to that literal path.
  if (std::strstr(file, "odbcinst") != nullptr || std::strstr(file, "ODBCINST") != nullptr)
    return WriteProfile(Config::kDrivers, section, key, value);
  if (*file == '/')
    return WriteProfileAt(file, section, key, value);
  return WriteProfile(Config::kDataSources, section, key, value);
}

} // namespace

extern "C" {

// Errors are cleared first, so the queue afterwards holds only what this call posted.
BOOL SQLGetConfigMode(UWORD *mode) {
  return Guard<BOOL>(FALSE, [&] {
    ClearErrors();
    if (mode == nullptr) {
      PostError(ODBC_ERROR_INVALID_BUFF_LEN, "no place for the mode");
      return FALSE;
    }
    *mode = Mode();
    return TRUE;
  });
}

BOOL SQLSetConfigMode(UWORD mode) {
  return Guard<BOOL>(FALSE, [&] {
    ClearErrors();
    // Every value at or below ODBC_SYSTEM_DSN is accepted as it stands; only larger ones are
    // refused.
    if (mode > ODBC_SYSTEM_DSN) {
      PostError(ODBC_ERROR_INVALID_PARAM_SEQUENCE, "unknown configuration mode");
      return FALSE;
    }
    SetMode(mode);
    return TRUE;
  });
}

// Unlike the other entry points this one does not call ClearErrors, so errors already posted stay
// in place. A code outside the general-to-driver-specific range returns SQL_ERROR with nothing
// posted, and a null message posts empty text.
RETCODE SQLPostInstallerError(DWORD errorCode, LPCSTR message) {
  return Guard<RETCODE>(SQL_ERROR, [&]() -> RETCODE {
    if (errorCode < ODBC_ERROR_GENERAL_ERR || errorCode > ODBC_ERROR_DRIVER_SPECIFIC)
      return SQL_ERROR;
    PostError(errorCode, message != nullptr ? std::string(message) : std::string());
    return SQL_SUCCESS;
  });
}

// Neither error reader clears the queue, so reading does not disturb it. The index is 1-based and
// at most 8; an index outside that range returns SQL_ERROR without touching any output. The
// reported length is always the full text length, so a caller can size its buffer from it.
// Example: a 20-byte text with messageMax 8 copies at most 7 bytes, sets *messageLength to 20 and
// returns SQL_SUCCESS_WITH_INFO.
RETCODE SQLInstallerError(WORD index, DWORD *errorCode, LPSTR message, WORD messageMax,
                          WORD *messageLength) {
  return Guard<RETCODE>(SQL_ERROR, [&]() -> RETCODE {
    if (index < 1 || index > 8)
      return SQL_ERROR;
    DWORD code;
    std::string text;
    if (!ErrorAt(index, &code, &text))
      return SQL_NO_DATA;
    if (errorCode != nullptr)
      *errorCode = code;
    if (messageLength != nullptr)
      *messageLength = Clamp(text.size());
    if (message == nullptr)
      return SQL_SUCCESS;
    // A buffer with no room receives nothing and counts as truncated.
    if (messageMax == 0)
      return SQL_SUCCESS_WITH_INFO;
    int n = FillNarrow(text, message, messageMax);
    return static_cast<std::size_t>(n) < text.size() ? SQL_SUCCESS_WITH_INFO : SQL_SUCCESS;
  });
}

// Lengths here are in wide characters after the lossy conversion, not in UTF-8 bytes, and that
// conversion has no failure path.
RETCODE SQLInstallerErrorW(WORD index, DWORD *errorCode, LPWSTR message, WORD messageMax,
                           WORD *messageLength) {
  return Guard<RETCODE>(SQL_ERROR, [&]() -> RETCODE {
    if (index < 1 || index > 8)
      return SQL_ERROR;
    DWORD code;
    std::string text;
    if (!ErrorAt(index, &code, &text))
      return SQL_NO_DATA;
    std::wstring wide = Utf8ToWideLossy(text);
    if (errorCode != nullptr)
      *errorCode = code;
    if (messageLength != nullptr)
      *messageLength = Clamp(wide.size());
    if (message == nullptr)
      return SQL_SUCCESS;
    if (messageMax == 0)
      return SQL_SUCCESS_WITH_INFO;
    int n = FillWide(wide, message, messageMax);
    return static_cast<std::size_t>(n) < wide.size() ? SQL_SUCCESS_WITH_INFO : SQL_SUCCESS;
  });
}

// Arguments pass straight to ReadProfile; -1 is the result if Guard takes the fallback.
int SQLGetPrivateProfileString(LPCSTR section, LPCSTR key, LPCSTR defaultValue, LPSTR buffer,
                               int bufferSize, LPCSTR file) {
  return Guard<int>(-1, [&] {
    ClearErrors();
    return ReadProfile(section, key, defaultValue, buffer, bufferSize, file);
  });
}

int SQLGetPrivateProfileStringW(LPCWSTR section, LPCWSTR key, LPCWSTR defaultValue, LPWSTR buffer,
                                int bufferSize, LPCWSTR file) {
  // If any argument fails to convert, the result is -1; null arguments stay absent.
  return Guard<int>(-1, [&] {
    ClearErrors();
    std::optional<std::string> s, k, d, f;
    if (!NarrowOpt(section, &s) || !NarrowOpt(key, &k) || !NarrowOpt(defaultValue, &d) ||
        !NarrowOpt(file, &f))
      return -1;
    return ReadProfileW(s, k, d, buffer, bufferSize, f);
  });
}

// The fallback is 0 here, not -1 as in SQLGetPrivateProfileString. The buffer is emptied before
// the config lookup, so a failed ConfigOfFile leaves the caller an empty string. A null default is
// treated as "". A list result is written by FillList instead of as a single value.
int pelmarinst_get_profile_string(LPCSTR section, LPCSTR key, LPCSTR defaultValue, LPSTR buffer,
                                  int bufferSize, LPCSTR file) {
  return Guard<int>(0, [&] {
    ClearErrors();
    if (buffer == nullptr || bufferSize <= 0) {
      PostError(ODBC_ERROR_INVALID_BUFF_LEN);
      return 0;
    }
    buffer[0] = 0;
    Config config;
    if (!ConfigOfFile(file, &config))
      return 0;
    Profile p =
        GetProfile(config, Opt(section), Opt(key), defaultValue != nullptr ? defaultValue : "");
    if (!p.isList)
      return FillNarrow(p.value, buffer, static_cast<std::size_t>(bufferSize));
    return FillList(p.names, buffer, static_cast<std::size_t>(bufferSize));
  });
}

BOOL SQLWritePrivateProfileString(LPCSTR section, LPCSTR key, LPCSTR value, LPCSTR file) {
  return Guard<BOOL>(FALSE, [&] {
    ClearErrors();
    // Only the section is required; a null key or value is passed on as absent.
    if (section == nullptr) {
      PostError(ODBC_ERROR_INVALID_NAME, "no section");
      return FALSE;
    }
    return WriteNamed(file, section, Opt(key), Opt(value)) ? TRUE : FALSE;
  });
}

BOOL SQLWritePrivateProfileStringW(LPCWSTR section, LPCWSTR key, LPCWSTR value, LPCWSTR file) {
  return Guard<BOOL>(FALSE, [&] {
    ClearErrors();
    std::optional<std::string> s, k, v, f;
    // All four arguments are converted before the section check. A bad string in any argument
    // therefore fails with its conversion error even when the section is null.
    if (!NarrowOpt(section, &s) || !NarrowOpt(key, &k) || !NarrowOpt(value, &v) ||
        !NarrowOpt(file, &f))
      return FALSE;
    if (!s) {
      PostError(ODBC_ERROR_INVALID_NAME, "no section");
      return FALSE;
    }
    return WriteNamed(f ? f->c_str() : nullptr, *s, View(k), View(v)) ? TRUE : FALSE;
  });
}

BOOL SQLWriteDSNToIni(LPCSTR dsn, LPCSTR driver) {
  return Guard<BOOL>(FALSE, [&] {
    ClearErrors();
    // dsn is tested first, so when both are null the posted error is ODBC_ERROR_INVALID_DSN.
    if (dsn == nullptr || driver == nullptr) {
      PostError(dsn == nullptr ? ODBC_ERROR_INVALID_DSN : ODBC_ERROR_INVALID_NAME);
      return FALSE;
    }
    return WriteDsn(dsn, driver) ? TRUE : FALSE;
  });
}

BOOL SQLWriteDSNToIniW(LPCWSTR dsn, LPCWSTR driver) {
  return Guard<BOOL>(FALSE, [&] {
    ClearErrors();
    // The null checks must come before Narrow, which calls wcslen on its input.
    if (dsn == nullptr || driver == nullptr) {
      PostError(dsn == nullptr ? ODBC_ERROR_INVALID_DSN : ODBC_ERROR_INVALID_NAME);
      return FALSE;
    }
    std::string d, r;
    if (!Narrow(dsn, &d) || !Narrow(driver, &r))
      return FALSE;
    return WriteDsn(d, r) ? TRUE : FALSE;
  });
}

BOOL SQLRemoveDSNFromIni(LPCSTR dsn) {
  return Guard<BOOL>(FALSE, [&] {
    ClearErrors();
    if (dsn == nullptr) {
      PostError(ODBC_ERROR_INVALID_DSN);
      return FALSE;
    }
    return RemoveDsn(dsn) ? TRUE : FALSE;
  });
}

BOOL SQLRemoveDSNFromIniW(LPCWSTR dsn) {
  return Guard<BOOL>(FALSE, [&] {
    ClearErrors();
    std::string d;
    // Null is refused before narrowing because Narrow measures its input with wcslen.
    if (dsn == nullptr) {
      PostError(ODBC_ERROR_INVALID_DSN);
      return FALSE;
    }
    if (!Narrow(dsn, &d))
      return FALSE;
    return RemoveDsn(d) ? TRUE : FALSE;
  });
}

BOOL SQLValidDSN(LPCSTR dsn) {
  return Guard<BOOL>(FALSE, [&] {
    ClearErrors();
    // A null name gives FALSE without posting an error.
    return dsn != nullptr && PeerValidDsn(dsn) ? TRUE : FALSE;
  });
}

BOOL SQLValidDSNW(LPCWSTR dsn) {
  return Guard<BOOL>(FALSE, [&] {
    ClearErrors();
    std::string d;
    // A failed conversion gives FALSE, the same answer as an invalid name.
    return dsn != nullptr && WideToUtf8(dsn, std::wcslen(dsn), &d) && PeerValidDsn(d, true) ? TRUE
                                                                                            : FALSE;
  });
}

// *length is the full value size even when the buffer cut the value short, and the result is still
// TRUE. For example, a 10-byte value with bufferSize 4 writes 3 bytes and a zero and sets *length
// to 10. A null buffer or a non-positive size only reports the length.
BOOL SQLGetKeywordValue(LPCSTR dsn, LPCSTR key, LPSTR buffer, int bufferSize, int *length) {
  return Guard<BOOL>(FALSE, [&] {
    ClearErrors();
    if (dsn == nullptr || key == nullptr) {
      PostError(dsn == nullptr ? ODBC_ERROR_INVALID_DSN : ODBC_ERROR_INVALID_KEYWORD_VALUE);
      return FALSE;
    }
    std::string value;
    if (!GetKeyword(dsn, key, &value))
      return FALSE;
    if (buffer != nullptr && bufferSize > 0)
      FillNarrow(value, buffer, static_cast<std::size_t>(bufferSize));
    if (length != nullptr)
      *length = static_cast<int>(value.size());
    return TRUE;
  });
}

// *length counts wide characters after conversion, not UTF-8 bytes.
BOOL SQLGetKeywordValueW(LPCWSTR dsn, LPCWSTR key, LPWSTR buffer, int bufferSize, int *length) {
  return Guard<BOOL>(FALSE, [&] {
    ClearErrors();
    if (dsn == nullptr || key == nullptr) {
      PostError(dsn == nullptr ? ODBC_ERROR_INVALID_DSN : ODBC_ERROR_INVALID_KEYWORD_VALUE);
      return FALSE;
    }
    std::string d, k, value;
    if (!Narrow(dsn, &d) || !Narrow(key, &k) || !GetKeyword(d, k, &value))
      return FALSE;
    std::wstring wide = Utf8ToWideLossy(value);
    if (buffer != nullptr && bufferSize > 0)
      FillWide(wide, buffer, static_cast<std::size_t>(bufferSize));
    if (length != nullptr)
      *length = static_cast<int>(wide.size());
    return TRUE;
  });
}

BOOL SQLSetKeywordValue(LPCSTR dsn, LPCSTR key, LPCSTR value, int length) {
  return Guard<BOOL>(FALSE, [&] {
    ClearErrors();
    if (dsn == nullptr || key == nullptr || value == nullptr) {
      PostError(dsn == nullptr ? ODBC_ERROR_INVALID_DSN : ODBC_ERROR_INVALID_KEYWORD_VALUE);
      return FALSE;
    }
    // A negative length means the value is zero-terminated. Otherwise exactly length bytes are
    // taken, so 0 gives an empty value.
    std::string_view v = length < 0 ? std::string_view(value)
                                    : std::string_view(value, static_cast<std::size_t>(length));
    return SetKeyword(dsn, key, v) ? TRUE : FALSE;
  });
}

BOOL SQLSetKeywordValueW(LPCWSTR dsn, LPCWSTR key, LPCWSTR value, int length) {
  return Guard<BOOL>(FALSE, [&] {
    ClearErrors();
    if (dsn == nullptr || key == nullptr || value == nullptr) {
      PostError(dsn == nullptr ? ODBC_ERROR_INVALID_DSN : ODBC_ERROR_INVALID_KEYWORD_VALUE);
      return FALSE;
    }
    std::string d, k, v;
    // The length is in wide characters before conversion; a negative length measures up to the
    // terminating zero.
    std::size_t len = length < 0 ? std::wcslen(value) : static_cast<std::size_t>(length);
    if (!Narrow(dsn, &d) || !Narrow(key, &k) || !Narrow(value, &v, len))
      return FALSE;
    return SetKeyword(d, k, v) ? TRUE : FALSE;
  });
}

// driver is parsed as a zero-separated list ended by an empty entry, and a null driver gives an
// empty list. A path cut short still returns TRUE but posts ODBC_ERROR_OUTPUT_STRING_TRUNCATED, so
// callers must check the error queue. *pathOutLength always gets the full length.
BOOL SQLInstallDriverEx(LPCSTR driver, LPCSTR pathIn, LPSTR pathOut, WORD pathOutMax,
                        WORD *pathOutLength, WORD request, LPDWORD usageCount) {
  return Guard<BOOL>(FALSE, [&] {
    ClearErrors();
    std::string out;
    std::optional<std::string> in;
    if (pathIn != nullptr)
      in = pathIn;
    if (!InstallDriver(ListOf(driver), in, request, &out, usageCount))
      return FALSE;
    if (pathOutLength != nullptr)
      *pathOutLength = Clamp(out.size());
    if (pathOut != nullptr && pathOutMax > 0 &&
        static_cast<std::size_t>(FillNarrow(out, pathOut, pathOutMax)) < out.size())
      PostError(ODBC_ERROR_OUTPUT_STRING_TRUNCATED, "the install path did not fit");
    return TRUE;
  });
}

BOOL SQLInstallDriverExW(LPCWSTR driver, LPCWSTR pathIn, LPWSTR pathOut, WORD pathOutMax,
                         WORD *pathOutLength, WORD request, LPDWORD usageCount) {
  return Guard<BOOL>(FALSE, [&] {
    ClearErrors();
    std::vector<std::string> list;
    // Each entry is converted with its known size, and the first one that fails aborts the
    // install.
    for (const std::wstring &s : ListOf(driver)) {
      std::string n;
      if (!Narrow(s.c_str(), &n, s.size()))
        return FALSE;
      list.push_back(std::move(n));
    }
    std::optional<std::string> in;
    if (!NarrowOpt(pathIn, &in))
      return FALSE;
    std::string out;
    if (!InstallDriver(list, in, request, &out, usageCount))
      return FALSE;
    std::wstring wide = Utf8ToWideLossy(out);
    if (pathOutLength != nullptr)
      *pathOutLength = Clamp(wide.size());
    if (pathOut != nullptr && pathOutMax > 0 &&
        static_cast<std::size_t>(FillWide(wide, pathOut, pathOutMax)) < wide.size())
      PostError(ODBC_ERROR_OUTPUT_STRING_TRUNCATED, "the install path did not fit");
    return TRUE;
  });
}

// Any nonzero BOOL counts as a request to remove data sources.
BOOL SQLRemoveDriver(LPCSTR driver, BOOL removeDSNs, LPDWORD usageCount) {
  return Guard<BOOL>(FALSE, [&] {
    ClearErrors();
    if (driver == nullptr) {
      PostError(ODBC_ERROR_INVALID_NAME);
      return FALSE;
    }
    return RemoveDriver(driver, removeDSNs != FALSE, usageCount) ? TRUE : FALSE;
  });
}

BOOL SQLRemoveDriverW(LPCWSTR driver, BOOL removeDSNs, LPDWORD usageCount) {
  return Guard<BOOL>(FALSE, [&] {
    ClearErrors();
    std::string d;
    if (driver == nullptr) {
      PostError(ODBC_ERROR_INVALID_NAME);
      return FALSE;
    }
    if (!Narrow(driver, &d))
      return FALSE;
    return RemoveDriver(d, removeDSNs != FALSE, usageCount) ? TRUE : FALSE;
  });
}

BOOL pelmarinst_driver_data_sources(LPCSTR driver, LPSTR buffer, DWORD bufferMax,
                                    DWORD *bufferLength) {
  return Guard<BOOL>(FALSE, [&] {
    ClearErrors();
    if (driver == nullptr) {
      PostError(ODBC_ERROR_INVALID_NAME, "no driver name");
      return FALSE;
    }
    if (buffer == nullptr || bufferMax == 0) {
      PostError(ODBC_ERROR_INVALID_BUFF_LEN);
      return FALSE;
    }
    std::vector<std::string> names;
    if (!DriverDataSources(driver, &names))
      return FALSE;
    // Each name needs its own terminator, and the list needs one more zero at the end. For names
    // "a" and "bc", needed = 1 + 2 + 3 = 6, and *bufferLength is 5, which excludes the final zero.
    // The length is set before the fit check, so callers learn the needed size even when the call
    // fails.
    std::size_t needed = 1;
    for (const std::string &n : names)
      needed += n.size() + 1;
    if (bufferLength != nullptr)
      *bufferLength = static_cast<DWORD>(needed - 1);
    // A list cut short would name fewer data sources than go: none is given.
    if (needed > bufferMax) {
      buffer[0] = 0;
      PostError(ODBC_ERROR_INVALID_BUFF_LEN, "the list of data sources does not fit the buffer");
      return FALSE;
    }
    // needed <= bufferMax ensures every name, its zero and the final zero fit. An empty list
    // writes just one zero.
    char *at = buffer;
    for (const std::string &n : names) {
      std::memcpy(at, n.c_str(), n.size() + 1);
      at += n.size() + 1;
    }
    *at = 0;
    return TRUE;
  });
}

BOOL SQLGetInstalledDrivers(LPSTR buffer, WORD bufferMax, WORD *bufferLength) {
  return Guard<BOOL>(FALSE, [&] {
    ClearErrors();
    if (buffer == nullptr || bufferMax == 0) {
      PostError(ODBC_ERROR_INVALID_BUFF_LEN);
      return FALSE;
    }
    int n = FillList(InstalledDrivers(), buffer, bufferMax);
    if (bufferLength != nullptr)
      *bufferLength = static_cast<WORD>(n);
    return TRUE;
  });
}

// Names go through the lossy conversion, so building the wide list cannot fail.
BOOL SQLGetInstalledDriversW(LPWSTR buffer, WORD bufferMax, WORD *bufferLength) {
  return Guard<BOOL>(FALSE, [&] {
    ClearErrors();
    if (buffer == nullptr || bufferMax == 0) {
      PostError(ODBC_ERROR_INVALID_BUFF_LEN);
      return FALSE;
    }
    std::vector<std::wstring> names;
    for (const std::string &n : InstalledDrivers())
      names.push_back(Utf8ToWideLossy(n));
    int n = FillList(names, buffer, bufferMax);
    if (bufferLength != nullptr)
      *bufferLength = static_cast<WORD>(n);
    return TRUE;
  });
}

BOOL pelmarinst_begin_writes(void) {
  return Guard<BOOL>(FALSE, [&] {
    ClearErrors();
    // Only one batch can be open at a time; a second begin is refused until commit or abort.
    if (!BeginBatch()) {
      PostError(ODBC_ERROR_INVALID_PARAM_SEQUENCE, "a batch of writes is open already");
      return FALSE;
    }
    return TRUE;
  });
}

BOOL pelmarinst_commit_writes(void) {
  return Guard<BOOL>(FALSE, [&] {
    ClearErrors();
    std::string error;
    if (CommitBatch(&error))
      return TRUE;
    // An empty error string from CommitBatch means no batch was open; any text means the write
    // itself failed.
    if (error.empty())
      PostError(ODBC_ERROR_INVALID_PARAM_SEQUENCE, "no batch of writes is open");
    else
      PostError(ODBC_ERROR_WRITING_SYSINFO_FAILED, error);
    return FALSE;
  });
}

BOOL pelmarinst_abort_writes(void) {
  return Guard<BOOL>(FALSE, [&] {
    ClearErrors();
    // Always reports TRUE, whether or not a batch was open.
    AbortBatch();
    return TRUE;
  });
}

BOOL pelmarinst_begin_reads(void) {
  return Guard<BOOL>(FALSE, [&] {
    ClearErrors();
    // Reads follow the same pairing as writes: begin is refused while a span is open, and end
    // always reports TRUE.
    if (!BeginReads()) {
      PostError(ODBC_ERROR_INVALID_PARAM_SEQUENCE, "a span of reads is open already");
      return FALSE;
    }
    return TRUE;
  });
}

BOOL pelmarinst_end_reads(void) {
  return Guard<BOOL>(FALSE, [&] {
    ClearErrors();
    EndReads();
    return TRUE;
  });
}

} // extern "C"
