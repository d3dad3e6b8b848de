#include "common.h"

#include <pwd.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace pinst {

namespace {

std::atomic<std::uint16_t> gMode{ODBC_BOTH_DSN};

struct Posted {
  DWORD code;
  std::string message;
};
constexpr std::size_t kMaxErrors = 8;
PINST_THREAD_LOCAL std::vector<Posted> tErrors;

std::string Env(const char *name) {
  const char *v = std::getenv(name);
  return v != nullptr ? std::string(v) : std::string();
}

// The home folder of the user's entry in the password database (of the
// effective user, as a program run with another user's rights reads that
// user's files), or empty when there is none. Looked up once per thread and
// effective user: the lookup may read the password file, and every call of
// the library names its files.
std::string PasswordHome() {
  struct Cached {
    bool known = false;
    uid_t uid = 0;
    std::string home;
  };
  PINST_THREAD_LOCAL Cached cached;
  const uid_t uid = ::geteuid();
  if (cached.known && cached.uid == uid)
    return cached.home;
  std::string home;
  std::vector<char> buffer(1024);
  for (;;) {
    struct passwd entry {};
    struct passwd *found = nullptr;
    int rc = ::getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found);
    if (rc == ERANGE && buffer.size() < (std::size_t{1} << 20)) {
      buffer.resize(buffer.size() * 2);
      continue;
    }
    if (rc == 0 && found != nullptr && found->pw_dir != nullptr)
      home = found->pw_dir;
    break;
  }
  cached = {true, uid, home};
  return home;
}

// The folder of the user's files; empty when the user has none: no HOME and
// no entry in the password database (a container's or a service's arbitrary
// uid). The user's files then have no place; the current folder is not one.
// unixODBC finds the user's data sources in the password entry's home, which
// HOME need not name (containers, sudo), and the user's drivers in HOME; each
// file is kept where it reads it, so that both name the same data sources.
// Without a password entry, HOME is the home of both.
std::string Home(Config config) {
  if (config == Config::kDataSources) {
    std::string entry = PasswordHome();
    return entry.empty() ? Env("HOME") : entry;
  }
  std::string home = Env("HOME");
  return home.empty() ? PasswordHome() : home;
}

std::string SystemDir() {
  std::string dir = Env("ODBCSYSINI");
  if (dir.empty())
    dir = "/etc";
  while (dir.size() > 1 && dir.back() == '/')
    dir.pop_back();
  return dir;
}

File UserFile(Config config) {
  std::string ini = config == Config::kDataSources ? Env("ODBCINI") : std::string();
  if (!ini.empty())
    return {ini, NewFile::kPrivate};
  std::string home = Home(config);
  if (home.empty())
    return {{}, config == Config::kDataSources ? NewFile::kPrivate : NewFile::kShared};
  if (config == Config::kDataSources)
    return {home + "/.odbc.ini", NewFile::kPrivate};
  return {home + "/.odbcinst.ini", NewFile::kShared};
}

// The drivers file takes its name from ODBCINSTINI, in the system folder, as
// unixODBC names it.
File SystemFile(Config config) {
  if (config == Config::kDataSources)
    return {SystemDir() + "/odbc.ini", NewFile::kShared};
  std::string name = Env("ODBCINSTINI");
  return {SystemDir() + "/" + (name.empty() ? std::string("odbcinst.ini") : name),
          NewFile::kShared};
}

// How a message names a character that a name or a value may not hold.
std::string CharName(unsigned char c) {
  switch (c) {
  case 0x00: return "a NUL character (U+0000)";
  case '\t': return "a tab (U+0009)";
  case '\n': return "a line break (U+000A, line feed)";
  case 0x0B: return "a vertical tab (U+000B)";
  case 0x0C: return "a form feed (U+000C)";
  case '\r': return "a line break (U+000D, carriage return)";
  case ' ': return "a space";
  case 0x7F: return "the control character DEL (U+007F)";
  default: break;
  }
  char buf[48];
  std::snprintf(buf, sizeof buf, "the control character U+%04X", c);
  return buf;
}

