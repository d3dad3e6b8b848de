// A recording stand-in for the installer library, for unit tests of the setup
// library's core. Each call is logged with the configuration mode in force;
// reads answer from a scripted store.
#ifndef HVL_TESTS_SUPPORT_FAKE_INST_H
#define HVL_TESTS_SUPPORT_FAKE_INST_H

#include <map>
#include <string>
#include <vector>

namespace fake_inst {

struct Call {
  std::string op;                 // function name, e.g. "SQLGetKeywordValueW"
  unsigned mode;                  // configuration mode when it was called
  std::vector<std::wstring> args; // text arguments, wide (narrow ones widened from UTF-8)
  int length = 0;                 // the numeric size/length argument, where there is one
  std::string rest;               // the other arguments, where a test needs them
};

// Scripted data: gValues[dsn][key]. The data source and key names match exactly.
extern std::map<std::wstring, std::map<std::wstring, std::wstring>> gValues;
// Stored bytes that are not UTF-8: gRawValues[dsn][key]. The wide read gives
// U+FFFD for each stray byte, as libpelmarinst's does; the narrow read gives
// the bytes. The narrow read of a key in `gValues` gives its UTF-8 form.
extern std::map<std::wstring, std::map<std::wstring, std::string>> gRawValues;
// When set, SQLGetKeywordValueW reports success but leaves the buffer as it is.
extern bool gSucceedWithoutValue;
extern std::vector<Call> gCalls;
extern unsigned gMode;
// Result of SQLRemoveDSNFromIni(W), and of SQLWriteDSNToIni(W).
extern int gRemoveResult;
extern int gWriteDsnResult;
// SQLSetKeywordValue(W) refuses this key (FALSE) when it is not empty.
extern std::wstring gRefusedKey;
// Errors posted through SQLPostInstallerError: code and message ("" for none).
extern std::vector<std::pair<unsigned, std::string>> gPosted;

// ---- Driver registration and the error queue ----
// Scripted profile strings: gProfile[section][key]. SQLGetPrivateProfileString(W)
// answers a listed key with its value (a non-zero count) and any other with
// the default.
extern std::map<std::wstring, std::map<std::wstring, std::wstring>> gProfile;
// Results of SQLInstallDriverEx(W) and SQLRemoveDriver(W).
extern int gInstallResult;
extern int gRemoveDriverResult;
// The n-th SQLWritePrivateProfileString(W) call (from 1) fails; 0: none does.
extern int gFailWrite;
// The installer's error queue as its caller reads it afterwards: every
// operation but posting empties it first, as libpelmarinst's do; posts and
// the fake's own failures (each scripted failure posts kOwnError) add to it.
extern std::vector<std::pair<unsigned, std::string>> gQueue;
inline constexpr unsigned kOwnError = 19; // ODBC_ERROR_WRITING_SYSINFO_FAILED
extern const char *const kOwnMessage;

void Reset();
// Names of the recorded calls, in order.
std::vector<std::string> Ops();

} // namespace fake_inst

#endif
