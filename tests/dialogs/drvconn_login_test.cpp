// The connection prompt where a login is asked for: the real login dialog on
// the in-memory toolkit, and what reaches the string from it.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "drvconn_fixture.h"

namespace hvl::test {
namespace {

using namespace std::string_literals;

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
