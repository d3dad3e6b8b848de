// The kit's one strict UTF-8 codec: what is a form, and how a bad one is named.
#include <string>

#include <gtest/gtest.h>

#include "unicode/utf8.h"

namespace {

using hvl::unicode::DecodeUtf8;
using hvl::unicode::EncodeUtf8;
using hvl::unicode::Utf8Problem;

TEST(Utf8, FormsAndTheirProblems) {
  struct Case {
    const char *what;
    std::string bytes;
    const char *problem; // null: well-formed
  } const cases[] = {
      {"empty", "", nullptr},
      {"ASCII", "sales", nullptr},
      {"two, three and four bytes", "k\xC3\xB6ln \xE2\x82\xAC \xF0\x9F\x98\x80", nullptr},
      {"just within range", "\xF4\x8F\xBF\xBF", nullptr},
      {"outside Unicode", "\xF4\x90\x80\x80", "invalid UTF-8"},
      {"2 byte overlong", "\xC0\xAF", "invalid UTF-8"},
      {"3 byte overlong", "\xE0\x80\xAF", "invalid UTF-8"},
      {"stray continuation byte", "a\x80", "invalid UTF-8"},
      {"a peer's wide text cut to bytes", "k\xF6ln", "invalid UTF-8"},
      {"form cut short at the end", "\xE2\x82", "invalid UTF-8"},
      {"lone high surrogate", "\xED\xA0\x80", "a lone surrogate"},
      {"lone low surrogate", "x\xED\xBF\xBF", "a lone surrogate"},
      {"NUL inside", std::string("a\0b", 3), "a NUL character"},
      {"FE and FF", "\xFE\xFF", "invalid UTF-8"},
  };
  for (const Case &c : cases) {
    const char *got = Utf8Problem(c.bytes);
    if (c.problem == nullptr)
      EXPECT_EQ(got, nullptr) << c.what;
    else
      EXPECT_STREQ(got, c.problem) << c.what;
    EXPECT_EQ(hvl::unicode::IsUtf8(c.bytes), c.problem == nullptr) << c.what;
  }
}

TEST(Utf8, EveryScalarValueRoundTrips) {
  for (char32_t c = 0; c <= 0x10FFFF; ++c) {
    if (c >= 0xD800 && c <= 0xDFFF)
      continue;
    std::string s;
    EncodeUtf8(c, &s);
    char32_t back = 0;
    ASSERT_EQ(DecodeUtf8(s, 0, &back), s.size()) << std::hex << static_cast<unsigned>(c);
    ASSERT_EQ(static_cast<unsigned>(back), static_cast<unsigned>(c));
  }
}

} // namespace
