// The connection prompt with the recording installer stand-in and, where a
// login is asked for, the real login dialog on the in-memory toolkit.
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
namespace {

using namespace std::string_literals;

const HWND kWindow = reinterpret_cast<HWND>(1);
constexpr std::int32_t kUntouched = -7;

// What the stored data source "sales" of every key gives, with a login.
std::string SalesString(const std::string &uid, const std::string &pwd) {
  return "DSN=sales;SVT=Oracle 9.0.x;FBS=100;HOST=db.example.com;PORT=1521;DATABASE=SALES;"
         "PROTO=TCP/IP;OPTIONS=o;READONLY=No;UID=" +
         uid + ";PWD=" + pwd + ";NLB=No;DLF=No";
}

// A literal with embedded terminators, all of it.
template <std::size_t N> std::string L(const char (&s)[N]) {
  return std::string(s, N - 1);
}

struct Result {
  RETCODE rc;
  std::string out; // the buffer up to its first NUL, or all of it
  std::int32_t state;
};

// A list "a\0b\0" as the caller hands it: the list, its final empty string,
// in a buffer of `size` bytes (at least the list's own size).
std::vector<char> ListBuffer(const std::string &pairs, std::size_t size) {
  std::vector<char> buffer(std::max(size, pairs.size() + 1), '#');
  std::memcpy(buffer.data(), pairs.data(), pairs.size());
  buffer[pairs.size()] = 0;
  return buffer;
}

// pairs: "KEY=value\0KEY=value\0" (each terminated); the final empty string
// is added.
Result Narrow(const std::string &pairs, HWND window = nullptr, unsigned completion = 1,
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

// The login dialog, opened by the prompt on the in-memory toolkit.
TEST_F(DrvConn, LoginDialogCompletesTheString) {
  fake_.Script({[](FakeToolkit &t) {
    EXPECT_EQ(U8(t.Get(140)->text), "sales");
    EXPECT_EQ(U8(t.Get(141)->text), "u");
    EXPECT_EQ(U8(t.Get(142)->text), "");
    t.Type(t.Get(142), u"typed;secret");
    t.Click(t.Get(kLoginOk));
  }});
  Result r = Narrow(L("DSN=sales\0UID=u\0"), kWindow);
  EXPECT_EQ(r.rc, SQL_SUCCESS);
  EXPECT_EQ(fake_.opened, 1);
  EXPECT_NE(r.out.find(";UID=u;PWD={typed;secret};NLB=No;DLF=No"), std::string::npos) << r.out;
  EXPECT_EQ(r.out.rfind("DSN=sales;SVT=Oracle 9.0.x;", 0), 0u) << r.out;
}

// A password beyond U+FFFF arrives whole, as its UTF-8, never as the two
// halves of its UTF-16 form; the stored host beyond U+FFFF likewise, though
// the dialog only showed it. A lone surrogate is no character: the dialog
// says so, stays open and hands nothing on until the field is corrected.
TEST_F(DrvConn, CharactersBeyondU16ArriveWhole) {
  fake_inst::gValues[L"sales"][L"Host"] = L"db\U0001F600.example";
  fake_.Script({[](FakeToolkit &t) {
                  EXPECT_EQ(t.Get(155)->text, u"db\U0001F600.example");
                  t.Type(t.Get(142), {u'p', u'\xD83D'});
                  t.Click(t.Get(kLoginOk));
                },
                [](FakeToolkit &t) {
                  ASSERT_EQ(t.alerts.size(), 1u) << "OK took a lone surrogate";
                  EXPECT_NE(t.alerts[0].message.find("\"Password\""), std::string::npos)
                      << t.alerts[0].message;
                  EXPECT_NE(t.alerts[0].message.find("character 2"), std::string::npos)
                      << t.alerts[0].message;
                  ASSERT_NE(t.Current(), nullptr) << "the dialog closed";
                  t.Type(t.Get(142), u"p\U0001F600\U0001D54F");
                  t.Click(t.Get(kLoginOk));
                }});
  Result r = Narrow(L("DSN=sales\0UID=u\0"), kWindow);
  EXPECT_EQ(r.rc, SQL_SUCCESS);
  EXPECT_NE(r.out.find(";HOST=db\xF0\x9F\x98\x80.example;"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find(";UID=u;PWD=p\xF0\x9F\x98\x80\xF0\x9D\x95\x8F;"), std::string::npos)
      << r.out;
}

TEST_F(DrvConn, LoginWithoutDataSource) {
  struct Case {
    const char16_t *typedName;
    const char *begins;
  } cases[] = {
      {nullptr, "SVT=DB2;FBS=30;"},            // left as shown: no DSN pair
      {u"", "SVT=DB2;FBS=30;"},                // emptied: none either
      {u"typed", "DSN=typed;SVT=DB2;FBS=30;"}, // a name the user gave
  };
  for (const Case &c : cases) {
    FakeToolkit local;
    local.Script({[&c](FakeToolkit &t) {
      EXPECT_EQ(U8(t.Get(140)->text), "(File DSN)");
      if (c.typedName != nullptr)
        t.Type(t.Get(140), c.typedName);
      t.Type(t.Get(141), u"me");
      t.Type(t.Get(142), u"pw");
      t.Click(t.Get(kLoginOk));
    }});
    Result r = Narrow(L("HOST=h\0"), kWindow);
    EXPECT_EQ(r.rc, SQL_SUCCESS);
    EXPECT_EQ(r.out.rfind(c.begins, 0), 0u) << r.out;
    EXPECT_NE(r.out.find(";UID=me;PWD=pw;"), std::string::npos) << r.out;
  }
}

TEST_F(DrvConn, CancelOrNoDialogLeavesTheBuffer) {
  struct Case {
    const char *what;
    bool defined; // the toolkit knows the window definition
  } cases[] = {{"cancel", true}, {"the window cannot open", false}};
  for (const Case &c : cases) {
    FakeToolkit local;
    if (!c.defined)
      local.Missing("hvllogin");
    else
      local.Script({[](FakeToolkit &t) {
        t.Type(t.Get(142), u"typed");
        t.Click(t.Get(kLoginCancel));
      }});
    std::string list("DSN=sales\0UID=u\0", 16);
    std::vector<char> buffer = ListBuffer(list, 256);
    std::vector<char> before = buffer;
    std::int32_t state = kUntouched;
    UWORD mode = ODBC_BOTH_DSN;
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(_pelmardm_drvconn_dialbox_Internal(kWindow, buffer.data(), 256, &state, 1, &mode, 0),
              SQL_NO_DATA)
        << c.what;
    std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(!err.empty(), !c.defined) << c.what << ": " << err;
    EXPECT_EQ(buffer, before) << c.what;
    EXPECT_EQ(state, kUntouched) << c.what;
  }
}

// What reaches the connection string is what the caller gave or what is
// stored, exactly, or the call says otherwise. Before: stored "Yes" came back
// as "Ye", a host of 81 characters as 80 and one of 200 as 81; "PWD=p\xFFq" gave PWD=pq with
// SQL_SUCCESS; "U\u0130D=hacker" (dotted capital I) replaced the stored user
// name; a value cut to 1026 characters gave SQL_SUCCESS.
TEST_F(DrvConn, ValuesArriveExactlyOrTheCallSaysSo) {
  const std::string host81(81, 'h');
  const std::string long1027(1027, 'p');
  fake_inst::gValues[L"sales"][L"UserName"] = L"scott";
  fake_inst::gValues[L"sales"][L"Password"] = L"tiger";
  fake_inst::gValues[L"sales"][L"Host"] = std::wstring(host81.begin(), host81.end());
  fake_inst::gValues[L"sales"][L"ReadOnly"] = L"Yes";
  fake_inst::gValues[L"sales"][L"DeferLongFetch"] = L"Yes";
  fake_inst::gRawValues[L"bad"][L"Password"] = "p\xFFq";
  fake_inst::gValues[L"bad"][L"UserName"] = L"scott";
  // Over the field's bound of 81, and over what any value can be.
  const std::string host200(200, 'h');
  fake_inst::gValues[L"long"] = {{L"UserName", L"scott"},
                                 {L"Password", L"tiger"},
                                 {L"Host", std::wstring(host200.begin(), host200.end())}};
  fake_inst::gValues[L"huge"] = {{L"UserName", L"scott"}, {L"Host", std::wstring(1027, L'h')}};
  const std::string kStored = "DSN=sales;SVT=Oracle 9.0.x;FBS=100;HOST=" + host81 +
                              ";PORT=1521;DATABASE=SALES;PROTO=TCP/IP;OPTIONS=o;READONLY=Yes;"
                              "UID=scott;PWD=tiger;NLB=No;DLF=Yes";
  struct Case {
    const char *what;
    std::string list;
    RETCODE rc;
    std::string out;     // for a success
    std::string message; // for a refusal: the installer error's message
  } cases[] = {
      {.what = "stored values of maxLen characters",
       .list = L("DSN=sales\0"),
       .rc = SQL_SUCCESS,
       .out = kStored,
       .message = ""},
      {.what = "dotted capital I names no keyword",
       .list = "DSN=sales\0U\xC4\xB0"
               "D=hacker\0"s,
       .rc = SQL_SUCCESS,
       .out = kStored,
       .message = ""},
      {.what = "a stray byte in the list",
       .list = "DSN=sales\0PWD=p\xFFq\0"s,
       .rc = SQL_ERROR,
       .out = "",
       .message = "The value of \"PWD\" is not valid UTF-8 (byte 0xFF at offset 1)."},
      {.what = "an overlong NUL in the list",
       .list = "DSN=sales\0PWD=secret\xC0\x80tail\0"s,
       .rc = SQL_ERROR,
       .out = "",
       .message = "The value of \"PWD\" is not valid UTF-8 (byte 0xC0 at offset 6)."},
      {.what = "an overlong ; in the list",
       .list = "DSN=sales\0PWD=\xC0\xBB\0"s,
       .rc = SQL_ERROR,
       .out = "",
       .message = "The value of \"PWD\" is not valid UTF-8 (byte 0xC0 at offset 0)."},
      {.what = "a stray byte stored",
       .list = L("DSN=bad\0"),
       .rc = SQL_ERROR,
       .out = "",
       .message =
           "The stored value of \"Password\" of the data source \"bad\" is not valid UTF-8 (byte "
           "0xFF at offset 1)."},
      {.what = "a stored value over its field's bound",
       .list = L("DSN=long\0"),
       .rc = SQL_SUCCESS,
       .out = "DSN=long;FBS=30;HOST=" + host200 +
              ";PORT=5000;READONLY=No;UID=scott;PWD=tiger;NLB=No;DLF=Yes",
       .message = ""},
      {.what = "a stored value longer than any value",
       .list = L("DSN=huge\0"),
       .rc = SQL_ERROR,
       .out = "",
       .message = "The stored value of \"Host\" of the data source \"huge\" is 1027 characters "
                  "long; at most 1026 can be used."},
      {.what = "a value longer than any value: refused, not cut",
       .list = "DSN=sales\0PWD="s + long1027 + '\0',
       .rc = SQL_ERROR,
       .out = "",
       .message = "The value of \"Password\" is longer than 1026 characters; it is refused, not "
                  "cut."},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    fake_inst::gPosted.clear();
    std::vector<char> buffer = ListBuffer(c.list, 8192);
    const std::vector<char> before = buffer;
    std::int32_t state = kUntouched;
    UWORD mode = ODBC_BOTH_DSN;
    RETCODE rc =
        _pelmardm_drvconn_dialbox_Internal(kWindow, buffer.data(), 8192, &state, 1, &mode, 0);
    EXPECT_EQ(rc, c.rc);
    if (rc == SQL_ERROR) {
      EXPECT_EQ(state, 8);
      EXPECT_EQ(buffer, before);
      EXPECT_EQ(fake_inst::gPosted,
                (std::vector<std::pair<unsigned, std::string>>{{8u, c.message}}));
    } else {
      EXPECT_EQ(state, kUntouched);
      if (!c.out.empty()) {
        EXPECT_EQ(std::string(buffer.data()), c.out);
      }
    }
  }
  EXPECT_EQ(fake_.opened, 0);
}

// The list is read no further than the buffer's length: a buffer of six
// bytes "UID=ab" without a terminator ends where it ends. Before, the parser
// read past it (a fault at the guard page here; ASan: heap-buffer-overflow).
TEST_F(DrvConn, ListIsReadNoFurtherThanTheLength) {
  fake_inst::gValues[L"default"] = {{L"Password", L"pw"}};
  GuardedBytes narrow("UID=ab", 6);
  std::int32_t state = kUntouched;
  UWORD mode = ODBC_BOTH_DSN;
  EXPECT_EQ(_pelmardm_drvconn_dialbox_Internal(nullptr, narrow.Data(), 6, &state, 0, &mode, 0),
            SQL_SUCCESS_WITH_INFO);
  EXPECT_EQ(std::string(narrow.Data(), 6), std::string("FBS=3\0", 6));

  const std::wstring w = L"UID=ab";
  GuardedBytes wide(w.data(), w.size() * sizeof(wchar_t));
  auto *wout = reinterpret_cast<wchar_t *>(wide.Data());
  EXPECT_EQ(_pelmardm_drvconn_dialbox_Internal(nullptr, wout, 6, &state, 0, &mode, 2),
            SQL_SUCCESS_WITH_INFO);
  EXPECT_EQ(std::wstring(wout, 6), std::wstring(L"FBS=3\0", 6));

  // With room, the whole string shows that the cut list was read whole.
  std::vector<char> roomy(256, 0);
  std::memcpy(roomy.data(), "UID=ab", 6);
  EXPECT_EQ(_pelmardm_drvconn_dialbox_Internal(nullptr, roomy.data(), 256, &state, 0, &mode, 0),
            SQL_SUCCESS);
  EXPECT_EQ(std::string(roomy.data()),
            "FBS=30;HOST=localhost;PORT=5000;READONLY=No;UID=ab;PWD=pw;NLB=No;DLF=Yes");
  EXPECT_EQ(state, kUntouched);
}

} // namespace
} // namespace hvl::test
