#include "installer/installer.h"

#include <dlfcn.h>

#include <cstdio>
#include <mutex>
#include <string>
#include <vector>

namespace hvl {

namespace {

// libpelmarinst's entry points, looked up on a handle of our own so that no
// other library's definitions of the same names can stand in for them.
struct Api {
  void *handle = nullptr;
  std::string failure; // why the library could not be had, when it could not
  decltype(&::SQLGetConfigMode) getConfigMode = nullptr;
  decltype(&::SQLSetConfigMode) setConfigMode = nullptr;
  decltype(&::SQLGetKeywordValue) getKeywordValue = nullptr;
  decltype(&::SQLGetKeywordValueW) getKeywordValueW = nullptr;
  decltype(&::SQLSetKeywordValue) setKeywordValue = nullptr;
  decltype(&::SQLSetKeywordValueW) setKeywordValueW = nullptr;
  decltype(&::SQLWriteDSNToIni) writeDSNToIni = nullptr;
  decltype(&::SQLWriteDSNToIniW) writeDSNToIniW = nullptr;
  decltype(&::SQLRemoveDSNFromIni) removeDSNFromIni = nullptr;
  decltype(&::SQLRemoveDSNFromIniW) removeDSNFromIniW = nullptr;
  decltype(&::SQLValidDSNW) validDSNW = nullptr;
  decltype(&::SQLGetPrivateProfileString) getPrivateProfileString = nullptr;
  decltype(&::SQLGetPrivateProfileStringW) getPrivateProfileStringW = nullptr;
  decltype(&::SQLWritePrivateProfileString) writePrivateProfileString = nullptr;
  decltype(&::SQLWritePrivateProfileStringW) writePrivateProfileStringW = nullptr;
  decltype(&::SQLInstallDriverEx) installDriverEx = nullptr;
  decltype(&::SQLInstallDriverExW) installDriverExW = nullptr;
  decltype(&::SQLRemoveDriver) removeDriver = nullptr;
  decltype(&::SQLRemoveDriverW) removeDriverW = nullptr;
  decltype(&::SQLPostInstallerError) postInstallerError = nullptr;
  decltype(&::SQLInstallerError) installerError = nullptr;
  // Optional: a libpelmarinst without spans of reads serves every read fresh.
  decltype(&::pelmarinst_begin_reads) beginReads = nullptr;
  decltype(&::pelmarinst_end_reads) endReads = nullptr;
  // Optional too: without batches, each write reaches its file at once.
  decltype(&::pelmarinst_begin_writes) beginWrites = nullptr;
  decltype(&::pelmarinst_commit_writes) commitWrites = nullptr;
  decltype(&::pelmarinst_abort_writes) abortWrites = nullptr;
};

template <typename Fn> bool Bind(Api &api, Fn *out, const char *name) {
  *out = reinterpret_cast<Fn>(::dlsym(api.handle, name));
  if (*out == nullptr && api.failure.empty())
    api.failure = std::string("libpelmarinst has no ") + name;
  return *out != nullptr;
}

constexpr char kSoname[] = "libpelmarinst.so.1";

// libpelmarinst as this process should have it: the copy it already holds,
// else the one of the kit the setup library belongs to (the bundle lies five
// folders below the kit's prefix, and the build tree is laid out the same
// way), else whatever the system's search finds. The setup library's own
// path is asked of dladdr rather than left to its run path: a host that
// interposes dlopen (the sanitizers do) makes itself the caller whose run
// path the loader would search.
void *OpenPelmarinst(std::string *failure) {
  if (void *held = ::dlopen(kSoname, RTLD_NOW | RTLD_NOLOAD))
    return held;
  Dl_info self{};
  if (::dladdr(reinterpret_cast<void *>(&OpenPelmarinst), &self) != 0 &&
      self.dli_fname != nullptr) {
    std::string folder = self.dli_fname;
    folder.erase(folder.rfind('/') == std::string::npos ? 0 : folder.rfind('/'));
    for (const char *libdir : {HVL_INSTALL_LIBDIR, "lib"}) {
      std::string path = folder + "/../../../../../" + libdir + "/" + kSoname;
      if (void *lib = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL))
        return lib;
    }
  }
  void *lib = ::dlopen(kSoname, RTLD_NOW | RTLD_LOCAL);
  if (lib == nullptr) {
    const char *why = ::dlerror();
    *failure =
        std::string("the installer library cannot be loaded: ") + (why != nullptr ? why : kSoname);
  }
  return lib;
}

// Loaded once per process and never unloaded.
const Api &Pelmarinst() {
  static const Api api = [] {
    Api a;
    a.handle = OpenPelmarinst(&a.failure);
    if (a.handle == nullptr)
      return a;
    bool ok = Bind(a, &a.getConfigMode, "SQLGetConfigMode") &&
              Bind(a, &a.setConfigMode, "SQLSetConfigMode") &&
              Bind(a, &a.getKeywordValue, "SQLGetKeywordValue") &&
              Bind(a, &a.getKeywordValueW, "SQLGetKeywordValueW") &&
              Bind(a, &a.setKeywordValue, "SQLSetKeywordValue") &&
              Bind(a, &a.setKeywordValueW, "SQLSetKeywordValueW") &&
              Bind(a, &a.writeDSNToIni, "SQLWriteDSNToIni") &&
              Bind(a, &a.writeDSNToIniW, "SQLWriteDSNToIniW") &&
              Bind(a, &a.removeDSNFromIni, "SQLRemoveDSNFromIni") &&
              Bind(a, &a.removeDSNFromIniW, "SQLRemoveDSNFromIniW") &&
              Bind(a, &a.validDSNW, "SQLValidDSNW") &&
              Bind(a, &a.getPrivateProfileString, "SQLGetPrivateProfileString") &&
              Bind(a, &a.getPrivateProfileStringW, "SQLGetPrivateProfileStringW") &&
              Bind(a, &a.writePrivateProfileString, "SQLWritePrivateProfileString") &&
              Bind(a, &a.writePrivateProfileStringW, "SQLWritePrivateProfileStringW") &&
              Bind(a, &a.installDriverEx, "SQLInstallDriverEx") &&
              Bind(a, &a.installDriverExW, "SQLInstallDriverExW") &&
              Bind(a, &a.removeDriver, "SQLRemoveDriver") &&
              Bind(a, &a.removeDriverW, "SQLRemoveDriverW") &&
              Bind(a, &a.postInstallerError, "SQLPostInstallerError") &&
              Bind(a, &a.installerError, "SQLInstallerError");
    if (!ok)
      a.handle = nullptr; // half a library is none: every call fails alike
    if (a.handle != nullptr) {
      a.beginReads =
          reinterpret_cast<decltype(a.beginReads)>(::dlsym(a.handle, "pelmarinst_begin_reads"));
      a.endReads =
          reinterpret_cast<decltype(a.endReads)>(::dlsym(a.handle, "pelmarinst_end_reads"));
      a.beginWrites =
          reinterpret_cast<decltype(a.beginWrites)>(::dlsym(a.handle, "pelmarinst_begin_writes"));
      a.commitWrites =
          reinterpret_cast<decltype(a.commitWrites)>(::dlsym(a.handle, "pelmarinst_commit_writes"));
      a.abortWrites =
          reinterpret_cast<decltype(a.abortWrites)>(::dlsym(a.handle, "pelmarinst_abort_writes"));
    }
    return a;
  }();
  return api;
}

thread_local EntryScope *tCurrent = nullptr;

// True when `symbol` is defined in the object that `base` starts.
bool DefinedIn(void *symbol, void *base) {
  Dl_info info{};
  return symbol != nullptr && ::dladdr(symbol, &info) != 0 && info.dli_fbase == base;
}

EntryScope::Host FindHostOf(const Dl_info &caller);

// The host of a call whose code returns to `returnAddress`: the object that
// holds that address, when it is an installer library of its own (it
// defines both functions itself) and not libpelmarinst.
//
// The answer for an object is kept while the object stays where it was
// loaded: finding it out opens the caller's file (dlopen with RTLD_NOLOAD),
// which the connection prompt, called on every connect, should not pay each
// time. An object unloaded and another loaded at the same address under the
// same name is the same library again.
EntryScope::Host FindHost(const void *returnAddress) {
  Dl_info caller{};
  if (returnAddress == nullptr || ::dladdr(returnAddress, &caller) == 0 ||
      caller.dli_fname == nullptr || caller.dli_fbase == nullptr)
    return EntryScope::Host{};
  struct Known {
    void *base;
    std::string name;
    EntryScope::Host host;
  };
  static std::mutex mutex;
  static std::vector<Known> known;
  {
    std::lock_guard lock(mutex);
    for (const Known &k : known)
      if (k.base == caller.dli_fbase && k.name == caller.dli_fname)
        return k.host;
  }
  EntryScope::Host host = FindHostOf(caller);
  std::lock_guard lock(mutex);
  if (known.size() >= 16)
    known.erase(known.begin());
  known.push_back(Known{caller.dli_fbase, caller.dli_fname, host});
  return host;
}

EntryScope::Host FindHostOf(const Dl_info &caller) {
  EntryScope::Host host;
  const Api &api = Pelmarinst();
  if (api.handle != nullptr &&
      DefinedIn(reinterpret_cast<void *>(api.getConfigMode), caller.dli_fbase))
    return host;
  // RTLD_NOLOAD finds the caller whatever scope it was loaded in (a host may
  // hold its installer library privately) and never loads anything.
  void *handle = ::dlopen(caller.dli_fname, RTLD_LAZY | RTLD_NOLOAD);
  if (handle == nullptr)
    return host;
  void *getMode = ::dlsym(handle, "SQLGetConfigMode");
  void *post = ::dlsym(handle, "SQLPostInstallerError");
  if (DefinedIn(getMode, caller.dli_fbase) && DefinedIn(post, caller.dli_fbase)) {
    host.getMode = reinterpret_cast<decltype(host.getMode)>(getMode);
    host.post = reinterpret_cast<decltype(host.post)>(post);
    // unixODBC 2.3.12 and later export the emptying of their cache of reads.
    void *clear = ::dlsym(handle, "__clear_ini_cache");
    if (DefinedIn(clear, caller.dli_fbase))
      host.clearCache = reinterpret_cast<decltype(host.clearCache)>(clear);
  }
  // The caller is running: dropping the reference NOLOAD took unloads nothing.
  ::dlclose(handle);
  return host;
}

} // namespace

