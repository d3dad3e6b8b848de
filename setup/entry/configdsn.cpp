#include "entry/configdsn.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <string>

#include "model/attrs.h"
#include "model/parse.h"
#include "dialogs/hvlsetup.h"
#include "installer/installer.h"
#include "installer/stored.h"
#include "text/hvltext.h"

namespace hvl {

namespace {

// Sized like the installer's own data source names; a longer old name is cut.
constexpr std::size_t kOldNameSize = 255;

// The installer's first error, kept for a caller's queue that must be
// emptied (a batch's abort empties it): its code (0 when there is none) and
// its message.
struct FirstError {
  DWORD code = 0;
  std::string message;
};

FirstError FirstInstallerError(Installer &inst) {
  FirstError first;
  char text[512] = {};
  WORD length = 0;
  if (inst.InstallerError(1, &first.code, text, sizeof text, &length) == SQL_SUCCESS)
    first.message = text;
  else
    first.code = 0;
  return first;
}

// Entry 0's value is the data source name in every call below. Writes the
// data source and its supplied values (with `only` non-null, just the entries it
// marks: a value nobody changed is not written at all, so it can neither
// change nor fail), and for a rename (`oldName` non-null)
// removes the data source under its old name, all in one batch of writes
// where the installer has them: the files change whole or not at all. False
// when something the user confirmed was not stored: the data source's name
// was refused (nothing is written then, and the installer's error stays for
// the caller), or one of its values was (then, in a batch, nothing is
// written and the message says which value and why; without one, the values
// before it are stored). The message of a failure is also left in *refusal.
bool WriteBack(const AttrEntry *table, const void *driver, int wideFlag, UWORD mode,
               const wchar_t *oldName, const bool *only, std::string *refusal) {
  Installer &inst = ActiveInstaller();
  const wchar_t *name = table[ATTR_DSN].value;
  const bool batch = inst.BeginWrites();
  inst.SetConfigMode(mode);
  BOOL registered = FALSE;
  if (wideFlag != 0) {
    registered = inst.WriteDSNToIniW(name, static_cast<const wchar_t *>(driver));
  } else if (char *name8 = convert_wchar_to_char(name)) {
    registered = inst.WriteDSNToIni(name8, static_cast<const char *>(driver));
    std::free(name8);
  } else {
    inst.PostInstallerError(ODBC_ERROR_OUT_OF_MEM, nullptr);
  }
  if (registered == FALSE) {
    FirstError why = FirstInstallerError(inst);
    if (batch) {
      inst.AbortWrites();
      if (why.code != 0)
        inst.PostInstallerError(why.code, why.message.empty() ? nullptr : why.message.c_str());
    }
    *refusal = why.message;
    return false;
  }

  const wchar_t *refused = nullptr;
  std::string why;
  for (int i = 0; i < kAttrCount && !(batch && refused != nullptr); ++i) {
    const AttrEntry &e = table[i];
    if (e.iniKey == nullptr || e.supplied != 1 || (only != nullptr && !only[i]))
      continue;
    inst.SetConfigMode(mode);
    BOOL stored = FALSE;
    if (wideFlag != 0) {
      stored =
          inst.SetKeywordValueW(name, e.iniKey, e.value, static_cast<int>(std::wcslen(e.value)));
    } else {
      char *name8 = convert_wchar_to_char(name);
      char *key8 = convert_wchar_to_char(e.iniKey);
      char *value8 = convert_wchar_to_char(e.value);
      if (name8 != nullptr && key8 != nullptr && value8 != nullptr)
        stored = inst.SetKeywordValue(name8, key8, value8, static_cast<int>(std::strlen(value8)));
      std::free(name8);
      std::free(key8);
      std::free(value8);
    }
    if (stored == FALSE && refused == nullptr) {
      refused = e.iniKey;
      why = FirstInstallerError(inst).message;
    }
  }
  if (refused == nullptr) {
    // A rename: the data source now lives under the new name. A change of
    // letter case alone names the same data source and removes nothing.
    if (oldName != nullptr && wcscasecmp(oldName, name) != 0) {
      inst.SetConfigMode(mode);
      if (wideFlag != 0) {
        inst.RemoveDSNFromIniW(oldName);
      } else if (char *old8 = convert_wchar_to_char(oldName)) {
        inst.RemoveDSNFromIni(old8);
        std::free(old8);
      }
    }
    return !batch || inst.CommitWrites();
  }
  if (batch)
    inst.AbortWrites();
  // Later writes, or the abort, have cleared the refusal's own error: say
  // which value it was, and why.
  char *key8 = convert_wchar_to_char(refused);
  char *name8 = convert_wchar_to_char(name);
  std::string message = std::string("The value of \"") + (key8 != nullptr ? key8 : "") +
                        "\" could not be stored for the data source \"" +
                        (name8 != nullptr ? name8 : "") + "\"";
  if (!why.empty())
    message += ": " + why;
  if (message.back() != '.')
    message += '.';
  if (batch)
    message += " Nothing was stored.";
  std::free(key8);
  std::free(name8);
  inst.PostInstallerError(ODBC_ERROR_REQUEST_FAILED, message.c_str());
  *refusal = message;
  return false;
}

// Where a name leads among the data sources of `mode`: the alert that the
// setup dialog shows when the name belongs to a data source already (listed
// under "ODBC Data Sources", or a section of its own, as other tools write
// them; names match ignoring case, as the files' readers match them), else
// the empty text. Writing under that name would take the data source over:
// its driver and listing replaced, its keys merged with ours.
std::string TakenName(const wchar_t *name, UWORD mode) {
  Installer &inst = ActiveInstaller();
  constexpr int kSize = 4096;
  std::wstring driver(kSize, L'\0');
  inst.SetConfigMode(mode);
  bool taken = inst.GetPrivateProfileStringW(L"ODBC Data Sources", name, L"", driver.data(), kSize,
                                             L"odbc.ini") > 0;
  if (!taken) {
    std::wstring keys(kSize, L'\0');
    inst.SetConfigMode(mode);
    taken = inst.GetPrivateProfileStringW(name, nullptr, L"", keys.data(), kSize, L"odbc.ini") > 0;
    if (taken) {
      inst.SetConfigMode(mode);
      inst.GetPrivateProfileStringW(name, L"Driver", L"", driver.data(), kSize, L"odbc.ini");
    }
  }
  if (!taken)
    return {};
  char *name8 = convert_wchar_to_char(name);
  char *driver8 = convert_wchar_to_char(driver.c_str());
  std::string alert =
      "A data source named \"" + std::string(name8 != nullptr ? name8 : "") + "\" exists already";
  if (driver8 != nullptr && driver8[0] != 0)
    alert += " (driver \"" + std::string(driver8) + "\")";
  alert += ". Choose another name, or remove that data source first.";
  std::free(name8);
  std::free(driver8);
  return alert;
}

// The alert of the setup dialog for a name that the installer would refuse
// as a data source name, else the empty text. It names the name and, where
// it can tell, what is wrong with it, so that the user corrects it in the
// open dialog instead of losing every edit to a failed write.
std::string InvalidName(const wchar_t *name) {
  if (ActiveInstaller().ValidDSNW(name) != FALSE)
    return {};
  std::size_t length = std::wcslen(name);
  std::string why;
  if (length > 32)
    why = "it has " + std::to_string(length) + " characters, at most 32 are allowed";
  else if (length > 0 && (name[0] == L' ' || name[length - 1] == L' '))
    why = "it begins or ends with a space";
  else if (std::wcspbrk(name, L"[]{}(),;?*=!@\\") != nullptr)
    why = "it holds one of the characters []{}(),;?*=!@\\";
  char *name8 = convert_wchar_to_char(name);
  std::string alert =
      "The data source name \"" + std::string(name8 != nullptr ? name8 : "") + "\" cannot be used";
  std::free(name8);
  if (!why.empty())
    alert += ": " + why;
  alert += ". A data source name has 1 to 32 characters, without []{}(),;?*=!@\\, control "
           "characters, a leading '#' or spaces at either end.";
  return alert;
}

} // namespace

BOOL ConfigDSN_Internal(HWND parent, WORD request, const void *driver, const void *attributes,
                        int wideFlag) {
  Installer &inst = ActiveInstaller();
  UWORD mode = ODBC_BOTH_DSN;
  inst.GetConfigMode(&mode);

  WorkingCopy owner(MakeWorkingCopy());
  AttrEntry *table = owner.get();
  if (table == nullptr) {
    inst.PostInstallerError(ODBC_ERROR_OUT_OF_MEM, nullptr);
    return FALSE;
  }
  ParseStatus parsed = ParseAttributes(attributes, table, wideFlag);
  wchar_t *name = table[ATTR_DSN].value;

  // Text that is not UTF-8 would be taken as some other text: a name that
  // a peer's wide call cut to a byte per character ("k\u00f6ln" becomes "k"
  // and stray bytes) would remove or rename a data source the caller never
  // named, and a value would be stored changed.
  if (parsed.badText) {
    inst.PostInstallerError(parsed.entry == ATTR_DSN ? ODBC_ERROR_INVALID_NAME
                                                     : ODBC_ERROR_INVALID_KEYWORD_VALUE,
                            parsed.message);
    return FALSE;
  }
  // A value longer than a value can be would be stored, or a data source
  // looked up, under another value: refused, whatever the request.
  if (parsed.cut) {
    char message[160];
    CutMessage(parsed, table, message, sizeof message);
    inst.PostInstallerError(parsed.cutEntry == ATTR_DSN ? ODBC_ERROR_INVALID_NAME
                                                        : ODBC_ERROR_INVALID_KEYWORD_VALUE,
                            message);
    return FALSE;
  }

  // What the caller's attributes gave, which is stored whether the user
  // touches it or not.
  bool given[kAttrCount];
  for (int i = 0; i < kAttrCount; ++i)
    given[i] = table[i].supplied == 1;

  switch (request) {
  case ODBC_REMOVE_DSN: {
    if (table[ATTR_DSN].supplied == 0)
      return FALSE;
    inst.SetConfigMode(mode);
    return inst.RemoveDSNFromIniW(name);
  }
  case ODBC_CONFIG_DSN:
  case ODBC_ADD_DSN: {
    // A new data source starts from what is kept under a name that no real
    // data source can have, and never from the name in the list.
    StoredStatus stored = GetDefaults(request == ODBC_ADD_DSN ? L"; noentry ;" : name, table, mode);
    if (stored.Refused()) {
      // Shown and confirmed, the value would be stored changed.
      inst.PostInstallerError(ODBC_ERROR_INVALID_KEYWORD_VALUE, stored.message);
      return FALSE;
    }
    if (request == ODBC_ADD_DSN)
      name[0] = 0;
    break;
  }
  default: inst.PostInstallerError(ODBC_ERROR_REQUEST_FAILED, nullptr); return FALSE;
  }

  wchar_t oldName[kOldNameSize];
  std::wcsncpy(oldName, name, kOldNameSize - 1);
  oldName[kOldNameSize - 1] = 0;

  if (parent != nullptr) {
    std::int32_t confirmed = 0;
    std::int32_t add = request == ODBC_ADD_DSN ? 1 : 0;
    // A new name must be one the installer takes, and not another data
    // source's; the data source's own name, in any ASCII letter case (the
    // store's one rule), is its own.
    NameCheck check = [&](const wchar_t *newName) -> std::string {
      if (std::string invalid = InvalidName(newName); !invalid.empty())
        return invalid;
      if (request == ODBC_CONFIG_DSN && wcscasecmp(oldName, newName) == 0)
        return {};
      return TakenName(newName, mode);
    };
    // A data source configured under its own name gets what the caller gave
    // and what the user changed, nothing else: a stored value nobody touched
    // stays as it is in the file (also one the store would now refuse to
    // write), and a default the dialog showed for a missing key stays
    // unwritten. A new or renamed data source gets every value. What was not
    // stored whole must not lose the data source under its old name, nor
    // pass for done.
    std::string refusal;
    auto writeBack = [&]() {
      bool only[kAttrCount];
      bool same = request == ODBC_CONFIG_DSN && std::wcscmp(oldName, name) == 0;
      for (int i = 0; i < kAttrCount; ++i)
        only[i] = given[i] || table[i].changed == 1;
      return WriteBack(table, driver, wideFlag, mode,
                       request == ODBC_CONFIG_DSN ? oldName : nullptr, same ? only : nullptr,
                       &refusal);
    };
    // Stored from the dialog's OK, so that a refused value is shown while
    // the dialog, and every edit in it, is still there.
    bool stored = false;
    OkStore store = [&]() -> std::string {
      if (writeBack()) {
        stored = true;
        return {};
      }
      return refusal.empty() ? "The data source could not be stored." : refusal;
    };
    if (wideFlag != 0) {
      confirmed = create_hvlsetup(parent, name, static_cast<const wchar_t *>(driver), table, add,
                                  check, store);
    } else if (wchar_t *wideDriver = convert_char_to_wchar(static_cast<const char *>(driver))) {
      confirmed = create_hvlsetup(parent, name, wideDriver, table, add, check, store);
      std::free(wideDriver);
    }

    if (confirmed != 0 && name[0] != 0 && !stored && !writeBack())
      return FALSE;
  }

  return TRUE;
}

} // namespace hvl
