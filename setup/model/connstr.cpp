/*
 * Encodes a working copy's entries as a connection string: NeedsBraces and EncodedLength size each
 * value in its read-back form before BuildConnectionString checks the room left, and AppendEncoded
 * then writes exactly that many characters, so the size rule and the writing must stay in step.
 */
#include "model/connstr.h"

#include <cwchar>

namespace hvl {

namespace {

// The value as the connection string grammar reads it back: braces around
// one that would otherwise end early or start a braced value.
bool NeedsBraces(const wchar_t *value) {
  return value[0] == L'{' || std::wcspbrk(value, L";}") != nullptr;
}

std::size_t EncodedLength(const wchar_t *value) {
  std::size_t n = std::wcslen(value);
  if (!NeedsBraces(value))
    return n;
  // Each "}" inside braces is doubled and two braces enclose the value: "a}b" takes 3 + 1 + 2 = 6
  // characters, written as {a}}b}.
  std::size_t closing = 0;
  for (const wchar_t *p = value; *p != 0; ++p)
    closing += *p == L'}' ? 1 : 0;
  return n + closing + 2;
}

wchar_t *AppendEncoded(wchar_t *at, const wchar_t *value) {
  if (!NeedsBraces(value)) {
    std::size_t n = std::wcslen(value);
    std::wmemcpy(at, value, n);
    return at + n;
  }
  *at++ = L'{';
  for (const wchar_t *p = value; *p != 0; ++p) {
    *at++ = *p;
    if (*p == L'}')
      *at++ = L'}';
  }
  *at++ = L'}';
  return at;
}

} // namespace

bool BuildConnectionString(const AttrEntry *table, wchar_t *out, std::size_t size) {
  bool whole = true;
  std::size_t used = 0; // characters written, terminator not counted
  for (int i = 0; i < kAttrCount; ++i) {
    const AttrEntry &e = table[i];
    if (i == ATTR_DSN && std::wcscmp(e.value, kFileDsn) == 0)
      continue;
    if (e.connKey == nullptr || e.value[0] == 0)
      continue;
    std::size_t key = std::wcslen(e.connKey);
    // The ";" is counted only after a pair has been written, so a pair that was skipped never
    // leaves a stray separator.
    std::size_t pair = (used > 0 ? 1 : 0) + key + 1 + EncodedLength(e.value);
    // size - 1 keeps room for the terminator; testing size == 0 first stops that subtraction from
    // wrapping.
    if (size == 0 || used + pair > size - 1) {
      whole = false;
      continue;
    }
    wchar_t *at = out + used;
    if (used > 0)
      *at++ = L';';
    std::wmemcpy(at, e.connKey, key);
    at += key;
    *at++ = L'=';
    at = AppendEncoded(at, e.value);
    used = static_cast<std::size_t>(at - out);
  }
  if (size > 0)
    out[used] = 0;
  return whole;
}

} // namespace hvl