// What other programs strip from both ends of a name or a value (C isspace);
// this library's reader strips spaces and tabs.
bool IsEdgeSpace(char c) {
  return c == ' ' || c == '\t' || c == '\v' || c == '\f';
}

// Why s is not valid UTF-8, naming the first byte that is not, or empty.
std::string Utf8Fault(std::string_view s) {
  for (std::size_t i = 0; i < s.size();) {
    char32_t c;
    std::size_t n = DecodeUtf8(s, i, &c);
    if (n == 0) {
      char buf[96];
      std::snprintf(buf, sizeof buf, "is not valid UTF-8 (byte 0x%02X at offset %zu)",
                    static_cast<unsigned char>(s[i]), i);
      return buf;
    }
    i += n;
  }
  return {};
}

// The faults that a section name and a key share. Other programs strip every
// white space character (C isspace: a vertical tab and a form feed too) from
// the start of a line and both ends of a name, so that "\v[Sales]=x" is a
// header for them; and no control character belongs in a name anyway.
std::string NameFault(std::string_view s) {
  if (s.empty())
    return "is empty";
  for (char ch : s) {
    auto c = static_cast<unsigned char>(ch);
    if (c < 0x20 || c == 0x7F)
      return "holds " + CharName(c);
  }
  if (s.front() == ' ')
    return "begins with a space";
  if (s.back() == ' ')
    return "ends with a space";
  return Utf8Fault(s);
}

bool Refuse(DWORD code, const char *what, const std::string &why) {
  PostError(code, std::string(what) + " " + why);
  return false;
}

std::string TooLong(std::size_t length, std::size_t max) {
  return "is too long for other ODBC programs to read (" + std::to_string(length) +
         " bytes; they read lines of up to " + std::to_string(kMaxLine) + " bytes, which leaves " +
         std::to_string(max) + " for it)";
}

} // namespace

// ODBCSEARCH, when it names a mode, overrides the one set, as unixODBC has it.
std::uint16_t Mode() {
  const char *search = std::getenv("ODBCSEARCH");
  if (search != nullptr) {
    std::string_view s(search);
    if (s == "ODBC_SYSTEM_DSN")
      return ODBC_SYSTEM_DSN;
    if (s == "ODBC_USER_DSN")
      return ODBC_USER_DSN;
    if (s == "ODBC_BOTH_DSN")
      return ODBC_BOTH_DSN;
  }
  return gMode.load();
}
void SetMode(std::uint16_t mode) {
  gMode.store(mode);
}

void ClearErrors() {
  tErrors.clear();
}

void PostError(DWORD code, std::string message) {
  if (tErrors.size() < kMaxErrors)
    tErrors.push_back({code, std::move(message)});
}

std::size_t ErrorCount() {
  return tErrors.size();
}

bool ErrorAt(std::size_t index, DWORD *code, std::string *message) {
  if (index < 1 || index > tErrors.size())
    return false;
  const Posted &e = tErrors[index - 1];
  *code = e.code;
  *message = e.message.empty() ? std::string(StandardText(e.code)) : e.message;
  return true;
}

