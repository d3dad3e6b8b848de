#include "entry/configdriver.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <string>

#include "dialogs/confirmadm.h"
#include "installer/installer.h"
#include "text/hvltext.h"

namespace hvl {

namespace {

// One buffer for the whole call: the answer of the lookup, the path the
// install reports back, and each key=value string of a configure request.
constexpr std::size_t kWorkBytes = 16384;
constexpr int kWorkNarrow = static_cast<int>(kWorkBytes);
constexpr int kWorkWide = static_cast<int>(kWorkBytes / sizeof(wchar_t));

constexpr char kDriversSection[] = "ODBC Drivers";
constexpr wchar_t kDriversSectionW[] = L"ODBC Drivers";
constexpr char kDriversFile[] = "odbcinst.ini";
constexpr wchar_t kDriversFileW[] = L"odbcinst.ini";
constexpr char kOverwriteQuestion[] = "Are you sure you want to overwrite this driver ?";
constexpr wchar_t kOverwriteQuestionW[] = L"Are you sure you want to overwrite this driver ?";

constexpr char kAlreadyInstalled[] = "Driver already installed previously.";
constexpr char kCouldNotAdd[] = "Could not add the driver informations.";
constexpr char kCouldNotRemove[] = "Could not remove driver informations.";
constexpr char kNotEnoughParameters[] = "No enough parameters for configuration.";

// The sections that the drivers file keeps for itself: never a driver.
constexpr const char *kReservedSections[] = {"ODBC", "ODBC Data Sources", "ODBC Drivers"};

union WorkBuffer {
  char narrow[kWorkNarrow];
  wchar_t wide[kWorkWide];
};

// Narrow and wide text, so that each step is written once for both.
struct Narrow {
  using Char = char;
  static constexpr int kSize = kWorkNarrow;
  static constexpr const char *kSection = kDriversSection;
  static constexpr const char *kFile = kDriversFile;
  static constexpr const char *kQuestion = kOverwriteQuestion;
  static Char *Work(WorkBuffer &w) { return w.narrow; }
  static std::size_t Length(const Char *s) { return std::strlen(s); }
  static const Char *Find(const Char *s, Char c) { return std::strchr(s, c); }
  static int Lookup(Installer &inst, const Char *driver, Char *buffer) {
    return inst.GetPrivateProfileString(kSection, driver, "", buffer, kSize, kFile);
  }
  static int Confirm(HWND window, const Char *driver) {
    return confirmbox(window, driver, kQuestion);
  }
  static BOOL Install(Installer &inst, const Char *args, Char *pathOut) {
    return inst.InstallDriverEx(args, nullptr, pathOut, kSize, nullptr, ODBC_INSTALL_COMPLETE,
                                nullptr);
  }
  static BOOL Remove(Installer &inst, const Char *driver) {
    return inst.RemoveDriver(driver, TRUE, nullptr);
  }
  static BOOL Write(Installer &inst, const Char *driver, const Char *key, const Char *value) {
    return inst.WritePrivateProfileString(driver, key, value, kFile);
  }
  // The key names of the driver's own section: non-zero when it has any.
  static int Keys(Installer &inst, const Char *driver, Char *buffer) {
    return inst.GetPrivateProfileString(driver, nullptr, "", buffer, kSize, kFile);
  }
  static std::string Text(const Char *s) { return s; }
};

struct Wide {
  using Char = wchar_t;
  static constexpr int kSize = kWorkWide;
  static constexpr const wchar_t *kSection = kDriversSectionW;
  static constexpr const wchar_t *kFile = kDriversFileW;
  static constexpr const wchar_t *kQuestion = kOverwriteQuestionW;
  static Char *Work(WorkBuffer &w) { return w.wide; }
  static std::size_t Length(const Char *s) { return std::wcslen(s); }
  static const Char *Find(const Char *s, Char c) { return std::wcschr(s, c); }
  static int Lookup(Installer &inst, const Char *driver, Char *buffer) {
    return inst.GetPrivateProfileStringW(kSection, driver, L"", buffer, kSize, kFile);
  }
  static int Confirm(HWND window, const Char *driver) {
    return confirmboxw(window, driver, kQuestion);
  }
  static BOOL Install(Installer &inst, const Char *args, Char *pathOut) {
    return inst.InstallDriverExW(args, nullptr, pathOut, kSize, nullptr, ODBC_INSTALL_COMPLETE,
                                 nullptr);
  }
  static BOOL Remove(Installer &inst, const Char *driver) {
    return inst.RemoveDriverW(driver, TRUE, nullptr);
  }
  static BOOL Write(Installer &inst, const Char *driver, const Char *key, const Char *value) {
    return inst.WritePrivateProfileStringW(driver, key, value, kFile);
  }
  static int Keys(Installer &inst, const Char *driver, Char *buffer) {
    return inst.GetPrivateProfileStringW(driver, nullptr, L"", buffer, kSize, kFile);
  }
  static std::string Text(const Char *s) {
    char *utf8 = convert_wchar_to_char(s);
    std::string out = utf8 != nullptr ? utf8 : "";
    std::free(utf8);
    return out;
  }
};

// Names in the drivers file match ignoring ASCII case only, as the
// installer libraries match sections.
std::uint32_t Unit(char c) {
  return static_cast<unsigned char>(c);
}
std::uint32_t Unit(wchar_t c) {
  return static_cast<std::uint32_t>(c);
}
template <class A, class B> bool SameName(const A *a, const B *b) {
  for (std::size_t i = 0;; ++i) {
    std::uint32_t x = Unit(a[i]), y = Unit(b[i]);
    x += x - 'A' < 26u ? 32 : 0;
    y += y - 'A' < 26u ? 32 : 0;
    if (x != y)
      return false;
    if (x == 0)
      return true;
  }
}

template <class T>
BOOL Install(Installer &inst, HWND window, const typename T::Char *driver,
             const typename T::Char *args, UWORD mode, WorkBuffer &work) {
  // The list registers the driver it names first; the question below asks
  // about `driver`. Were they two drivers, the other one would be
  // overwritten without a question.
  if (args != nullptr && args[0] != 0 && !SameName(args, driver)) {
    std::string message = "The driver name \"" + T::Text(driver) +
                          "\" is not the name that the list registers, \"" + T::Text(args) + "\".";
    inst.PostInstallerError(ODBC_ERROR_INVALID_NAME, message.c_str());
    return FALSE;
  }
  inst.SetConfigMode(mode);
  if (window != nullptr && T::Lookup(inst, driver, T::Work(work)) != 0 &&
      T::Confirm(window, driver) == 0) {
    inst.PostInstallerError(ODBC_ERROR_DRIVER_SPECIFIC, kAlreadyInstalled);
    return FALSE;
  }
  inst.SetConfigMode(mode);
  if (T::Install(inst, args, T::Work(work)) == FALSE) {
    inst.PostInstallerError(ODBC_ERROR_DRIVER_SPECIFIC, kCouldNotAdd);
    return FALSE;
  }
  return TRUE;
}

template <class T> BOOL Remove(Installer &inst, const typename T::Char *driver, UWORD mode) {
  inst.SetConfigMode(mode);
  if (T::Remove(inst, driver) == FALSE) {
    inst.PostInstallerError(ODBC_ERROR_DRIVER_SPECIFIC, kCouldNotRemove);
    return FALSE;
  }
  return TRUE;
}

template <class T>
BOOL Configure(Installer &inst, const typename T::Char *driver, const typename T::Char *args,
               UWORD mode, WorkBuffer &work) {
  using Char = typename T::Char;
  if (args == nullptr || args[0] == 0) {
    inst.PostInstallerError(ODBC_ERROR_DRIVER_SPECIFIC, kNotEnoughParameters);
    return FALSE;
  }
  // Only a registered driver's section is written: the file's own sections
  // hold the driver manager's settings and lists, and a section made up for
  // a name would be a driver to every program that reads the file.
  for (const char *reserved : kReservedSections)
    if (SameName(driver, reserved)) {
      std::string message = "\"" + T::Text(driver) +
                            "\" is a section that the drivers file keeps for itself, not a driver.";
      inst.PostInstallerError(ODBC_ERROR_INVALID_NAME, message.c_str());
      return FALSE;
    }
  inst.SetConfigMode(mode);
  if (T::Keys(inst, driver, T::Work(work)) == 0) {
    std::string message = "The driver \"" + T::Text(driver) + "\" is not registered.";
    inst.PostInstallerError(ODBC_ERROR_COMPONENT_NOT_FOUND, message.c_str());
    return FALSE;
  }
  Char *copy = T::Work(work);
  for (const Char *s = args; *s != 0; s += T::Length(s) + 1) {
    // A string longer than the buffer is cut to fit it.
    std::size_t n = T::Length(s);
    if (n > static_cast<std::size_t>(T::kSize - 1))
      n = static_cast<std::size_t>(T::kSize - 1);
    std::memcpy(copy, s, n * sizeof(Char));
    copy[n] = 0;

    const Char *value = nullptr;
    if (Char *equals = const_cast<Char *>(T::Find(copy, Char('=')))) {
      *equals = 0;
      if (equals[1] != 0)
        value = equals + 1;
    }
    inst.SetConfigMode(mode);
    // Nothing is posted here and nothing is called after a failed write:
    // every installer operation starts by emptying the error queue, and the
    // caller is to read the installer library's own reason.
    if (T::Write(inst, driver, copy, value) == FALSE)
      return FALSE;
  }
  return TRUE;
}

template <class T>
BOOL Run(HWND window, WORD request, const typename T::Char *driver, const typename T::Char *args) {
  Installer &inst = ActiveInstaller();
  WorkBuffer work;
  std::memset(&work, 0, sizeof work);
  UWORD mode = ODBC_USER_DSN;

  if (request < ODBC_INSTALL_DRIVER || request > ODBC_CONFIG_DRIVER_MAX) {
    inst.PostInstallerError(ODBC_ERROR_INVALID_REQUEST_TYPE, nullptr);
    return FALSE;
  }
  if (driver == nullptr || T::Length(driver) == 0) {
    inst.PostInstallerError(ODBC_ERROR_INVALID_NAME, nullptr);
    return FALSE;
  }
  inst.GetConfigMode(&mode);

  switch (request) {
  case ODBC_INSTALL_DRIVER: return Install<T>(inst, window, driver, args, mode, work);
  case ODBC_REMOVE_DRIVER: return Remove<T>(inst, driver, mode);
  case ODBC_CONFIG_DRIVER: return Configure<T>(inst, driver, args, mode, work);
  default: inst.PostInstallerError(ODBC_ERROR_REQUEST_FAILED, nullptr); return FALSE;
  }
}

} // namespace

BOOL ConfigDriver_Internal(HWND window, WORD request, const void *driver, const void *args, void *,
                           WORD, WORD *messageLength, int wideFlag) {
  BOOL result = wideFlag != 0 ? Run<Wide>(window, request, static_cast<const wchar_t *>(driver),
                                          static_cast<const wchar_t *>(args))
                              : Run<Narrow>(window, request, static_cast<const char *>(driver),
                                            static_cast<const char *>(args));
  if (messageLength != nullptr)
    *messageLength = 0;
  return result;
}

} // namespace hvl
