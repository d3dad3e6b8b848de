/*
 * Holds the constant attribute table and hands out malloc'd working copies of it, which callers
 * release through FreeWorkingCopy; each copy starts as the table's bytes with its control pointers
 * cleared.
 */
#include "model/attrs.h"

#include <cstdlib>
#include <cstring>

namespace hvl {

namespace {
// Builds an entry with supplied 0, no control, an all-zero value buffer (an empty string) and
// changed 0, so each static entry starts with no value.
constexpr AttrEntry Entry(const wchar_t *connKey, const wchar_t *iniKey, std::int32_t kind,
                          std::int16_t maxLen, const wchar_t *defValue) {
  return AttrEntry{connKey, iniKey, kind, maxLen, defValue, 0, nullptr, {}, 0};
}
} // namespace

// The order matters: it decides which entry a key reaches first, the order in
// which values are written back and the order of connection string pairs.
const AttrEntry attrs[kAttrCount] = {
    Entry(L"DSN", nullptr, ATTR_TEXT, 33, L""),
    Entry(nullptr, L"Description", ATTR_TEXT, 256, L""),
    Entry(L"SVT", L"ServerType", ATTR_MENU, 81, L""),
    Entry(L"FBS", L"FetchBufferSize", ATTR_TEXT, 6, L"30"),
    Entry(L"HOST", L"Host", ATTR_TEXT, 81, L"localhost"),
    Entry(L"PORT", L"Port", ATTR_TEXT, 6, L"5000"),
    Entry(L"DATABASE", L"Database", ATTR_TEXT, 256, L""),
    Entry(L"PROTO", L"Protocol", ATTR_MENU, 21, L""),
    Entry(L"OPTIONS", L"Options", ATTR_TEXT, 256, L""),
    Entry(L"READONLY", L"ReadOnly", ATTR_YESNO, 3, L"No"),
    Entry(L"UID", L"UserName", ATTR_TEXT, 41, L""),
    Entry(L"PWD", L"Password", ATTR_TEXT, 41, L""),
    Entry(L"NLB", L"NoLoginBox", ATTR_YESNO, 3, L"No"),
    Entry(L"DLF", L"DeferLongFetch", ATTR_YESNO, 3, L"Yes"),
    Entry(nullptr, L"ServerOptions", ATTR_TEXT, 256, L""),
};

AttrEntry *MakeWorkingCopy() {
  // One block the size of the whole static array, so copy[i] indexes it exactly as attrs[i] is
  // indexed.
  auto *copy = static_cast<AttrEntry *>(std::malloc(sizeof attrs));
  if (copy == nullptr)
    return nullptr;
  for (int i = 0; i < kAttrCount; ++i) {
    // The copy starts from the static bytes, so value and supplied are as in attrs; control is set
    // to null explicitly so no copy starts bound to a dialog.
    std::memcpy(&copy[i], &attrs[i], sizeof(AttrEntry));
    copy[i].control = nullptr;
  }
  return copy;
}

void FreeWorkingCopy(AttrEntry *copy) {
  // free of a null pointer does nothing, so the null result of a failed MakeWorkingCopy may be
  // passed here too.
  std::free(copy);
}

} // namespace hvl
