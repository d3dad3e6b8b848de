// A stand-in setup library: records how it was called. Built once with only
// the narrow entry points and once with only the wide ones. Its installer
// calls resolve to whatever installer library the host has loaded.
#include <cstring>
#include <cwchar>
#include <string>

#include "fake_setup.h"
#include "pelmarinst.h"

namespace {

// The one record that every entry point overwrites and FakeLast hands out; its call count is never
// reset here, so it keeps growing across all calls in a process.
FakeRecord gLast;

// Encodes each wchar_t as one, two or three UTF-8 bytes by its value; for example, U+00E9 is below
// 0x800, so it becomes 0xC0|0x03 = 0xC3 and then 0x80|0x29 = 0xA9.
[[maybe_unused]] std::string Utf8(const wchar_t *s) {
  std::string out;
  for (; *s != 0; ++s) {
    auto c = static_cast<unsigned>(*s);
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else if (c < 0x800) {
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      out += static_cast<char>(0xE0 | (c >> 12));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return out;
}

// Walks a list of NUL-terminated strings that ends with an empty string and joins them with '|':
// "a\0b\0\0" gives "a|b", an empty list gives "", and a null list gives "<null>".
template <typename Char, typename Conv> std::string Joined(const Char *list, Conv conv) {
  std::string out;
  if (list == nullptr)
    return "<null>";
  for (const Char *p = list; *p != 0;) {
    std::basic_string<Char> s(p);
    out += (out.empty() ? "" : "|") + conv(s.c_str());
    // Steps past the string and its terminating NUL to the start of the next one.
    p += s.size() + 1;
  }
  return out;
}

// "FAIL" anywhere in the joined text posts a driver-specific error through the host's installer
// library and returns FALSE; "QUIET" returns FALSE without posting an error; anything else returns
// TRUE.
BOOL Outcome(const std::string &attributes) {
  if (attributes.find("FAIL") != std::string::npos) {
    SQLPostInstallerError(ODBC_ERROR_DRIVER_SPECIFIC, "fake failure");
    return FALSE;
  }
  return attributes.find("QUIET") == std::string::npos;
}

void Note(HWND parent, WORD request, std::string driver, std::string attributes, bool wide) {
  gLast.calls++;
  gLast.parent = parent;
  gLast.request = request;
  gLast.driver = std::move(driver);
  gLast.attributes = std::move(attributes);
  gLast.wide = wide;
  // Stores the configuration mode that is in force during the call, so a test can check what mode
  // the host set around it.
  SQLGetConfigMode(&gLast.mode);
}

// The identity conversion, so that Joined serves the narrow lists just as Utf8 serves the wide
// ones.
[[maybe_unused]] std::string Same(const char *s) {
  return s;
}

} // namespace

extern "C" {

// Returned as a plain pointer so that a host can find it with dlsym and cast it to FakeRecord.
__attribute__((visibility("default"))) const void *FakeLast() {
  return &gLast;
}

#ifdef FAKE_NARROW
__attribute__((visibility("default"))) BOOL ConfigDSN(HWND parent, WORD request, LPCSTR driver,
                                                      LPCSTR attributes) {
  Note(parent, request, driver, Joined(attributes, Same), false);
  return Outcome(gLast.attributes);
}
__attribute__((visibility("default"))) BOOL ConfigDriver(HWND parent, WORD request, LPCSTR driver,
                                                         LPCSTR args, LPSTR msg, WORD msgMax,
                                                         WORD *msgOut) {
  Note(parent, request, driver, Joined(args, Same), false);
  const char text[] = "narrow says h\xC3\xA9llo";
  if (msg != nullptr && msgMax > 0) {
    // At most msgMax-1 bytes are copied and the next line terminates the buffer, so msgMax 5
    // yields "narr"; *msgOut still reports the full byte length of the message.
    std::strncpy(msg, text, msgMax - 1u);
    msg[msgMax - 1] = 0;
  }
  if (msgOut != nullptr)
    *msgOut = static_cast<WORD>(std::strlen(text));
  return Outcome(gLast.attributes);
}
#endif

#ifdef FAKE_WIDE
__attribute__((visibility("default"))) BOOL ConfigDSNW(HWND parent, WORD request, LPCWSTR driver,
                                                       LPCWSTR attributes) {
  // Converts the driver and each attribute to UTF-8, so a wide call is recorded in the same form
  // as a narrow one.
  Note(parent, request, Utf8(driver), Joined(attributes, Utf8), true);
  return Outcome(gLast.attributes);
}
__attribute__((visibility("default"))) BOOL ConfigDriverW(HWND parent, WORD request, LPCWSTR driver,
                                                          LPCWSTR args, LPWSTR msg, WORD msgMax,
                                                          WORD *msgOut) {
  Note(parent, request, Utf8(driver), Joined(args, Utf8), true);
  const wchar_t text[] = L"wide says h\u00e9llo";
  if (msg != nullptr && msgMax > 0) {
    std::wcsncpy(msg, text, msgMax - 1u);
    msg[msgMax - 1] = 0;
  }
  if (msgOut != nullptr)
    *msgOut = static_cast<WORD>(std::wcslen(text));
  return Outcome(gLast.attributes);
}
#endif

} // extern "C"