const char *StandardText(DWORD code) {
  switch (code) {
  case ODBC_ERROR_GENERAL_ERR: return "General installer error";
  case ODBC_ERROR_INVALID_BUFF_LEN: return "Invalid buffer length";
  case ODBC_ERROR_INVALID_HWND: return "Invalid window handle";
  case ODBC_ERROR_INVALID_STR: return "Invalid string";
  case ODBC_ERROR_INVALID_REQUEST_TYPE: return "Invalid type of request";
  case ODBC_ERROR_COMPONENT_NOT_FOUND: return "Unable to find component name";
  case ODBC_ERROR_INVALID_NAME: return "Invalid driver or translator name";
  case ODBC_ERROR_INVALID_KEYWORD_VALUE: return "Invalid keyword-value pairs";
  case ODBC_ERROR_INVALID_DSN: return "Invalid DSN";
  case ODBC_ERROR_INVALID_INF: return "Invalid INF";
  case ODBC_ERROR_REQUEST_FAILED: return "General error request failed";
  case ODBC_ERROR_INVALID_PATH: return "Invalid install path";
  case ODBC_ERROR_LOAD_LIB_FAILED: return "Could not load the driver or translator setup library";
  case ODBC_ERROR_INVALID_PARAM_SEQUENCE: return "Invalid parameter sequence";
  case ODBC_ERROR_INVALID_LOG_FILE: return "Invalid log file";
  case ODBC_ERROR_USER_CANCELED: return "User canceled operation";
  case ODBC_ERROR_USAGE_UPDATE_FAILED:
    return "Could not increment or decrement the component usage count";
  case ODBC_ERROR_CREATE_DSN_FAILED: return "Could not create the requested DSN";
  case ODBC_ERROR_WRITING_SYSINFO_FAILED: return "Error writing sysinfo";
  case ODBC_ERROR_REMOVE_DSN_FAILED: return "Removing DSN failed";
  case ODBC_ERROR_OUT_OF_MEM: return "Out of memory";
  case ODBC_ERROR_OUTPUT_STRING_TRUNCATED: return "String right truncated";
  case ODBC_ERROR_DRIVER_SPECIFIC: return "Driver-specific error";
  default: return "Unknown installer error";
  }
}

std::vector<File> FilesOf(Config config, std::uint16_t mode) {
  switch (mode) {
  case ODBC_USER_DSN: return {UserFile(config)};
  case ODBC_SYSTEM_DSN: return {SystemFile(config)};
  default: return {UserFile(config), SystemFile(config)};
  }
}

std::vector<File> AllFilesOf(Config config) {
  return FilesOf(config, ODBC_BOTH_DSN);
}

bool ValidUtf8(std::string_view s) {
  for (std::size_t i = 0; i < s.size();) {
    if (static_cast<unsigned char>(s[i]) < 0x80) {
      ++i;
      continue;
    }
    char32_t c;
    std::size_t n = DecodeUtf8(s, i, &c);
    if (n == 0)
      return false;
    i += n;
  }
  return true;
}

bool Utf8ToWide(std::string_view in, std::wstring *out) {
  out->clear();
  out->reserve(in.size());
  for (std::size_t i = 0; i < in.size();) {
    char32_t c;
    std::size_t n = DecodeUtf8(in, i, &c);
    if (n == 0)
      return false;
    out->push_back(static_cast<wchar_t>(c));
    i += n;
  }
  return true;
}

std::wstring Utf8ToWideLossy(std::string_view in) {
  std::wstring out;
  out.reserve(in.size());
  for (std::size_t i = 0; i < in.size();) {
    char32_t c;
    std::size_t n = DecodeUtf8(in, i, &c);
    if (n == 0) {
      out.push_back(static_cast<wchar_t>(0xFFFD));
      ++i;
    } else {
      out.push_back(static_cast<wchar_t>(c));
      i += n;
    }
  }
  return out;
}

bool WideToUtf8(const wchar_t *in, std::size_t len, std::string *out) {
  out->clear();
  out->reserve(len);
  for (std::size_t i = 0; i < len; ++i) {
    auto c = static_cast<std::uint32_t>(in[i]);
    if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF))
      return false;
    EncodeUtf8(c, out);
  }
  return true;
}

bool CheckSection(std::string_view s, DWORD code) {
  std::string why = NameFault(s);
  if (why.empty()) {
    if (std::size_t at = s.find_first_of("[]"); at != std::string_view::npos)
      why = std::string("holds '") + s[at] + "'";
    else if (s.size() + 2 > kMaxLine)
      why = TooLong(s.size(), kMaxLine - 2);
  }
  return why.empty() || Refuse(code, "section name", why);
}

bool CheckKey(std::string_view s) {
  std::string why = NameFault(s);
  if (why.empty()) {
    if (s.find('=') != std::string_view::npos)
      why = "holds '='";
    else if (s.front() == ';' || s.front() == '#' || s.front() == '[')
      why = std::string("begins with '") + s.front() + "'";
    else if (s.size() + 1 > kMaxLine)
      why = TooLong(s.size(), kMaxLine - 1);
  }
  return why.empty() || Refuse(ODBC_ERROR_INVALID_KEYWORD_VALUE, "key", why);
}