// The real installer: libpelmarinst through its own handle. With a host, what
// libpelmarinst's error queue gains during an operation is posted to the host
// as soon as the operation returns.
class PelmarInstaller final : public Installer {
public:
  BOOL GetConfigMode(UWORD *mode) override { return Call(&Api::getConfigMode, mode); }
  BOOL SetConfigMode(UWORD mode) override { return Call(&Api::setConfigMode, mode); }
  BOOL GetKeywordValue(LPCSTR dsn, LPCSTR key, LPSTR buffer, int bufferSize, int *length) override {
    return Call(&Api::getKeywordValue, dsn, key, buffer, bufferSize, length);
  }
  BOOL GetKeywordValueW(LPCWSTR dsn, LPCWSTR key, LPWSTR buffer, int bufferSize,
                        int *length) override {
    return Call(&Api::getKeywordValueW, dsn, key, buffer, bufferSize, length);
  }
  BOOL SetKeywordValue(LPCSTR dsn, LPCSTR key, LPCSTR value, int length) override {
    return Write(&Api::setKeywordValue, dsn, key, value, length);
  }
  BOOL SetKeywordValueW(LPCWSTR dsn, LPCWSTR key, LPCWSTR value, int length) override {
    return Write(&Api::setKeywordValueW, dsn, key, value, length);
  }
  BOOL WriteDSNToIni(LPCSTR dsn, LPCSTR driver) override {
    return Write(&Api::writeDSNToIni, dsn, driver);
  }
  BOOL WriteDSNToIniW(LPCWSTR dsn, LPCWSTR driver) override {
    return Write(&Api::writeDSNToIniW, dsn, driver);
  }
  BOOL RemoveDSNFromIni(LPCSTR dsn) override { return Write(&Api::removeDSNFromIni, dsn); }
  BOOL RemoveDSNFromIniW(LPCWSTR dsn) override { return Write(&Api::removeDSNFromIniW, dsn); }
  BOOL ValidDSNW(LPCWSTR dsn) override { return Call(&Api::validDSNW, dsn); }
  int GetPrivateProfileString(LPCSTR section, LPCSTR key, LPCSTR defaultValue, LPSTR buffer,
                              int bufferSize, LPCSTR file) override {
    return Call(&Api::getPrivateProfileString, section, key, defaultValue, buffer, bufferSize,
                file);
  }
  int GetPrivateProfileStringW(LPCWSTR section, LPCWSTR key, LPCWSTR defaultValue, LPWSTR buffer,
                               int bufferSize, LPCWSTR file) override {
    return Call(&Api::getPrivateProfileStringW, section, key, defaultValue, buffer, bufferSize,
                file);
  }
  BOOL WritePrivateProfileString(LPCSTR section, LPCSTR key, LPCSTR value, LPCSTR file) override {
    return Write(&Api::writePrivateProfileString, section, key, value, file);
  }
  BOOL WritePrivateProfileStringW(LPCWSTR section, LPCWSTR key, LPCWSTR value,
                                  LPCWSTR file) override {
    return Write(&Api::writePrivateProfileStringW, section, key, value, file);
  }
  BOOL InstallDriverEx(LPCSTR driver, LPCSTR pathIn, LPSTR pathOut, WORD pathOutMax,
                       WORD *pathOutLength, WORD request, LPDWORD usageCount) override {
    return Write(&Api::installDriverEx, driver, pathIn, pathOut, pathOutMax, pathOutLength, request,
                 usageCount);
  }
  BOOL InstallDriverExW(LPCWSTR driver, LPCWSTR pathIn, LPWSTR pathOut, WORD pathOutMax,
                        WORD *pathOutLength, WORD request, LPDWORD usageCount) override {
    return Write(&Api::installDriverExW, driver, pathIn, pathOut, pathOutMax, pathOutLength,
                 request, usageCount);
  }
  BOOL RemoveDriver(LPCSTR driver, BOOL removeDSNs, LPDWORD usageCount) override {
    return Write(&Api::removeDriver, driver, removeDSNs, usageCount);
  }
  BOOL RemoveDriverW(LPCWSTR driver, BOOL removeDSNs, LPDWORD usageCount) override {
    return Write(&Api::removeDriverW, driver, removeDSNs, usageCount);
  }

