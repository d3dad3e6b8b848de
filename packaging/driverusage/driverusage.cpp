// driverusage: the maintainer scripts' way into the installer library for the
// driver's registration in the system configuration ($ODBCSYSINI, else /etc).
//
//   driverusage count     prints how many installations use the driver
//                         ("UsageCount"; 0 when it is not registered)
//   driverusage release   counts one installation off, as SQLRemoveDriver
//                         does, and keeps every data source of the driver;
//                         the registration goes when no installation is left
//
// driverinstall counts an installation on every run, an upgrade included;
// the package holds one, so the scripts release what an upgrade added and
// release the package's own on removal. A registration made by someone else
// (by hand, or by another installer) keeps its own count.
//
// Exit status 0 on success (also "release" of a driver that is not
// registered), 1 when the configuration cannot be read or written, 2 for a
// wrong command line. Messages go to standard error as "driverusage: ...".

#include <charconv>
#include <cstdio>
#include <cstring>
#include <string>

#include "pelmarinst.h"

namespace {

constexpr char kTool[] = "driverusage";
constexpr char kDriverName[] = "Halvern Generic ODBC";
constexpr char kDrivers[] = "odbcinst.ini";

enum Exit : int { kOk = 0, kFailed = 1, kUsage = 2 };

struct InstallerError {
  DWORD code = 0; // 0: nothing was posted
  std::string message;
};

// The first error the last installer call posted.
InstallerError LastError() {
  InstallerError error;
  char message[512] = {};
  WORD length = 0;
  RETCODE rc = SQLInstallerError(1, &error.code, message, sizeof message, &length);
  if (rc != SQL_SUCCESS && rc != SQL_SUCCESS_WITH_INFO)
    return {};
  error.message = message[0] != '\0' ? message : "installer error " + std::to_string(error.code);
  return error;
}

// One value (or, with a null key, the section's key names) of the system
// drivers file; false when the file could not be read.
bool ReadDrivers(const char *section, const char *key, std::string &out) {
  char buffer[4096] = {};
  SQLSetConfigMode(ODBC_SYSTEM_DSN);
  SQLGetPrivateProfileString(section, key, "", buffer, sizeof buffer, kDrivers);
  out = buffer;
  return LastError().code == 0;
}

int CannotRead() {
  std::fprintf(stderr, "%s: cannot read the ODBC drivers file: %s\n", kTool,
               LastError().message.c_str());
  return kFailed;
}

// A registration without a count was made by hand or by another tool and
// counts as one installation, as SQLInstallDriverEx and SQLRemoveDriver see it.
int Count() {
  std::string keys;
  std::string listed;
  if (!ReadDrivers(kDriverName, nullptr, keys) ||
      !ReadDrivers("ODBC Drivers", kDriverName, listed)) {
    return CannotRead();
  }
  if (keys.empty() && listed.empty()) {
    std::puts("0");
    return kOk;
  }
  std::string value;
  if (!ReadDrivers(kDriverName, "UsageCount", value))
    return CannotRead();
  DWORD n = 0;
  auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), n);
  if (ec != std::errc() || end != value.data() + value.size() || n == 0)
    n = 1;
  std::printf("%u\n", static_cast<unsigned>(n));
  return kOk;
}

int Release() {
  DWORD left = 0;
  SQLSetConfigMode(ODBC_SYSTEM_DSN);
  if (!SQLRemoveDriver(kDriverName, FALSE, &left)) {
    InstallerError error = LastError();
    if (error.code == ODBC_ERROR_COMPONENT_NOT_FOUND) {
      std::printf("The ODBC driver \"%s\" is not registered.\n", kDriverName);
      return kOk;
    }
    std::fprintf(stderr, "%s: cannot unregister the ODBC driver \"%s\": %s\n", kTool, kDriverName,
                 error.message.c_str());
    return kFailed;
  }
  if (left == 0)
    std::printf("Unregistered the ODBC driver \"%s\"; its data sources are kept.\n", kDriverName);
  else
    std::printf("The ODBC driver \"%s\" stays registered for %u other installation%s.\n",
                kDriverName, static_cast<unsigned>(left), left == 1 ? "" : "s");
  return kOk;
}

} // namespace

int main(int argc, char **argv) {
  if (argc == 2 && std::strcmp(argv[1], "count") == 0)
    return Count();
  if (argc == 2 && std::strcmp(argv[1], "release") == 0)
    return Release();
  std::fprintf(stderr, "usage: %s count|release\n", kTool);
  return kUsage;
}
