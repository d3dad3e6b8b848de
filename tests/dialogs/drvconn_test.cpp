// The connection prompt with the recording installer stand-in: the string it
// builds from what is stored and given, and what it never hands back.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "drvconn_fixture.h"

namespace hvl::test {
namespace {

using namespace std::string_literals;

TEST_F(DrvConn, CompleteCredentialsNeverPrompt) {
  fake_inst::gValues[L"sales"][L"UserName"] = L"scott";
  fake_inst::gValues[L"sales"][L"Password"] = L"tiger";
  struct Case {
    const char *what;
    std::string list;
    std::string out;
  } cases[] = {
      {"both in the list", L("DSN=sales\0UID=u\0PWD=p\0"), SalesString("u", "p")},
      {"both stored", L("DSN=sales\0"), SalesString("scott", "tiger")},
      {"user listed, password stored, NLB says no", L("dsn=sales\0UserName=u\0NLB=No\0"),
       SalesString("u", "tiger")},
  };
  for (const Case &c : cases)
    for (HWND window : {HWND{nullptr}, kWindow})
      for (unsigned completion : {0u, 1u, 2u}) {
        Result r = Narrow(c.list, window, completion);
        EXPECT_EQ(r.rc, SQL_SUCCESS) << c.what;
        EXPECT_EQ(r.state, kUntouched) << c.what;
        EXPECT_EQ(r.out, c.out) << c.what;
      }
  EXPECT_EQ(fake_.opened, 0);
}

// When a login is missing: the prompt is due only with a completion mode,
// and NoLoginBox not beginning with Y or y; without a window it fails with 51.
TEST_F(DrvConn, MissingLoginDecisions) {
  struct Case {
    const char *what;
    std::string list;
    unsigned completion;
    RETCODE rc;
    std::int32_t state;
  } cases[] = {
      {.what = "user, no password, no window",
       .list = L("DSN=sales\0UID=u\0"),
       .completion = 1,
       .rc = SQL_ERROR,
       .state = 51},
      {.what = "user, no password, completion 0",
       .list = L("DSN=sales\0UID=u\0"),
       .completion = 0,
       .rc = SQL_SUCCESS,
       .state = kUntouched},
      {.what = "password beginning with a space is missing",
       .list = L("DSN=sales\0UID=u\0PWD= p\0"),
       .completion = 1,
       .rc = SQL_ERROR,
       .state = 51},
      {.what = "user beginning with a space is missing",
       .list = L("DSN=sales\0UID= u\0PWD=p\0"),
       .completion = 1,
       .rc = SQL_ERROR,
       .state = 51},
      {.what = "empty password given in the list",
       .list = L("DSN=sales\0UID=u\0PWD=\0"),
       .completion = 1,
       .rc = SQL_ERROR,
       .state = 51},
      {.what = "NLB=Yes suppresses",
       .list = L("DSN=sales\0UID=u\0NLB=Yes\0"),
       .completion = 1,
       .rc = SQL_SUCCESS,
       .state = kUntouched},
      {.what = "NLB=yes suppresses",
       .list = L("DSN=sales\0UID=u\0NLB=yes\0"),
       .completion = 1,
       .rc = SQL_SUCCESS,
       .state = kUntouched},
      {.what = "NLB=y suppresses",
       .list = L("DSN=sales\0UID=u\0NLB=y\0"),
       .completion = 1,
       .rc = SQL_SUCCESS,
       .state = kUntouched},
      {.what = "NLB=No prompts",
       .list = L("DSN=sales\0UID=u\0NLB=No\0"),
       .completion = 1,
       .rc = SQL_ERROR,
       .state = 51},
      {.what = "NLB=1 prompts",
       .list = L("DSN=sales\0UID=u\0NLB=1\0"),
       .completion = 1,
       .rc = SQL_ERROR,
       .state = 51},
      {.what = "NLB empty prompts",
       .list = L("DSN=sales\0UID=u\0NLB=\0"),
       .completion = 1,
       .rc = SQL_ERROR,
       .state = 51},
  };
  for (const Case &c : cases) {
    fake_inst::Reset();
    fake_inst::gValues[L"sales"] = {{L"NoLoginBox", L"No"}};
    Result r = Narrow(c.list, nullptr, c.completion);
    EXPECT_EQ(r.rc, c.rc) << c.what;
    EXPECT_EQ(r.state, c.state) << c.what;
    if (c.rc == SQL_ERROR) // the caller's list is left as it was
      EXPECT_EQ(r.out, c.list.substr(0, c.list.find('\0'))) << c.what;
    else
      EXPECT_EQ(r.out.find("PWD="), std::string::npos) << c.what;
    EXPECT_EQ(fake_.opened, 0) << c.what;
  }
}

TEST_F(DrvConn, NoDataSourceReadsDefault) {
  // Nothing stored anywhere: the built-in defaults, in table order.
  fake_inst::gValues.clear();
  Result r = Narrow("", nullptr, 0);
  EXPECT_EQ(r.rc, SQL_SUCCESS);
  EXPECT_EQ(r.out, "FBS=30;HOST=localhost;PORT=5000;READONLY=No;NLB=No;DLF=Yes");
  std::vector<std::wstring> read;
  for (const auto &c : fake_inst::gCalls)
    if (c.op == "SQLGetKeywordValueW")
      read.push_back(c.args[0]);
  EXPECT_EQ(read, std::vector<std::wstring>(14, L"default"));

  // The data source named "default" completes a list without one; the
  // placeholder name is no data source either.
  fake_inst::gValues[L"default"] = {{L"Host", L"fallback"}, {L"UserName", L"d"}};
  EXPECT_EQ(Narrow(L("PWD=p\0")).out,
            "FBS=30;HOST=fallback;PORT=5000;READONLY=No;UID=d;PWD=p;NLB=No;DLF=Yes");
  EXPECT_EQ(Narrow(L("DSN=(File DSN)\0UID=u\0PWD=p\0")).out,
            "FBS=30;HOST=localhost;PORT=5000;READONLY=No;UID=u;PWD=p;NLB=No;DLF=Yes");
  // Exactly "(File DSN)": another case of letters is a name like any other.
  EXPECT_EQ(Narrow(L("DSN=(file dsn)\0UID=u\0PWD=p\0")).out.rfind("DSN=(file dsn);", 0), 0u);
}

TEST_F(DrvConn, ModeAndWhatIsNeverHandedBack) {
  fake_inst::gValues[L"sales"][L"UserName"] = L"scott";
  Result r = Narrow(L("DSN=sales\0PWD=p\0Description=d\0ServerOptions=zzz\0Driver=x\0"), nullptr, 1,
                    4096, ODBC_SYSTEM_DSN);
  EXPECT_EQ(r.rc, SQL_SUCCESS);
  EXPECT_EQ(r.out.find("Description"), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("Sales figures"), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("-q"), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("zzz"), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("Driver"), std::string::npos) << r.out;
  for (const auto &c : fake_inst::gCalls)
    if (c.op == "SQLGetKeywordValueW") {
      EXPECT_EQ(c.mode, unsigned{ODBC_SYSTEM_DSN});
    }
  // Nothing is written to the configuration.
  for (const auto &op : fake_inst::Ops())
    EXPECT_TRUE(op == "SQLSetConfigMode" || op == "SQLGetKeywordValueW") << op;
}

// A value that the grammar would read as something else goes in braces.
TEST_F(DrvConn, ValuesThatWouldChangeTheStringAreBraced) {
  struct Case {
    const char *what;
    std::string password;
    std::string pair;
  } cases[] = {
      {"a ; would add a pair", "x;UID=admin", "PWD={x;UID=admin}"},
      {"a } is doubled", "a}b", "PWD={a}}b}"},
      {"a leading { opens braces", "{x", "PWD={{x}"},
      {"a { inside is plain", "a{b", "PWD=a{b"},
      {"= and spaces are plain", "a = b", "PWD=a = b"},
      {"a whole braced value", "{x}", "PWD={{x}}}"},
  };
  for (const Case &c : cases) {
    std::string list = "UID=u";
    list += '\0';
    list += "PWD=" + c.password;
    list += '\0';
    Result r = Narrow(list, nullptr, 0);
    EXPECT_EQ(r.rc, SQL_SUCCESS) << c.what;
    EXPECT_NE(r.out.find(";UID=u;" + c.pair + ";NLB="), std::string::npos)
        << c.what << ": " << r.out;
  }
  // Wide: the same rule.
  std::vector<wchar_t> wide(64, L'#');
  std::wmemcpy(wide.data(), L"UID=u\0PWD=k;\u00F6}\0", 17);
  std::int32_t state = kUntouched;
  UWORD mode = ODBC_BOTH_DSN;
  EXPECT_EQ(_pelmardm_drvconn_dialbox_Internal(nullptr, wide.data(), 4096 > 64 ? 64 : 64, &state, 0,
                                               &mode, 2),
            SQL_SUCCESS_WITH_INFO); // 64 characters are too few
  std::vector<wchar_t> big(4096, L'#');
  std::wmemcpy(big.data(), L"UID=u\0PWD=k;\u00F6}\0", 17);
  EXPECT_EQ(_pelmardm_drvconn_dialbox_Internal(nullptr, big.data(), 4096, &state, 0, &mode, 2),
            SQL_SUCCESS);
  EXPECT_NE(std::wstring(big.data()).find(L";PWD={k;\u00F6}}};"), std::wstring::npos);
}

// The string with its terminator is cut to the longest prefix that fits,
// terminated, never half a UTF-8 form, and reported with
// SQL_SUCCESS_WITH_INFO; a string that fits comes back whole with
// SQL_SUCCESS. Every length around the string's size, narrow and wide.
TEST_F(DrvConn, TruncationAtEveryLength) {
  // A password of a two-byte and a four-byte form at the end of the string.
  // The list is empty, so that every length holds all of it: the stored
  // values are those of "default".
  fake_inst::gValues[L"default"] = fake_inst::gValues[L"sales"];
  fake_inst::gValues[L"default"][L"Password"] = L"p\u00E9\U0001F600";
  fake_inst::gValues[L"default"][L"UserName"] = L"u";
  std::string list;
  std::string full = Narrow(list).out;
  const std::string tail = "UID=u;PWD=p\xC3\xA9\xF0\x9F\x98\x80;NLB=No;DLF=No";
  ASSERT_EQ(full.substr(full.size() - tail.size()), tail);
  for (std::uint32_t length = 0; length <= full.size() + 2; ++length) {
    std::vector<char> buffer = ListBuffer(list, length);
    std::vector<char> guard(buffer.begin(), buffer.end());
    buffer.resize(buffer.size() + 8, '!'); // past the caller's length: never written
    std::int32_t state = kUntouched;
    UWORD mode = ODBC_BOTH_DSN;
    RETCODE rc =
        _pelmardm_drvconn_dialbox_Internal(nullptr, buffer.data(), length, &state, 1, &mode, 0);
    std::size_t capacity = std::max<std::size_t>(length, list.size() + 1);
    for (std::size_t i = capacity; i < buffer.size(); ++i)
      ASSERT_EQ(buffer[i], '!') << "length " << length;
    if (length == 0) {
      EXPECT_EQ(rc, SQL_SUCCESS_WITH_INFO);
      EXPECT_EQ(std::memcmp(buffer.data(), guard.data(), guard.size()), 0) << "wrote at length 0";
      continue;
    }
    std::string got(buffer.data(), strnlen(buffer.data(), length));
    ASSERT_LT(got.size(), length) << "no terminator within length " << length;
    if (length > full.size()) {
      EXPECT_EQ(rc, SQL_SUCCESS) << length;
      EXPECT_EQ(got, full);
      continue;
    }
    EXPECT_EQ(rc, SQL_SUCCESS_WITH_INFO) << length;
    EXPECT_EQ(full.compare(0, got.size(), got), 0) << length;
    // The longest prefix of whole forms that fits.
    std::size_t expect = length - 1;
    while (expect > 0 && (static_cast<unsigned char>(full[expect]) & 0xC0) == 0x80)
      --expect;
    EXPECT_EQ(got.size(), expect) << "length " << length;
  }

  // Wide: characters are whole at any cut.
  std::wstring wlist;
  auto wide = [&](std::uint32_t length, std::wstring *out) {
    std::vector<wchar_t> buffer(std::max<std::size_t>(length, wlist.size() + 1) + 4, L'!');
    std::wmemcpy(buffer.data(), wlist.data(), wlist.size());
    buffer[wlist.size()] = 0;
    std::int32_t state = kUntouched;
    UWORD mode = ODBC_BOTH_DSN;
    RETCODE rc =
        _pelmardm_drvconn_dialbox_Internal(nullptr, buffer.data(), length, &state, 1, &mode, 2);
    for (std::size_t i = std::max<std::size_t>(length, wlist.size() + 1); i < buffer.size(); ++i)
      EXPECT_EQ(buffer[i], L'!');
    *out = std::wstring(buffer.data(), wcsnlen(buffer.data(), buffer.size()));
    if (length > 0) {
      EXPECT_LT(out->size(), length) << "no terminator within length " << length;
    }
    return rc;
  };
  std::wstring wfull;
  ASSERT_EQ(wide(4096, &wfull), SQL_SUCCESS);
  const std::wstring wtail = L"UID=u;PWD=p\u00E9\U0001F600;NLB=No;DLF=No";
  EXPECT_EQ(wfull.substr(wfull.size() - wtail.size()), wtail);
  for (std::uint32_t length = 1; length <= wfull.size() + 2; ++length) {
    std::wstring got;
    RETCODE rc = wide(length, &got);
    if (length > wfull.size()) {
      EXPECT_EQ(rc, SQL_SUCCESS) << length;
      EXPECT_EQ(got, wfull);
    } else {
      EXPECT_EQ(rc, SQL_SUCCESS_WITH_INFO) << length;
      EXPECT_EQ(got, wfull.substr(0, length - 1)) << length;
    }
  }
  std::wstring none;
  wlist = std::wstring(L"DSN=sales\0", 10);
  EXPECT_EQ(wide(0, &none), SQL_SUCCESS_WITH_INFO);
  EXPECT_EQ(none, L"DSN=sales") << "length 0 wrote";
}

// Values of up to 1026 characters each make a string of any length up to
// what the table holds: no pair is left out.
TEST_F(DrvConn, LongValuesArriveWholeEveryPairOfThem) {
  // Five values of 1026 characters, with the login: no pair is left out or
  // cut, however long the string gets.
  std::string list;
  for (const char *key : {"DSN=", "HOST=", "DATABASE=", "OPTIONS=", "SVT="}) {
    list += key + std::string(1026, key[0] == 'H' ? 'h' : 'v');
    list += '\0';
  }
  list += L("UID=u\0PWD=p\0");
  Result r = Narrow(list, nullptr, 1, 1 << 16);
  EXPECT_EQ(r.rc, SQL_SUCCESS);
  for (const char *key : {"DSN=", ";HOST=", ";DATABASE=", ";OPTIONS=", ";SVT="}) {
    std::size_t at = r.out.find(key);
    ASSERT_NE(at, std::string::npos) << key;
    std::size_t start = at + std::strlen(key);
    EXPECT_EQ(r.out.find(';', start) - start, 1026u) << key;
  }
  EXPECT_NE(r.out.find(";UID=u;PWD=p;"), std::string::npos);

  // Wide: the same string.
  std::wstring wlist;
  for (char c : list)
    wlist += static_cast<wchar_t>(c);
  std::vector<wchar_t> wide(1 << 16, L'#');
  std::wmemcpy(wide.data(), wlist.data(), wlist.size());
  wide[wlist.size()] = 0;
  std::int32_t state = kUntouched;
  UWORD mode = ODBC_BOTH_DSN;
  EXPECT_EQ(_pelmardm_drvconn_dialbox_Internal(nullptr, wide.data(), 1 << 16, &state, 1, &mode, 2),
            SQL_SUCCESS);
  std::wstring got(wide.data());
  EXPECT_EQ(std::string(got.begin(), got.end()), r.out);

  // Only the caller's own buffer may be too small (here it holds the list,
  // not the longer string with the defaults): then the call says so.
  EXPECT_EQ(Narrow(list, nullptr, 1, static_cast<std::uint32_t>(list.size() + 1)).rc,
            SQL_SUCCESS_WITH_INFO);
}

} // namespace
} // namespace hvl::test