  void BeginReads() override {
    const Api &api = Pelmarinst();
    if (api.beginReads != nullptr && api.endReads != nullptr)
      api.beginReads();
  }
  void EndReads() override {
    const Api &api = Pelmarinst();
    if (api.beginReads != nullptr && api.endReads != nullptr)
      api.endReads();
  }

  bool BeginWrites() override {
    const Api &api = Pelmarinst();
    return api.beginWrites != nullptr && api.commitWrites != nullptr &&
           api.abortWrites != nullptr && api.beginWrites() != FALSE;
  }
  bool CommitWrites() override { return Pelmarinst().commitWrites() != FALSE; }
  void AbortWrites() override { Pelmarinst().abortWrites(); }

  RETCODE PostInstallerError(DWORD code, LPCSTR message) override {
    const Api &api = Pelmarinst();
    if (api.handle == nullptr) {
      Unavailable();
      return SQL_ERROR;
    }
    return api.postInstallerError(code, message);
  }

  RETCODE InstallerError(WORD index, DWORD *code, LPSTR message, WORD messageMax,
                         WORD *messageLength) override {
    const Api &api = Pelmarinst();
    if (api.handle == nullptr)
      return SQL_NO_DATA;
    return api.installerError(index, code, message, messageMax, messageLength);
  }

private:
  // Every operation called this way returns BOOL or int, 0 on failure.
  template <typename Fn, typename... Args> static int Call(Fn Api::*member, Args... args) {
    const Api &api = Pelmarinst();
    if (api.handle == nullptr) {
      Unavailable();
      return 0;
    }
    return (api.*member)(args...);
  }

