// The connection prompt's tests share this: the stored data source "sales"
// in the recording installer stand-in, the in-memory toolkit on the shipped
// login window, and the call as a host makes it.
#ifndef HVL_TESTS_DIALOGS_DRVCONN_FIXTURE_H
#define HVL_TESTS_DIALOGS_DRVCONN_FIXTURE_H

#include <algorithm>
#include <cstring>
#include <cwchar>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "entry/drvconn.h"
#include "support/fake_inst.h"
#include "support/fake_toolkit.h"
#include "support/guard_page.h"
#include "support/temp_env.h"
#include "toolkit/platform.h"
#include "dialogs/controls.h"
#include "dialogs/login_controls.h"

namespace hvl::test {

inline const HWND kWindow = reinterpret_cast<HWND>(1);
inline constexpr std::int32_t kUntouched = -7;

// What the stored data source "sales" of every key gives, with a login.
inline std::string SalesString(const std::string &uid, const std::string &pwd) {
  return "DSN=sales;SVT=Oracle 9.0.x;FBS=100;HOST=db.example.com;PORT=1521;DATABASE=SALES;"
         "PROTO=TCP/IP;OPTIONS=o;READONLY=No;UID=" +
         uid + ";PWD=" + pwd + ";NLB=No;DLF=No";
}

// A literal with embedded terminators, all of it.
template <std::size_t N> inline std::string L(const char (&s)[N]) {
  return std::string(s, N - 1);
}

struct Result {
  RETCODE rc;
  std::string out; // the buffer up to its first NUL, or all of it
  std::int32_t state;
};

// A list "a\0b\0" as the caller hands it: the list, its final empty string,
// in a buffer of `size` bytes (at least the list's own size).
inline std::vector<char> ListBuffer(const std::string &pairs, std::size_t size) {
  std::vector<char> buffer(std::max(size, pairs.size() + 1), '#');
  std::memcpy(buffer.data(), pairs.data(), pairs.size());
  buffer[pairs.size()] = 0;
  return buffer;
}

// pairs: "KEY=value\0KEY=value\0" (each terminated); the final empty string
// is added.
inline Result Narrow(const std::string &pairs, HWND window = nullptr, unsigned completion = 1,
                     std::uint32_t length = 4096, UWORD mode = ODBC_BOTH_DSN) {
  std::vector<char> buffer = ListBuffer(pairs, length);
  Result r{0, {}, kUntouched};
  r.rc = _pelmardm_drvconn_dialbox_Internal(window, buffer.data(), length, &r.state, completion,
                                            &mode, 0);
  r.out.assign(buffer.data(), strnlen(buffer.data(), buffer.size()));
  return r;
}

class DrvConn : public ::testing::Test {
protected:
  void SetUp() override {
    fake_inst::Reset();
    SetBundleDirectory(HVL_BUNDLE_DIR);
    fake_inst::gValues[L"sales"] = {{L"Description", L"Sales figures"},
                                    {L"ServerType", L"Oracle 9.0.x"},
                                    {L"FetchBufferSize", L"100"},
                                    {L"Host", L"db.example.com"},
                                    {L"Port", L"1521"},
                                    {L"Database", L"SALES"},
                                    {L"Protocol", L"TCP/IP"},
                                    {L"Options", L"o"},
                                    {L"ReadOnly", L"No"},
                                    {L"NoLoginBox", L"No"},
                                    {L"DeferLongFetch", L"No"},
                                    {L"ServerOptions", L"-q"}};
  }
  void TearDown() override { SetBundleDirectory(""); }

  TempEnv env_;
  FakeToolkit fake_;
};

} // namespace hvl::test

#endif
