// The setup library's one way to the ODBC installer library.
//
// Two installer libraries load the setup library on Linux: libpelmarinst and
// unixODBC's libodbcinst. Both export the same names, so a call bound by
// global symbol lookup could land in either (and their wide forms differ:
// 32-bit characters here, 16-bit there). Nothing in the setup library calls
// an installer function by name; every call goes through Installer, whose
// real form reaches libpelmarinst through a dlopen handle of its own. The
// store is therefore always libpelmarinst, whoever loaded us.
//
// Which installer library called the entry point decides the rest:
//   - libpelmarinst itself, or a program calling the setup library directly:
//     mode and errors are libpelmarinst's, shared with that caller;
//   - another installer library (the "host", found from the entry point's
//     return address): the call starts in the host's configuration mode, and
//     when it fails, the errors that a caller of libpelmarinst would read
//     then (libpelmarinst's own and those the setup library posted) are
//     posted to the host, always with a message, so that the host's
//     SQLInstallerError reports them. libpelmarinst's own mode is put back
//     when the call ends.
// A host that keeps a cache of what it read from the files (unixODBC does,
// for up to 20 seconds, and clears it only on its own writes) is told to
// empty it when a call that wrote ends, where it exports a way to.
// An EntryScope at the top of every exported entry point sets this up.
#ifndef HVL_INSTALLER_INSTALLER_H
#define HVL_INSTALLER_INSTALLER_H

#include "pelmarinst.h"

namespace hvl {

// The installer operations the setup library uses, with the contracts of
// pelmarinst.h. Narrow text is UTF-8, wide text 32-bit wchar_t.
class Installer {
public:
  virtual ~Installer() = default;

  virtual BOOL GetConfigMode(UWORD *mode) = 0;
  virtual BOOL SetConfigMode(UWORD mode) = 0;

  virtual BOOL GetKeywordValue(LPCSTR dsn, LPCSTR key, LPSTR buffer, int bufferSize,
                               int *length) = 0;
  virtual BOOL GetKeywordValueW(LPCWSTR dsn, LPCWSTR key, LPWSTR buffer, int bufferSize,
                                int *length) = 0;
  virtual BOOL SetKeywordValue(LPCSTR dsn, LPCSTR key, LPCSTR value, int length) = 0;
  virtual BOOL SetKeywordValueW(LPCWSTR dsn, LPCWSTR key, LPCWSTR value, int length) = 0;
  virtual BOOL WriteDSNToIni(LPCSTR dsn, LPCSTR driver) = 0;
  virtual BOOL WriteDSNToIniW(LPCWSTR dsn, LPCWSTR driver) = 0;
  virtual BOOL RemoveDSNFromIni(LPCSTR dsn) = 0;
  virtual BOOL RemoveDSNFromIniW(LPCWSTR dsn) = 0;
  virtual BOOL ValidDSNW(LPCWSTR dsn) = 0;

  virtual int GetPrivateProfileString(LPCSTR section, LPCSTR key, LPCSTR defaultValue, LPSTR buffer,
                                      int bufferSize, LPCSTR file) = 0;
  virtual int GetPrivateProfileStringW(LPCWSTR section, LPCWSTR key, LPCWSTR defaultValue,
                                       LPWSTR buffer, int bufferSize, LPCWSTR file) = 0;
  virtual BOOL WritePrivateProfileString(LPCSTR section, LPCSTR key, LPCSTR value, LPCSTR file) = 0;
  virtual BOOL WritePrivateProfileStringW(LPCWSTR section, LPCWSTR key, LPCWSTR value,
                                          LPCWSTR file) = 0;
  virtual BOOL InstallDriverEx(LPCSTR driver, LPCSTR pathIn, LPSTR pathOut, WORD pathOutMax,
                               WORD *pathOutLength, WORD request, LPDWORD usageCount) = 0;
  virtual BOOL InstallDriverExW(LPCWSTR driver, LPCWSTR pathIn, LPWSTR pathOut, WORD pathOutMax,
                                WORD *pathOutLength, WORD request, LPDWORD usageCount) = 0;
  virtual BOOL RemoveDriver(LPCSTR driver, BOOL removeDSNs, LPDWORD usageCount) = 0;
  virtual BOOL RemoveDriverW(LPCWSTR driver, BOOL removeDSNs, LPDWORD usageCount) = 0;

  // A span of reads that belong together (libpelmarinst's
  // pelmarinst_begin_reads): until EndReads, a file read again answers from
  // what its first read in the span found. Nothing when the installer has no
  // such spans.
  virtual void BeginReads() {}
  virtual void EndReads() {}

  // A batch of writes (libpelmarinst's pelmarinst_begin_writes): the writes
  // until CommitWrites reach the files together, or with AbortWrites not at
  // all. BeginWrites is false when there is no batch (the installer has none,
  // or the thread's caller has one open, which then takes these writes too):
  // each write then reaches its file at once, and Commit and Abort are not
  // called. CommitWrites is false, with the installer's error, when a file
  // could not be written; each file is then whole, old or new.
  virtual bool BeginWrites() { return false; }
  virtual bool CommitWrites() { return true; }
  virtual void AbortWrites() {}

  // Records an error for the caller of the entry point. A null message is
  // allowed; a host is then given the code's standard text.
  virtual RETCODE PostInstallerError(DWORD code, LPCSTR message) = 0;
  virtual RETCODE InstallerError(WORD index, DWORD *code, LPSTR message, WORD messageMax,
                                 WORD *messageLength) = 0;
};

// The installer of the current call: a test's when one is installed, else
// the real one. Never null.
Installer &ActiveInstaller();

// Installs `installer` (not owned) for the calls that follow; null goes back
// to the real one. Returns the one installed before (null for the real one).
// For tests.
Installer *SetActiveInstaller(Installer *installer);

// Set up at the top of every exported entry point, on its thread, before any
// installer call, with __builtin_return_address(0) of the entry point. When
// the caller's code lies in another installer library (one that defines
// SQLGetConfigMode and SQLPostInstallerError itself, and is not
// libpelmarinst), the call runs in that host's mode and forwards its errors
// there (see Finish), as the header's comment says; otherwise it changes
// nothing. Scopes
// nest: the inner one is in force until it ends.
class EntryScope {
public:
  explicit EntryScope(const void *returnAddress);
  ~EntryScope();
  EntryScope(const EntryScope &) = delete;
  EntryScope &operator=(const EntryScope &) = delete;

  // True when the caller is another installer library.
  bool Hosted() const { return host_.post != nullptr; }

  // Called by the entry point with its outcome just before it returns: a
  // failed call hands its errors to the host, if there is one.
  void Finish(bool failed);

  // What is reached of a host: its own mode and error queue, and where it
  // has one (unixODBC 2.3.12 on) the call that empties its cache of reads.
  struct Host {
    BOOL (*getMode)(UWORD *) = nullptr;
    RETCODE (*post)(DWORD, LPCSTR) = nullptr;
    void (*clearCache)() = nullptr;
  };

private:
  friend class PelmarInstaller;
  Host host_;
  EntryScope *outer_ = nullptr;
  UWORD savedMode_ = ODBC_BOTH_DSN;
  bool wrote_ = false; // an installer write was made in this scope
};

} // namespace hvl

#endif