  // An operation that may change the files: the scope notes it, so that a
  // host's cache of reads is emptied when the call ends.
  template <typename Fn, typename... Args> static int Write(Fn Api::*member, Args... args) {
    if (tCurrent != nullptr)
      tCurrent->wrote_ = true;
    return Call(member, args...);
  }

  // Without libpelmarinst nothing can be read or stored. Said once per
  // process on standard error, and to a host on every call.
  static void Unavailable() {
    const Api &api = Pelmarinst();
    static const bool said = [&] {
      std::fprintf(stderr, "Halvern Generic ODBC Driver: %s\n", api.failure.c_str());
      return true;
    }();
    (void)said;
    if (EntryScope *scope = tCurrent; scope != nullptr && scope->Hosted())
      scope->host_.post(ODBC_ERROR_LOAD_LIB_FAILED, api.failure.c_str());
  }
};

namespace {
Installer *gOverride = nullptr;
} // namespace

Installer &ActiveInstaller() {
  static PelmarInstaller real;
  return gOverride != nullptr ? *gOverride : real;
}

Installer *SetActiveInstaller(Installer *installer) {
  Installer *before = gOverride;
  gOverride = installer;
  return before;
}

EntryScope::EntryScope(const void *returnAddress) : outer_(tCurrent) {
  host_ = FindHost(returnAddress);
  tCurrent = this;
  if (!Hosted())
    return;
  const Api &api = Pelmarinst();
  if (api.handle == nullptr)
    return;
  UWORD mode = ODBC_BOTH_DSN;
  api.getConfigMode(&savedMode_);
  if (host_.getMode(&mode) != FALSE)
    api.setConfigMode(mode);
}

