#include "installer/stored.h"

#include <cwchar>

#include "installer/installer.h"

namespace hvl {

void GetDefaults(const wchar_t *dsn, AttrEntry *table, std::uint16_t mode) {
  Installer &inst = ActiveInstaller();
  // The keys of one data source, read one by one, from one look at its file.
  inst.BeginReads();
  for (int i = 0; i < kAttrCount; ++i) {
    AttrEntry &e = table[i];
    if (e.supplied == 1 || e.iniKey == nullptr)
      continue;
    inst.SetConfigMode(mode);
    int length = 0;
    if (!inst.GetKeywordValueW(dsn, e.iniKey, e.value, static_cast<int>(e.maxLen), &length))
      std::wcscpy(e.value, e.defValue);
    e.value[kValueSize - 1] = 0; // whatever the library left, the value stays terminated
    if (e.value[0] != 0)
      e.supplied = 1;
  }
  inst.EndReads();
}

} // namespace hvl
