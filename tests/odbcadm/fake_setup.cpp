// A stand-in for a driver's setup library: ConfigDSN and ConfigDSNW append
// one line per call to the file named by HVL_FAKE_SETUP_LOG,
//
//   ConfigDSN window=yes request=1 mode=1 driver=Fake Driver attrs=DSN=a|Server=b
//
// (mode is the installer library's configuration mode during the call), and
// succeed. An attribute FAIL=m1,m2 makes the call post each message as an
// installer error and fail. Without a window, an add or configure request
// whose list names a data source (DSN=) stores it with the other attributes,
// as a setup library that works from the attributes alone does; otherwise
// nothing is stored. With a window it stores the same, as after OK, a new
// data source without a name under "dialog"; with CANCEL= in the list the
// dialog is closed and nothing is stored.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "pelmarinst.h"

namespace {

std::string Narrow(const wchar_t *text) {
  std::string out;
  for (; text != nullptr && *text != L'\0'; ++text)
    out += *text < 0x80 ? static_cast<char>(*text) : '?';
  return out;
}

template <typename Char>
BOOL Record(const char *entry, HWND window, WORD request, const std::string &driver,
            const Char *attributes, std::string (*toText)(const Char *)) {
  std::vector<std::string> pairs;
  for (const Char *p = attributes; p != nullptr && *p != 0;) {
    std::string pair = toText(p);
    while (*p != 0)
      ++p;
    ++p;
    pairs.push_back(pair);
  }
  UWORD mode = 99;
  SQLGetConfigMode(&mode);
  std::string line = std::string(entry) + " window=" + (window != nullptr ? "yes" : "no") +
                     " request=" + std::to_string(request) + " mode=" + std::to_string(mode) +
                     " driver=" + driver + " attrs=";
  for (std::size_t i = 0; i < pairs.size(); ++i)
    line += (i > 0 ? "|" : "") + pairs[i];
  if (const char *log = std::getenv("HVL_FAKE_SETUP_LOG")) {
    if (FILE *f = std::fopen(log, "a")) {
      std::fprintf(f, "%s\n", line.c_str());
      std::fclose(f);
    }
  }
  for (const std::string &pair : pairs) {
    if (pair.rfind("FAIL=", 0) != 0)
      continue;
    std::string messages = pair.substr(5);
    for (std::size_t start = 0; start <= messages.size();) {
      std::size_t comma = messages.find(',', start);
      std::string message = messages.substr(start, comma - start);
      if (!message.empty())
        SQLPostInstallerError(ODBC_ERROR_DRIVER_SPECIFIC, message.c_str());
      if (comma == std::string::npos)
        break;
      start = comma + 1;
    }
    return FALSE;
  }
  // CANCEL= is a user who closes the dialog: nothing is stored, and the
  // request succeeds, as a setup library reports a cancelled dialog.
  for (const std::string &pair : pairs)
    if (window != nullptr && pair.rfind("CANCEL=", 0) == 0)
      return TRUE;
  // With a window the user confirms the dialog at once; a new data source
  // without a name in the list gets the name "dialog".
  bool named = !pairs.empty() && pairs[0].rfind("DSN=", 0) == 0;
  if (window != nullptr && request == ODBC_ADD_DSN && !named) {
    pairs.insert(pairs.begin(), "DSN=dialog");
    named = true;
  }
  if ((request == ODBC_ADD_DSN || request == ODBC_CONFIG_DSN) && named) {
    std::string dsn = pairs[0].substr(4);
    SQLWriteDSNToIni(dsn.c_str(), driver.c_str());
    for (std::size_t i = 1; i < pairs.size(); ++i) {
      std::size_t equals = pairs[i].find('=');
      SQLWritePrivateProfileString(dsn.c_str(), pairs[i].substr(0, equals).c_str(),
                                   pairs[i].substr(equals + 1).c_str(), "odbc.ini");
    }
  }
  return TRUE;
}

std::string FromNarrow(const char *p) {
  return p;
}
std::string FromWide(const wchar_t *p) {
  return Narrow(p);
}

} // namespace

extern "C" __attribute__((visibility("default"))) BOOL ConfigDSN(HWND window, WORD request,
                                                                 LPCSTR driver, LPCSTR attributes) {
  return Record<char>("ConfigDSN", window, request, driver != nullptr ? driver : "", attributes,
                      FromNarrow);
}

extern "C" __attribute__((visibility("default"))) BOOL
ConfigDSNW(HWND window, WORD request, LPCWSTR driver, LPCWSTR attributes) {
  return Record<wchar_t>("ConfigDSNW", window, request, Narrow(driver), attributes, FromWide);
}