void EntryScope::Finish(bool failed) {
  if (!Hosted() || !failed)
    return;
  const Api &api = Pelmarinst();
  if (api.handle == nullptr)
    return; // Unavailable() told the host already
  // What libpelmarinst's queue holds now is what a caller of libpelmarinst
  // would read after this call: the error of the step that failed (every
  // operation clears the queue when it starts) and what the setup library
  // posted after it. Errors of steps that failed on the way to a success (a
  // key not stored, read for its default) are not the host's business.
  for (WORD i = 1; i <= 8; ++i) {
    DWORD code = 0;
    char message[1024] = {};
    WORD length = 0;
    RETCODE rc = api.installerError(i, &code, message, sizeof message, &length);
    if (rc != SQL_SUCCESS && rc != SQL_SUCCESS_WITH_INFO)
      break;
    // libpelmarinst gives the code's standard text where none was posted; a
    // host may drop an error that comes without one. A host may also know
    // only the standard codes (unixODBC refuses the driver-specific 23): the
    // message then goes as a general error rather than nowhere.
    if (host_.post(code, message) != SQL_SUCCESS && code != ODBC_ERROR_GENERAL_ERR)
      host_.post(ODBC_ERROR_GENERAL_ERR, message);
  }
}

EntryScope::~EntryScope() {
  if (Hosted()) {
    const Api &api = Pelmarinst();
    if (api.handle != nullptr)
      api.setConfigMode(savedMode_);
    // The host's later reads are to see what was written for it.
    if (wrote_ && host_.clearCache != nullptr)
      host_.clearCache();
  }
  // What an inner call wrote, the outer call's host is told of too.
  if (wrote_ && outer_ != nullptr)
    outer_->wrote_ = true;
  tCurrent = outer_;
}

} // namespace hvl
