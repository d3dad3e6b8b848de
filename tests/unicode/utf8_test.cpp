// The kit's one strict codec: what is a UTF-8 form and how a bad one is
// named, UTF-16 forms and surrogates, and the case mapping of whole
// characters.
#include <clocale>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "unicode/utf16.h"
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

// One table for both directions: `units` is what the strict decoders read
// and `utf8` its UTF-8; `lossy` is the UTF-8 the lossy decoder makes of the
// units where they are not well-formed.
TEST(Utf16, FormsAndLoneSurrogates) {
  struct Case {
    const char *what;
    std::u16string units;
    const char *utf8;  // null: ill-formed, refused by the strict decoders
    const char *lossy; // what Utf16ToUtf8Lossy gives
    std::size_t lone;  // FindLoneSurrogate
  } const cases[] = {
      {"empty", u"", "", "", std::u16string::npos},
      {"BMP", u"k\u00f6ln \u20ac", "k\xC3\xB6ln \xE2\x82\xAC", "k\xC3\xB6ln \xE2\x82\xAC",
       std::u16string::npos},
      {"astral", u"db \U0001F600 \U0001D54F", "db \xF0\x9F\x98\x80 \xF0\x9D\x95\x8F",
       "db \xF0\x9F\x98\x80 \xF0\x9D\x95\x8F", std::u16string::npos},
      {"last scalar value", u"\U0010FFFF", "\xF4\x8F\xBF\xBF", "\xF4\x8F\xBF\xBF",
       std::u16string::npos},
      {"U+FFFD itself", u"\uFFFD", "\xEF\xBF\xBD", "\xEF\xBF\xBD", std::u16string::npos},
      {"lone high at the end", u"p\xD83D", nullptr, "p\xEF\xBF\xBD", 1},
      {"lone high before a letter", {u'\xD83D', u'x'}, nullptr, "\xEF\xBF\xBDx", 0},
      {"lone low",
       {u'a', u'\xDE00', u'b'},
       nullptr,
       "a\xEF\xBF\xBD"
       "b",
       1},
      {"reversed pair", {u'\xDE00', u'\xD83D'}, nullptr, "\xEF\xBF\xBD\xEF\xBF\xBD", 0},
      {"two highs then a low",
       {u'\xD83D', u'\xD83D', u'\xDE00'},
       nullptr,
       "\xEF\xBF\xBD\xF0\x9F\x98\x80",
       0},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(hvl::unicode::FindLoneSurrogate(c.units), c.lone) << c.what;
    std::optional<std::string> strict = hvl::unicode::Utf16ToUtf8(c.units);
    EXPECT_EQ(strict.has_value(), c.utf8 != nullptr) << c.what;
    EXPECT_EQ(hvl::unicode::Utf16ToUtf8Lossy(c.units), c.lossy) << c.what;
    if (c.utf8 != nullptr) {
      EXPECT_EQ(strict.value_or(""), c.utf8) << c.what;
      EXPECT_EQ(hvl::unicode::Utf8ToUtf16(c.utf8), c.units) << c.what;
      EXPECT_EQ(hvl::unicode::Utf8ToUtf16Lossy(c.utf8), c.units) << c.what;
    }
  }
  // Bad UTF-8 is refused whole by the strict direction, byte by byte
  // replaced by the lossy one.
  EXPECT_FALSE(hvl::unicode::Utf8ToUtf16("a\xED\xA0\xBD").has_value());
  EXPECT_EQ(hvl::unicode::Utf8ToUtf16Lossy("a\xFF\xF0\x9F\x98\x80"), u"a\uFFFD\U0001F600");
}

TEST(Utf16, EveryScalarValueRoundTrips) {
  for (char32_t c = 0; c <= 0x10FFFF; ++c) {
    if (!hvl::unicode::IsScalarValue(c))
      continue;
    std::u16string s;
    hvl::unicode::EncodeUtf16(c, &s);
    ASSERT_EQ(s.size(), c < 0x10000 ? 1u : 2u);
    char32_t back = 0;
    ASSERT_EQ(hvl::unicode::DecodeUtf16(s, 0, &back), s.size());
    ASSERT_EQ(static_cast<unsigned>(back), static_cast<unsigned>(c));
  }
}

TEST(CaseMapping, WholeCodePointsInAnyLocale) {
  // The host may run in any locale; the mapping stays the Unicode one.
  const char *old = std::setlocale(LC_CTYPE, nullptr);
  std::string saved = old != nullptr ? old : "C";
  std::setlocale(LC_CTYPE, "C");
  struct Case {
    char32_t in, out;
  } const cases[] = {
      {U'A', U'a'},         {U'z', U'z'},
      {0xC9, 0xE9},         {0x0391, 0x03B1},
      {0x10400, 0x10428},                       // Deseret capital long I
      {0x1E900, 0x1E922},   {0x1F600, 0x1F600}, // Adlam; an emoji has no case
      {0xF600, 0xF600},     {0xD83D, 0xD83D},   // a surrogate is no letter
      {0x110000, 0x110000}, {0, 0},
  };
  for (const Case &c : cases)
    EXPECT_EQ(static_cast<unsigned>(hvl::unicode::ToLower(c.in)), static_cast<unsigned>(c.out))
        << std::hex << static_cast<unsigned>(c.in);
  std::setlocale(LC_CTYPE, saved.c_str());
}

} // namespace
