#include <sys/mman.h>
#include <unistd.h>

#include <cstring>
#include <cwchar>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "model/attrs.h"
#include "installer/stored.h"
#include "model/parse.h"
#include "support/fake_inst.h"
#include "support/guard_page.h"
#include "pelmarinst.h"
#include "text/hvltext.h"

namespace {

using hvl::AttrEntry;

struct CopyDeleter {
  void operator()(AttrEntry *p) const { hvl::FreeWorkingCopy(p); }
};
using Copy = std::unique_ptr<AttrEntry[], CopyDeleter>;

Copy MakeCopy() {
  Copy c(hvl::MakeWorkingCopy());
  EXPECT_NE(c, nullptr);
  return c;
}

// An attribute list from strings, each terminated, with the final empty string.
std::string NarrowList(std::initializer_list<std::string> items) {
  std::string s;
  for (const auto &i : items) {
    s += i;
    s.push_back('\0');
  }
  s.push_back('\0');
  return s;
}
std::wstring WideList(std::initializer_list<std::wstring> items) {
  std::wstring s;
  for (const auto &i : items) {
    s += i;
    s.push_back(L'\0');
  }
  s.push_back(L'\0');
  return s;
}

std::wstring Val(const Copy &c, int i) {
  return c[i].value;
}

TEST(AttrTable, WorkingCopyMatchesStaticTable) {
  Copy c = MakeCopy();
  for (int i = 0; i < hvl::kAttrCount; ++i) {
    EXPECT_EQ(c[i].connKey, hvl::attrs[i].connKey);
    EXPECT_EQ(c[i].iniKey, hvl::attrs[i].iniKey);
    EXPECT_EQ(c[i].kind, hvl::attrs[i].kind);
    EXPECT_EQ(c[i].maxLen, hvl::attrs[i].maxLen);
    EXPECT_EQ(c[i].defValue, hvl::attrs[i].defValue);
    EXPECT_EQ(c[i].supplied, 0);
    EXPECT_EQ(c[i].control, nullptr);
    EXPECT_EQ(c[i].value[0], 0);
  }
  // Entry 0 alone has no long keyword; 1 and 14 alone no short one.
  EXPECT_EQ(c[0].iniKey, nullptr);
  EXPECT_EQ(c[1].connKey, nullptr);
  EXPECT_EQ(c[14].connKey, nullptr);
  EXPECT_STREQ(c[13].defValue, L"Yes");
  EXPECT_EQ(c[5].maxLen, 6);
}

TEST(AttrTable, NoKeywordNamesTwoEntries) {
  for (int i = 0; i < hvl::kAttrCount; ++i)
    for (int j = i + 1; j < hvl::kAttrCount; ++j)
      for (const wchar_t *a : {hvl::attrs[i].connKey, hvl::attrs[i].iniKey})
        for (const wchar_t *b : {hvl::attrs[j].connKey, hvl::attrs[j].iniKey})
          if (a != nullptr && b != nullptr) {
            EXPECT_NE(hvl::wcscasecmp(a, b), 0) << i << " " << j;
          }
}

class Parse : public ::testing::Test {
protected:
  void SetUp() override { fake_inst::Reset(); }
  Copy c_ = MakeCopy();
};

TEST_F(Parse, NarrowListEdgeCases) {
  struct Case {
    const char *what;
    std::string list;
    int entry;
    std::wstring value;
    int supplied;
  } cases[] = {
      {.what = "first string naming an entry wins",
       .list = NarrowList({"HOST=a", "Host=b"}),
       .entry = 4,
       .value = L"a",
       .supplied = 1},
      {.what = "first wins in the other order",
       .list = NarrowList({"Host=b", "HOST=a"}),
       .entry = 4,
       .value = L"b",
       .supplied = 1},
      {.what = "keys ignore case",
       .list = NarrowList({"host=x"}),
       .entry = 4,
       .value = L"x",
       .supplied = 1},
      {.what = "long keyword in any case",
       .list = NarrowList({"DESCRIPTION=x"}),
       .entry = 1,
       .value = L"x",
       .supplied = 1},
      {.what = "value keeps later =",
       .list = NarrowList({"OPTIONS=a=b"}),
       .entry = 8,
       .value = L"a=b",
       .supplied = 1},
      {.what = "empty value is supplied",
       .list = NarrowList({"Port="}),
       .entry = 5,
       .value = L"",
       .supplied = 1},
      {.what = "no = means empty value",
       .list = NarrowList({"Port"}),
       .entry = 5,
       .value = L"",
       .supplied = 1},
      {.what = "empty key changes nothing",
       .list = NarrowList({"=x"}),
       .entry = 0,
       .value = L"",
       .supplied = 0},
      {.what = "unknown key changes nothing",
       .list = NarrowList({"Driver=x"}),
       .entry = 0,
       .value = L"",
       .supplied = 0},
      {.what = "UTF-8 value decodes",
       .list = NarrowList({"UID=\xC3\xBC"}),
       .entry = 10,
       .value = L"\u00FC",
       .supplied = 1},
      {.what = "short keyword",
       .list = NarrowList({"PWD=secret"}),
       .entry = 11,
       .value = L"secret",
       .supplied = 1},
      {.what = "keys match by ASCII case only",
       .list = NarrowList({"DESCR\xC4\xB0PT\xC4\xB0ON=x"}),
       .entry = 1,
       .value = L"",
       .supplied = 0},
      {.what = "key longer than any keyword",
       .list = NarrowList({"DeferLongFetchXX=1"}),
       .entry = 13,
       .value = L"",
       .supplied = 0},
  };
  for (const Case &k : cases) {
    hvl::ParseAttributes(k.list.data(), c_.get(), 0);
    EXPECT_EQ(Val(c_, k.entry), k.value) << k.what;
    EXPECT_EQ(c_[k.entry].supplied, k.supplied) << k.what;
  }
}

TEST_F(Parse, WideListEdgeCases) {
  hvl::ParseAttributes(
      WideList({L"HOST=a", L"host=b", L"OPTIONS=a=b", L"Port", L"=x", L"description=\u00FC"})
          .data(),
      c_.get(), 2);
  EXPECT_EQ(Val(c_, 4), L"a");
  EXPECT_EQ(Val(c_, 8), L"a=b");
  EXPECT_EQ(Val(c_, 5), L"");
  EXPECT_EQ(c_[5].supplied, 1);
  EXPECT_EQ(Val(c_, 1), L"\u00FC");
  // A wide character is compared whole: one beyond U+FFFF is no terminator.
  hvl::ParseAttributes(WideList({std::wstring(L"UID") + wchar_t(0x10000) + L"x=me"}).data(),
                       c_.get(), 2);
  EXPECT_EQ(c_[10].supplied, 0);
}

// Keywords are ASCII and match by ASCII case only, as every driver manager
// matches them: a dotted capital I (U+0130, lowercase "i" in Unicode) or a
// character whose low 16 bits are a letter never stands for the letter.
// Before, "U\u0130D=hacker" set the user name.
TEST_F(Parse, KeywordsMatchByAsciiCaseOnly) {
  struct Row {
    const char *what;
    std::string narrow;
    std::wstring wide;
    int entry;
    bool matches;
  } rows[] = {
      {.what = "dotted capital I",
       .narrow = "U\xC4\xB0"
                 "D=hacker",
       .wide = L"U\u0130D=hacker",
       .entry = 10,
       .matches = false},
      {.what = "letter plus 0x10000",
       .narrow = "",
       .wide = std::wstring(L"U") + wchar_t(0x10049) + L"D=hacker",
       .entry = 10,
       .matches = false},
      {.what = "fullwidth letters",
       .narrow = "\xEF\xBC\xB5"
                 "ID=hacker",
       .wide = L"\uFF35ID=hacker",
       .entry = 10,
       .matches = false},
      {.what = "ASCII letters in any case",
       .narrow = "uId=me",
       .wide = L"uId=me",
       .entry = 10,
       .matches = true},
      {.what = "long keyword in any case",
       .narrow = "pASSWORD=me",
       .wide = L"pASSWORD=me",
       .entry = 11,
       .matches = true},
  };
  for (const Row &r : rows) {
    for (bool wide : {false, true}) {
      if (!wide && r.narrow.empty())
        continue;
      SCOPED_TRACE(std::string(r.what) + (wide ? " (wide)" : " (narrow)"));
      hvl::ParseStatus st = wide ? hvl::ParseAttributes(WideList({r.wide}).data(), c_.get(), 2)
                                 : hvl::ParseAttributes(NarrowList({r.narrow}).data(), c_.get(), 0);
      EXPECT_FALSE(st.badText);
      EXPECT_EQ(c_[r.entry].supplied, r.matches ? 1 : 0);
      EXPECT_EQ(Val(c_, r.entry), r.matches ? L"me" : L"");
    }
  }
}

// A narrow list that is not UTF-8 is refused, never read as something else:
// the message names the key and the offset of the first bad byte. Before,
// "PWD=p\xFFq" gave the password "pq", "secret\xC0\x80tail" gave "secret"
// and the overlong "\xC0\xBB" gave ";".
TEST_F(Parse, NarrowTextThatIsNotUtf8IsRefused) {
  struct Row {
    std::string list;
    int entry;
    const char *message;
  } rows[] = {
      {NarrowList({"PWD=p\xFFq"}), 11,
       "The value of \"PWD\" is not valid UTF-8 (byte 0xFF at offset 1)."},
      {NarrowList({"DSN=s", "PWD=secret\xC0\x80tail"}), 11,
       "The value of \"PWD\" is not valid UTF-8 (byte 0xC0 at offset 6)."},
      {NarrowList({"Password=\xC0\xBB"}), 11,
       "The value of \"Password\" is not valid UTF-8 (byte 0xC0 at offset 0)."},
      {NarrowList({"UID=\xED\xA0\x80"}), 10,
       "The value of \"UID\" is not valid UTF-8 (byte 0xED at offset 0)."},
      {NarrowList({"UID=ab\xE2\x82"}), 10,
       "The value of \"UID\" is not valid UTF-8 (byte 0xE2 at offset 2)."},
      {NarrowList({"DSN=k\xF6ln"}), 0,
       "The value of \"DSN\" is not valid UTF-8 (byte 0xF6 at offset 1)."},
      {NarrowList({"Driver=\xFF"}), -1,
       "The value of \"Driver\" is not valid UTF-8 (byte 0xFF at offset 0)."},
      {NarrowList({"DSN\xC0\x80zz=name"}), -1,
       "The key beginning \"DSN\" is not valid UTF-8 (byte 0xC0 at offset 3)."},
      {NarrowList({"UID\xE2\x82=x"}), -1,
       "The key beginning \"UID\" is not valid UTF-8 (byte 0xE2 at offset 3)."},
  };
  for (const Row &r : rows) {
    SCOPED_TRACE(r.message);
    hvl::ParseStatus st = hvl::ParseAttributes(r.list.data(), c_.get(), 0);
    EXPECT_TRUE(st.badText);
    EXPECT_EQ(st.entry, r.entry);
    EXPECT_STREQ(st.message, r.message);
  }
  // Well-formed text beyond ASCII, and a stored U+FFFD, are taken.
  hvl::ParseStatus st = hvl::ParseAttributes(
      NarrowList({"PWD=k\xC3\xB6ln\xEF\xBF\xBD\xF0\x9F\x98\x80"}).data(), c_.get(), 0);
  EXPECT_FALSE(st.badText);
  EXPECT_EQ(Val(c_, 11), L"k\u00F6ln\uFFFD\U0001F600");
}

// The list is read no further than the limit the caller gives (the prompt's
// buffer length): it ends there, also inside a string. Before, a 6-byte
// buffer holding "UID=ab" without a terminator was read past its end.
TEST_F(Parse, ReadsNoFurtherThanTheLimit) {
  struct Row {
    std::string bytes; // exactly the buffer, no terminator beyond it
    std::size_t limit;
    int entry;
    std::wstring value;
    int supplied;
  } rows[] = {
      {.bytes = "UID=ab", .limit = 6, .entry = 10, .value = L"ab", .supplied = 1},
      {.bytes = std::string("DSN=a\0UID=bc\0\0", 15),
       .limit = 11,
       .entry = 10,
       .value = L"b",
       .supplied = 1},
      {.bytes = std::string("DSN=a\0UID=bc\0\0", 15),
       .limit = 9,
       .entry = 10,
       .value = L"",
       .supplied = 1},
      {.bytes = std::string("DSN=a\0UID=bc\0\0", 15),
       .limit = 6,
       .entry = 10,
       .value = L"",
       .supplied = 0},
      {.bytes = std::string("DSN=a\0UID=bc\0\0", 15),
       .limit = 15,
       .entry = 10,
       .value = L"bc",
       .supplied = 1},
      {.bytes = "UID=ab", .limit = 0, .entry = 10, .value = L"", .supplied = 0},
  };
  for (const Row &r : rows) {
    SCOPED_TRACE("limit " + std::to_string(r.limit));
    hvl::test::GuardedBytes narrow(r.bytes.data(), r.limit);
    hvl::ParseAttributes(narrow.Data(), c_.get(), 0, r.limit);
    EXPECT_EQ(Val(c_, r.entry), r.value);
    EXPECT_EQ(c_[r.entry].supplied, r.supplied);

    std::wstring w(r.bytes.begin(), r.bytes.end());
    hvl::test::GuardedBytes wide(w.data(), r.limit * sizeof(wchar_t));
    hvl::ParseAttributes(wide.Data(), c_.get(), 2, r.limit);
    EXPECT_EQ(Val(c_, r.entry), r.value) << "wide";
    EXPECT_EQ(c_[r.entry].supplied, r.supplied) << "wide";
  }
  // A form that the limit cuts is not UTF-8.
  hvl::test::GuardedBytes cut("UID=\xC3\xBC", 5);
  EXPECT_TRUE(hvl::ParseAttributes(cut.Data(), c_.get(), 0, 5).badText);
}

TEST_F(Parse, ResetsEveryEntryAndHandlesEmptyLists) {
  hvl::ParseAttributes(NarrowList({"HOST=a", "DSN=d"}).data(), c_.get(), 0);
  hvl::ParseAttributes(nullptr, c_.get(), 0);
  for (int i = 0; i < hvl::kAttrCount; ++i) {
    EXPECT_EQ(c_[i].value[0], 0);
    EXPECT_EQ(c_[i].supplied, 0);
  }
  hvl::ParseAttributes(NarrowList({"HOST=a"}).data(), c_.get(), 0);
  hvl::ParseAttributes("\0\0", c_.get(), 0);
  EXPECT_EQ(c_[4].supplied, 0);
  hvl::ParseAttributes(L"\0\0", c_.get(), 2);
  EXPECT_EQ(c_[4].supplied, 0);
}

// A value longer than 1026 characters is cut, and the parse says so.
TEST_F(Parse, LongValuesAreCut) {
  std::string v1026(1026, 'v');
  EXPECT_FALSE(hvl::ParseAttributes(NarrowList({"DATABASE=" + v1026}).data(), c_.get(), 0).cut);
  EXPECT_FALSE(
      hvl::ParseAttributes(WideList({L"UID=" + std::wstring(1026, L'w')}).data(), c_.get(), 2).cut);
  EXPECT_TRUE(
      hvl::ParseAttributes(NarrowList({"OPTIONS=" + v1026 + "tail", "DATABASE=" + v1026}).data(),
                           c_.get(), 0)
          .cut);
  EXPECT_EQ(Val(c_, 8), std::wstring(1026, L'v'));
  EXPECT_EQ(Val(c_, 6), std::wstring(1026, L'v'));
  std::wstring w(3000, L'w');
  EXPECT_TRUE(hvl::ParseAttributes(WideList({L"UID=" + w}).data(), c_.get(), 2).cut);
  EXPECT_EQ(Val(c_, 10), std::wstring(1026, L'w'));
  // A cut inside multi-byte text keeps whole characters.
  std::string e;
  for (int i = 0; i < 1100; ++i)
    e += "\xE2\x82\xAC";
  EXPECT_TRUE(hvl::ParseAttributes(NarrowList({"PWD=" + e}).data(), c_.get(), 0).cut);
  EXPECT_EQ(Val(c_, 11), std::wstring(1026, L'\u20AC'));
}

// The list may live in read-only memory: the parse must never write to it.
TEST_F(Parse, ListInReadOnlyMemoryIsNeverWritten) {
  long page = sysconf(_SC_PAGESIZE);
  void *mem = mmap(nullptr, static_cast<std::size_t>(page) * 2, PROT_READ | PROT_WRITE,
                   MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  ASSERT_NE(mem, MAP_FAILED);
  std::string narrow = NarrowList({"DSN=sales", "Host", "OPTIONS=a=b", "=x", "UID=\xC3\xBC"});
  std::wstring wide = WideList({L"DSN=sales", L"Host", L"OPTIONS=a=b", L"=x"});
  char *n = static_cast<char *>(mem);
  auto *w = reinterpret_cast<wchar_t *>(n + page);
  std::memcpy(n, narrow.data(), narrow.size());
  std::memcpy(w, wide.data(), wide.size() * sizeof(wchar_t));
  ASSERT_EQ(mprotect(mem, static_cast<std::size_t>(page) * 2, PROT_READ), 0);

  hvl::ParseAttributes(n, c_.get(), 0);
  EXPECT_EQ(Val(c_, 0), L"sales");
  EXPECT_EQ(Val(c_, 8), L"a=b");
  EXPECT_EQ(c_[4].supplied, 1);
  EXPECT_EQ(Val(c_, 10), L"\u00FC");
  hvl::ParseAttributes(w, c_.get(), 2);
  EXPECT_EQ(Val(c_, 0), L"sales");
  EXPECT_EQ(Val(c_, 8), L"a=b");

  EXPECT_EQ(std::memcmp(n, narrow.data(), narrow.size()), 0);
  EXPECT_EQ(std::memcmp(w, wide.data(), wide.size() * sizeof(wchar_t)), 0);
  munmap(mem, static_cast<std::size_t>(page) * 2);
  // And a string literal, as callers pass them.
  hvl::ParseAttributes("DSN=lit\0Port=1\0", c_.get(), 0);
  EXPECT_EQ(Val(c_, 5), L"1");
}

TEST_F(Parse, GetDefaultsFromStoreOrDefaults) {
  fake_inst::gValues[L"sales"] = {{L"Host", L"db.example"}, {L"Port", L""}, {L"ReadOnly", L"Yes"}};
  hvl::ParseAttributes(NarrowList({"DSN=sales", "UID=me"}).data(), c_.get(), 0);
  hvl::GetDefaults(c_[0].value, c_.get(), ODBC_USER_DSN);

  EXPECT_EQ(Val(c_, 4), L"db.example");
  // Found but empty: stays empty and unsupplied, the default is not used.
  EXPECT_EQ(Val(c_, 5), L"");
  EXPECT_EQ(c_[5].supplied, 0);
  // A value of maxLen characters (3 for yes/no) comes back whole.
  EXPECT_EQ(Val(c_, 9), L"Yes");
  EXPECT_EQ(Val(c_, 3), L"30");
  EXPECT_EQ(c_[3].supplied, 1);
  EXPECT_EQ(Val(c_, 10), L"me"); // supplied by the list, not read
  EXPECT_EQ(Val(c_, 0), L"sales");

  // Every entry with a long keyword not supplied is read once, in table
  // order, each read right after setting the mode.
  std::vector<std::wstring> keys;
  for (std::size_t i = 0; i < fake_inst::gCalls.size(); ++i) {
    const auto &call = fake_inst::gCalls[i];
    if (call.op != "SQLGetKeywordValueW")
      continue;
    ASSERT_GT(i, 0u);
    EXPECT_EQ(fake_inst::gCalls[i - 1].op, "SQLSetConfigMode");
    EXPECT_EQ(call.mode, unsigned{ODBC_USER_DSN});
    EXPECT_EQ(call.args[0], L"sales");
    keys.push_back(call.args[1]);
    for (int e = 0; e < hvl::kAttrCount; ++e)
      if (c_[e].iniKey != nullptr && call.args[1] == c_[e].iniKey) {
        EXPECT_EQ(call.length, hvl::kValueSize); // the whole buffer, not the field's bound
      }
  }
  EXPECT_EQ(keys, (std::vector<std::wstring>{L"Description", L"ServerType", L"FetchBufferSize",
                                             L"Host", L"Port", L"Database", L"Protocol", L"Options",
                                             L"ReadOnly", L"Password", L"NoLoginBox",
                                             L"DeferLongFetch", L"ServerOptions"}));
}

// A stored value comes back whole, also beyond its attribute's maxLen (the
// bound of a dialog field): another tool may have written it, and cut it
// would be another value (a host of 200 characters reached the connection
// string with 81). One longer than the value buffer is refused with its key,
// never cut.
TEST_F(Parse, StoredValuesComeBackWholeOrAreRefused) {
  const std::size_t whole = hvl::kValueSize - 1;
  for (int i = 1; i < hvl::kAttrCount; ++i) {
    std::size_t max = static_cast<std::size_t>(hvl::attrs[i].maxLen);
    fake_inst::gValues[L"full"][hvl::attrs[i].iniKey] = std::wstring(max, L'x');
    fake_inst::gValues[L"over"][hvl::attrs[i].iniKey] = std::wstring(max + 1, L'y');
    fake_inst::gValues[L"buffer"][hvl::attrs[i].iniKey] = std::wstring(whole, L'z');
  }
  Copy over = MakeCopy();
  Copy buffer = MakeCopy();
  hvl::ParseAttributes(nullptr, c_.get(), 0);
  hvl::ParseAttributes(nullptr, over.get(), 0);
  hvl::ParseAttributes(nullptr, buffer.get(), 0);
  EXPECT_FALSE(hvl::GetDefaults(L"full", c_.get(), ODBC_BOTH_DSN).Refused());
  EXPECT_FALSE(hvl::GetDefaults(L"over", over.get(), ODBC_BOTH_DSN).Refused());
  EXPECT_FALSE(hvl::GetDefaults(L"buffer", buffer.get(), ODBC_BOTH_DSN).Refused());
  for (int i = 1; i < hvl::kAttrCount; ++i) {
    std::size_t max = static_cast<std::size_t>(hvl::attrs[i].maxLen);
    EXPECT_EQ(Val(c_, i), std::wstring(max, L'x')) << hvl::attrs[i].iniKey;
    EXPECT_EQ(Val(over, i), std::wstring(max + 1, L'y')) << hvl::attrs[i].iniKey;
    EXPECT_EQ(Val(buffer, i), std::wstring(whole, L'z')) << hvl::attrs[i].iniKey;
  }

  fake_inst::gValues[L"sales"] = {{L"Description", L"d"}, {L"Host", std::wstring(whole + 1, L'h')}};
  hvl::ParseAttributes(NarrowList({"DSN=sales"}).data(), c_.get(), 0);
  hvl::StoredStatus st = hvl::GetDefaults(c_[0].value, c_.get(), ODBC_BOTH_DSN);
  EXPECT_TRUE(st.Refused());
  EXPECT_TRUE(st.tooLong);
  EXPECT_EQ(st.entry, 4);
  EXPECT_STREQ(st.message, "The stored value of \"Host\" of the data source \"sales\" is 1027 "
                           "characters long; at most 1026 can be used.");
}

// A stored value that is not UTF-8 is refused, never handed on changed (the
// installer's wide read gives U+FFFD for a stray byte); a stored U+FFFD is a
// character like any other.
TEST_F(Parse, StoredTextThatIsNotUtf8IsRefused) {
  fake_inst::gValues[L"sales"] = {{L"Host", L"db"}, {L"Port", L"\uFFFD"}};
  fake_inst::gRawValues[L"sales"][L"Password"] = "p\xFFq";
  hvl::ParseAttributes(NarrowList({"DSN=sales"}).data(), c_.get(), 0);
  hvl::StoredStatus st = hvl::GetDefaults(c_[0].value, c_.get(), ODBC_SYSTEM_DSN);
  EXPECT_TRUE(st.badText);
  EXPECT_EQ(st.entry, 11);
  EXPECT_STREQ(st.message, "The stored value of \"Password\" of the data source \"sales\" is "
                           "not valid UTF-8 (byte 0xFF at offset 1).");
  // The bytes are read in the same mode as the value.
  for (const fake_inst::Call &call : fake_inst::gCalls)
    if (call.op == "SQLGetKeywordValue") {
      EXPECT_EQ(call.mode, unsigned{ODBC_SYSTEM_DSN});
    }

  fake_inst::gRawValues[L"sales"][L"Password"] = "p\xEF\xBF\xBDq";
  hvl::ParseAttributes(NarrowList({"DSN=sales"}).data(), c_.get(), 0);
  st = hvl::GetDefaults(c_[0].value, c_.get(), ODBC_BOTH_DSN);
  EXPECT_FALSE(st.badText) << st.message;
  EXPECT_EQ(Val(c_, 11), L"p\uFFFDq");
  EXPECT_EQ(Val(c_, 5), L"\uFFFD");
}

TEST_F(Parse, EmptyListTakesTheDefaults) {
  hvl::ParseAttributes(nullptr, c_.get(), 0);
  hvl::GetDefaults(L"none", c_.get(), ODBC_BOTH_DSN);
  for (int i = 0; i < hvl::kAttrCount; ++i) {
    bool hasDefault = i == 3 || i == 4 || i == 5 || i == 9 || i == 12 || i == 13;
    EXPECT_EQ(c_[i].supplied, hasDefault ? 1 : 0) << i;
    EXPECT_STREQ(c_[i].value, i == 0 ? L"" : hvl::attrs[i].defValue) << i;
  }
}

TEST_F(Parse, ReadThatSucceedsWithoutValueLeavesEntryEmpty) {
  fake_inst::gSucceedWithoutValue = true;
  hvl::ParseAttributes(nullptr, c_.get(), 0);
  hvl::GetDefaults(L"x", c_.get(), ODBC_BOTH_DSN);
  for (int i = 0; i < hvl::kAttrCount; ++i) {
    EXPECT_EQ(c_[i].supplied, 0) << i;
    EXPECT_EQ(c_[i].value[0], 0) << i;
  }
}

TEST_F(Parse, StaticTableUnchangedAfterUse) {
  std::vector<unsigned char> before(sizeof hvl::attrs);
  std::memcpy(before.data(), hvl::attrs, sizeof hvl::attrs);
  for (int round = 0; round < 2; ++round) {
    Copy w = MakeCopy();
    hvl::ParseAttributes(NarrowList({"DSN=a", "HOST=h", "READONLY=Yes"}).data(), w.get(), 0);
    hvl::GetDefaults(w[0].value, w.get(), ODBC_BOTH_DSN);
    std::wcscpy(w[4].value, L"changed");
  }
  EXPECT_EQ(std::memcmp(before.data(), hvl::attrs, sizeof hvl::attrs), 0);
  Copy fresh = MakeCopy();
  hvl::ParseAttributes(nullptr, fresh.get(), 0);
  hvl::GetDefaults(L"", fresh.get(), ODBC_BOTH_DSN);
  EXPECT_STREQ(fresh[4].value, L"localhost");
}

} // namespace
