#include "installer/stored.h"

#include <cstdio>
#include <cstdlib>
#include <cwchar>
#include <string>
#include <string_view>

#include "installer/installer.h"
#include "text/hvltext.h"
#include "unicode/utf8.h"

namespace hvl {

namespace {

// The installer hands stored bytes that are not UTF-8 to a wide read as
// U+FFFD. Only where one shows up are the bytes themselves read, to tell a
// stored U+FFFD from a stray byte. True when the value is UTF-8; otherwise
// `status` says where it is not.
bool StoredValueIsUtf8(Installer &inst, const wchar_t *dsn, const AttrEntry &e, std::uint16_t mode,
                       StoredStatus &status) {
  if (std::wcschr(e.value, wchar_t{0xFFFD}) == nullptr)
    return true;
  char *dsn8 = convert_wchar_to_char(dsn);
  char *key8 = convert_wchar_to_char(e.iniKey);
  bool ok = true;
  if (dsn8 != nullptr && key8 != nullptr) {
    int length = 0;
    inst.SetConfigMode(mode);
    if (inst.GetKeywordValue(dsn8, key8, nullptr, 0, &length) && length > 0) {
      std::string bytes(static_cast<std::size_t>(length) + 1, '\0');
      inst.SetConfigMode(mode);
      if (inst.GetKeywordValue(dsn8, key8, bytes.data(), length + 1, nullptr)) {
        bytes.resize(static_cast<std::size_t>(length));
        std::string_view s = bytes;
        for (std::size_t i = 0; i < s.size();) {
          char32_t c;
          std::size_t n = unicode::DecodeUtf8(s, i, &c);
          if (n == 0) {
            ok = false;
            std::snprintf(status.message, sizeof status.message,
                          "The stored value of \"%s\" of the data source \"%.80s\" is not valid "
                          "UTF-8 (byte 0x%02X at offset %zu).",
                          key8, dsn8, static_cast<unsigned char>(s[i]), i);
            break;
          }
          i += n;
        }
      }
    }
  }
  std::free(dsn8);
  std::free(key8);
  return ok;
}

} // namespace

StoredStatus GetDefaults(const wchar_t *dsn, AttrEntry *table, std::uint16_t mode) {
  StoredStatus status;
  Installer &inst = ActiveInstaller();
  // The keys of one data source, read one by one, from one look at its file.
  inst.BeginReads();
  for (int i = 0; i < kAttrCount; ++i) {
    AttrEntry &e = table[i];
    if (e.supplied == 1 || e.iniKey == nullptr)
      continue;
    inst.SetConfigMode(mode);
    int length = 0;
    // The whole value buffer, not maxLen: maxLen bounds what a dialog field
    // takes, not what another tool may have stored, and a stored value that
    // nobody edits is handed on whole.
    if (!inst.GetKeywordValueW(dsn, e.iniKey, e.value, kValueSize, &length))
      std::wcscpy(e.value, e.defValue);
    e.value[kValueSize - 1] = 0; // whatever the library left, the value stays terminated
    if (length > kValueSize - 1) {
      // Cut, it would be another value: refused, never handed on.
      char *dsn8 = convert_wchar_to_char(dsn);
      char *key8 = convert_wchar_to_char(e.iniKey);
      std::snprintf(status.message, sizeof status.message,
                    "The stored value of \"%s\" of the data source \"%.80s\" is %d characters "
                    "long; at most %d can be used.",
                    key8 != nullptr ? key8 : "", dsn8 != nullptr ? dsn8 : "", length,
                    kValueSize - 1);
      std::free(dsn8);
      std::free(key8);
      status.tooLong = true;
      status.entry = i;
      break;
    }
    if (!StoredValueIsUtf8(inst, dsn, e, mode, status)) {
      status.badText = true;
      status.entry = i;
      break;
    }
    if (e.value[0] != 0)
      e.supplied = 1;
  }
  inst.EndReads();
  return status;
}

} // namespace hvl