bool CheckValue(std::string_view s) {
  std::string why;
  if (std::size_t at = s.find_first_of(std::string_view("\r\n\0", 3)); at != std::string_view::npos)
    why = "holds " + CharName(static_cast<unsigned char>(s[at]));
  else if (!s.empty() && IsEdgeSpace(s.front()))
    why = "begins with " + CharName(static_cast<unsigned char>(s.front())) +
          ", which the file cannot keep";
  else if (!s.empty() && IsEdgeSpace(s.back()))
    why = "ends with " + CharName(static_cast<unsigned char>(s.back())) +
          ", which the file cannot keep";
  else
    why = Utf8Fault(s);
  return why.empty() || Refuse(ODBC_ERROR_INVALID_KEYWORD_VALUE, "value", why);
}

bool IsReservedName(std::string_view name) {
  return SameName(name, "ODBC") || SameName(name, "ODBC Data Sources") ||
         SameName(name, "ODBC Drivers");
}

bool CheckNotReserved(std::string_view name, const char *what) {
  if (!IsReservedName(name))
    return true;
  PostError(ODBC_ERROR_INVALID_NAME, "\"" + std::string(name) +
                                         "\" is a section that the files keep for themselves, "
                                         "not a " +
                                         what + " name");
  return false;
}

const char *DsnFault(std::string_view dsn) {
  if (dsn.empty())
    return "is empty";
  if (IsReservedName(dsn))
    return "is reserved";
  if (!ValidUtf8(dsn))
    return "is not valid UTF-8";
  for (char c : dsn)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f)
      return "holds a control character";
  if (dsn.find_first_of("[]{}(),;?*=!@\\") != std::string_view::npos)
    return "holds one of []{}(),;?*=!@\\";
  if (dsn.front() == '#')
    return "begins with '#'";
  if (dsn.front() == ' ' || dsn.back() == ' ')
    return "begins or ends with a space";
  std::size_t chars = 0;
  for (char c : dsn)
    chars += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  if (chars > 32)
    return "is longer than 32 characters";
  return nullptr;
}

bool IsValidDsn(std::string_view dsn) {
  return DsnFault(dsn) == nullptr;
}

bool NarrowOrPost(const wchar_t *in, std::size_t len, std::string *out) {
  if (WideToUtf8(in, len, out))
    return true;
  for (std::size_t i = 0; i < len; ++i) {
    auto c = static_cast<std::uint32_t>(in[i]);
    char buf[128];
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < len &&
        static_cast<std::uint32_t>(in[i + 1]) >= 0xDC00 &&
        static_cast<std::uint32_t>(in[i + 1]) <= 0xDFFF) {
      // UTF-16 text passed as it is: a wide character here is a whole code point.
      std::snprintf(buf, sizeof buf,
                    "the text holds a UTF-16 surrogate pair (U+%04X U+%04X at %zu), not one "
                    "character per wide character",
                    c, static_cast<std::uint32_t>(in[i + 1]), i);
    } else if (c >= 0xD800 && c <= 0xDFFF) {
      std::snprintf(buf, sizeof buf, "the text holds a lone surrogate (U+%04X at %zu)", c, i);
    } else if (c > 0x10FFFF) {
      std::snprintf(buf, sizeof buf, "the text holds 0x%X at %zu, a value outside Unicode", c, i);
    } else {
      continue;
    }
    PostError(ODBC_ERROR_INVALID_STR, buf);
    return false;
  }
  PostError(ODBC_ERROR_INVALID_STR);
  return false;
}

bool WidenOrPost(std::string_view in, std::wstring *out) {
  if (Utf8ToWide(in, out))
    return true;
  PostError(ODBC_ERROR_INVALID_STR, "the text " + Utf8Fault(in));
  return false;
}

std::size_t CutUtf8(std::string_view s, std::size_t max) {
  if (s.size() <= max)
    return s.size();
  std::size_t n = max;
  while (n > 0 && (static_cast<unsigned char>(s[n]) & 0xC0) == 0x80)
    --n;
  return n;
}

} // namespace pinst
