#include "model/parse.h"

#include <cstdio>
#include <cstring>
#include <cwchar>
#include <string_view>

#include "text/utf8.h"
#include "unicode/utf8.h"

namespace hvl {

namespace {

constexpr std::size_t kValueMax = kValueSize - 1;

// No keyword is longer than this, so a comparison against one never looks at
// more characters of a key.
constexpr std::size_t kKeyLookahead = 16;

// Keywords are ASCII, and every driver manager matches them by ASCII case
// only: a character beyond ASCII never equals a letter of one.
constexpr std::uint32_t AsciiLower(std::uint32_t c) {
  return c - 'A' < 26u ? c + 32 : c;
}

// The key (the `keylen` characters at `key`) equals the keyword ignoring
// ASCII case. The list is never written, so the key's end is known by its
// length instead of a terminator.
bool KeyEquals(const wchar_t *key, std::size_t keylen, const wchar_t *keyword) {
  std::size_t i = 0;
  for (; i < keylen; ++i) {
    if (keyword[i] == 0 || AsciiLower(static_cast<std::uint32_t>(key[i])) !=
                               AsciiLower(static_cast<std::uint32_t>(keyword[i])))
      return false;
  }
  return keyword[i] == 0;
}

// The first entry not yet supplied that the key names, or null.
AttrEntry *FindEntry(AttrEntry *table, const wchar_t *key, std::size_t keylen) {
  for (int i = 0; i < kAttrCount; ++i) {
    AttrEntry &e = table[i];
    bool named = (e.connKey != nullptr && KeyEquals(key, keylen, e.connKey)) ||
                 (e.iniKey != nullptr && KeyEquals(key, keylen, e.iniKey));
    if (named && e.supplied == 0)
      return &e;
  }
  return nullptr;
}

// The offset of the first byte of `s` that is not part of a well-formed
// UTF-8 form, or npos.
std::size_t FirstBadByte(std::string_view s) {
  for (std::size_t i = 0; i < s.size();) {
    char32_t c;
    std::size_t n = unicode::DecodeUtf8(s, i, &c);
    if (n == 0)
      return i;
    i += n;
  }
  return std::string_view::npos;
}

// The key as far as it can be shown in a message: its well-formed start, no
// longer than a keyword could be.
std::string_view ShownKey(std::string_view key) {
  std::size_t bad = FirstBadByte(key);
  key = key.substr(0, bad);
  std::size_t n = 0;
  for (std::size_t chars = 0; n < key.size() && chars < 32; ++chars) {
    char32_t c;
    n += unicode::DecodeUtf8(key, n, &c);
  }
  return key.substr(0, n);
}

// Notes that entry `e`'s value was cut; the first cut entry is the one named.
void NoteCut(ParseStatus &status, const AttrEntry *table, const AttrEntry *e) {
  if (!status.cut)
    status.cutEntry = static_cast<int>(e - table);
  status.cut = true;
}

// Parses the narrow string of `len` bytes at `s` (terminated, or ended by the
// limit of the list). False when it is not UTF-8: `status` says where.
bool ParseNarrow(const char *s, std::size_t len, AttrEntry *table, ParseStatus &status) {
  const char *eq = static_cast<const char *>(std::memchr(s, '=', len));
  std::size_t keybytes = eq != nullptr ? static_cast<std::size_t>(eq - s) : len;
  std::string_view keyText(s, keybytes);
  std::string_view valueText;
  if (eq != nullptr)
    valueText = std::string_view(eq + 1, len - keybytes - 1);

  std::size_t badKey = FirstBadByte(keyText);
  std::size_t badValue =
      badKey == std::string_view::npos ? FirstBadByte(valueText) : std::string_view::npos;
  AttrEntry *e = nullptr;
  wchar_t key[kKeyLookahead];
  std::size_t keylen = 0;
  if (badKey == std::string_view::npos) {
    // Only the first characters of a key can decide a match.
    keylen = detail::Utf8Decode(s, keybytes, key, kKeyLookahead);
    e = FindEntry(table, key, keylen);
  }
  if (badKey != std::string_view::npos || badValue != std::string_view::npos) {
    status.badText = true;
    status.entry = e != nullptr ? static_cast<int>(e - table) : -1;
    std::string_view shown = ShownKey(keyText);
    const bool inKey = badKey != std::string_view::npos;
    std::size_t at = inKey ? badKey : badValue;
    auto byte = static_cast<unsigned char>(inKey ? keyText[at] : valueText[at]);
    std::snprintf(status.message, sizeof status.message,
                  inKey
                      ? "The key beginning \"%.*s\" is not valid UTF-8 (byte 0x%02X at offset %zu)."
                      : "The value of \"%.*s\" is not valid UTF-8 (byte 0x%02X at offset %zu).",
                  static_cast<int>(shown.size()), shown.data(), byte, at);
    return false;
  }
  if (e != nullptr) {
    std::size_t n = detail::Utf8Decode(valueText.data(), valueText.size(), e->value, kValueMax);
    e->value[n] = 0;
    e->supplied = 1;
    if (n == kValueMax && detail::Utf8Count(valueText.data(), valueText.size()) > kValueMax)
      NoteCut(status, table, e);
  }
  return true;
}

// Parses the wide string of `len` characters at `s`.
void ParseWide(const wchar_t *s, std::size_t len, AttrEntry *table, ParseStatus &status) {
  const wchar_t *eq = std::wmemchr(s, L'=', len);
  std::size_t keylen = eq != nullptr ? static_cast<std::size_t>(eq - s) : len;
  AttrEntry *e = FindEntry(table, s, keylen);
  if (e != nullptr) {
    const wchar_t *value = eq != nullptr ? eq + 1 : s + len;
    std::size_t n = static_cast<std::size_t>(s + len - value);
    if (n > kValueMax) {
      n = kValueMax;
      NoteCut(status, table, e);
    }
    std::wmemcpy(e->value, value, n);
    e->value[n] = 0;
    e->supplied = 1;
  }
}

std::size_t BoundedLength(const char *s, std::size_t limit) {
  return limit == kUnbounded ? std::strlen(s) : strnlen(s, limit);
}
std::size_t BoundedLength(const wchar_t *s, std::size_t limit) {
  return limit == kUnbounded ? std::wcslen(s) : wcsnlen(s, limit);
}

// The strings of the list, up to its empty string or its limit.
template <class Char, class F> void EachString(const Char *s, std::size_t limit, F parse) {
  while (limit > 0 && *s != 0) {
    std::size_t len = BoundedLength(s, limit);
    if (!parse(s, len) || len >= limit)
      return;
    s += len + 1;
    if (limit != kUnbounded)
      limit -= len + 1;
  }
}

} // namespace

ParseStatus ParseAttributes(const void *list, AttrEntry *table, int wideFlag, std::size_t limit) {
  for (int i = 0; i < kAttrCount; ++i) {
    table[i].value[0] = 0;
    table[i].supplied = 0;
  }
  ParseStatus status;
  if (list == nullptr)
    return status;
  if (wideFlag != 0) {
    EachString(static_cast<const wchar_t *>(list), limit, [&](const wchar_t *s, std::size_t len) {
      ParseWide(s, len, table, status);
      return true;
    });
  } else {
    EachString(static_cast<const char *>(list), limit,
               [&](const char *s, std::size_t len) { return ParseNarrow(s, len, table, status); });
  }
  return status;
}

void CutMessage(const ParseStatus &status, const AttrEntry *table, char *out, std::size_t size) {
  if (size == 0)
    return;
  const wchar_t *key = L"";
  if (status.cutEntry >= 0 && status.cutEntry < kAttrCount) {
    const AttrEntry &e = table[status.cutEntry];
    key = e.iniKey != nullptr ? e.iniKey : e.connKey != nullptr ? e.connKey : L"DSN";
  }
  // The keys are ASCII.
  std::snprintf(out, size,
                "The value of \"%ls\" is longer than %zu characters; it is refused, not cut.", key,
                kValueMax);
}

} // namespace hvl
