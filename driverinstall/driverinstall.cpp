// driverinstall: run by the driver's installer package after it has laid the
// kit out under an install location. It registers the driver "Halvern Generic
// ODBC" with the installer library, points every data source of the driver at
// the newly installed driver library. The system's configuration files keep
// the modes they have; one that a system-wide run creates is 0644 root:root.
//
//   driverinstall [-preinstall|-postinstall|-preupgrade|-postupgrade|-clientonly] [PREFIX]
//                 [-system] ...
//
// Only -postinstall and -postupgrade (anywhere on the line) make it work; the
// install prefix is the second argument. "/" or no prefix is a system-wide
// install, any other prefix a per-user one unless -system (anywhere) makes it
// system-wide: the Debian package installs under /opt/halvern for every user.
// One status text goes to standard output ("OK", or "Failed" with a reason)
// and the exit status is always 0, so that the installer package never
// aborts on it. --help, or no argument at all (a person, not a package),
// prints the usage. A data source that could
// not be repointed is such a reason: it would otherwise stay on a library
// that the upgrade may have removed, with nobody told.
//
// The installer library is loaded at run time, never linked: a machine
// without it is a machine without a driver manager, which the tool reports
// instead of failing to start. It is the one in the library folder beside the
// program's sbin/, else libpelmarinst.so.1 wherever the dynamic loader finds
// it. No environment variable names another: the package runs this program as
// root, and what it loads is what was installed with it.

#include <dlfcn.h>
#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "pelmarinst.h"

namespace {

constexpr char kDriverName[] = "Halvern Generic ODBC";
constexpr char kDriverTemplate[] =
    "Driver=%s/Library/ODBC/Halvern Generic ODBC Driver.bundle/Contents/MacOS/hvlodbc.so";
constexpr char kSetupTemplate[] =
    "Setup=%s/Library/ODBC/Halvern Generic ODBC Driver.bundle/Contents/MacOS/"
    "Halvern Generic ODBC Driver";
constexpr char kDriverPathTemplate[] =
    "%s/Library/ODBC/Halvern Generic ODBC Driver.bundle/Contents/MacOS/hvlodbc.so";
constexpr char kDataSources[] = "ODBC Data Sources";

// Sizes in bytes, terminators included.
constexpr std::size_t kPrefixMax = 4096;
constexpr std::size_t kListMax = 4096;
constexpr std::size_t kPathOutMax = 4096;
constexpr std::size_t kNamesMax = 32000; // to start with; grown as the list needs
constexpr std::size_t kNamesLimit = std::size_t{1} << 26;
constexpr std::size_t kValueMax = 4096;
constexpr std::size_t kMessageMax = 255;

struct Installer {
  decltype(&SQLSetConfigMode) setConfigMode = nullptr;
  decltype(&SQLInstallDriverEx) installDriverEx = nullptr;
  decltype(&SQLInstallerError) installerError = nullptr;
  decltype(&SQLGetPrivateProfileString) getProfileString = nullptr;
  decltype(&SQLWritePrivateProfileString) writeProfileString = nullptr;
  // Optional: our own library can gather a pass's writes into one rewrite of
  // the file; another installer library simply writes each one.
  decltype(&pelmarinst_begin_writes) beginWrites = nullptr;
  decltype(&pelmarinst_commit_writes) commitWrites = nullptr;
};

template <typename Fn> bool Resolve(void *library, const char *name, Fn &out) {
  void *symbol = dlsym(library, name);
  if (symbol == nullptr)
    return false;
  out = reinterpret_cast<Fn>(symbol);
  return true;
}

// The installer library in the library folder beside the program's sbin/.
std::string BesideProgram() {
  char self[4096];
  ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  if (n <= 0)
    return {};
  self[n] = '\0';
  std::string dir(self);
  std::size_t slash = dir.rfind('/');
  if (slash == std::string::npos)
    return {};
  dir.resize(slash);
  return dir + "/../" HVL_LIBDIR "/libpelmarinst.so.1";
}

// The library stays loaded until the process ends; nothing unloads it.
bool LoadInstaller(Installer &in) {
  void *library = nullptr;
  // The run path would find the library beside the program too, but only
  // when dlopen is called from the program itself: a wrapper of dlopen (a
  // sanitizer, a preloaded shim) becomes the caller and the run path is
  // lost. So the kit's own library is tried first by its full path.
  std::string own = BesideProgram();
  if (!own.empty())
    library = dlopen(own.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr)
    library = dlopen("libpelmarinst.so.1", RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr)
    return false;
  if (!Resolve(library, "pelmarinst_begin_writes", in.beginWrites) ||
      !Resolve(library, "pelmarinst_commit_writes", in.commitWrites)) {
    in.beginWrites = nullptr;
    in.commitWrites = nullptr;
  }
  // A library that lacks one of these is not an installer library we can use.
  return Resolve(library, "SQLSetConfigMode", in.setConfigMode) &&
         Resolve(library, "SQLInstallDriverEx", in.installDriverEx) &&
         Resolve(library, "SQLInstallerError", in.installerError) &&
         Resolve(library, "SQLGetPrivateProfileString", in.getProfileString) &&
         Resolve(library, "SQLWritePrivateProfileString", in.writeProfileString);
}

// Puts the prefix in place of the template's one "%s" into out[size]; false
// when the result would not fit. Done by hand rather than with printf so that
// the prefix is only ever copied, never read as a format.
bool Format(char *out, std::size_t size, const char *pattern, const char *prefix) {
  const char *slot = std::strstr(pattern, "%s");
  std::size_t head =
      slot != nullptr ? static_cast<std::size_t>(slot - pattern) : std::strlen(pattern);
  const char *tail = slot != nullptr ? slot + 2 : "";
  std::size_t prefixLength = slot != nullptr ? std::strlen(prefix) : 0;
  std::size_t tailLength = std::strlen(tail);
  if (head + prefixLength + tailLength >= size)
    return false;
  std::memcpy(out, pattern, head);
  std::memcpy(out + head, prefix, prefixLength);
  std::memcpy(out + head + prefixLength, tail, tailLength + 1);
  return true;
}

// The registration list: the driver's name and its two keyword-value pairs,
// each ended by a NUL, the list ended by one more NUL. False when it would not
// fit into the list buffer.
bool BuildRegistration(char (&list)[kListMax], const char *prefix) {
  char driver[kListMax];
  char setup[kListMax];
  if (!Format(driver, sizeof driver, kDriverTemplate, prefix) ||
      !Format(setup, sizeof setup, kSetupTemplate, prefix)) {
    return false;
  }
  const char *parts[] = {kDriverName, driver, setup};
  std::size_t used = 0;
  for (const char *part : parts) {
    std::size_t length = std::strlen(part) + 1;
    if (used + length + 1 > sizeof list)
      return false;
    std::memcpy(list + used, part, length);
    used += length;
  }
  list[used] = '\0';
  return true;
}

// The first error that the installer library posted for the last call, or
// none. Must come right after that call: every other call empties the queue.
std::optional<std::string> PostedError(const Installer &in) {
  char message[kMessageMax] = {};
  DWORD code = 0;
  WORD length = 0;
  RETCODE rc = in.installerError(1, &code, message, static_cast<WORD>(sizeof message), &length);
  if (rc != SQL_SUCCESS && rc != SQL_SUCCESS_WITH_INFO)
    return std::nullopt;
  message[sizeof message - 1] = '\0';
  return std::string(message);
}

// What the repointing passes left undone, for the status text.
struct Repointing {
  std::size_t due = 0;     // data sources of the driver that were found
  std::size_t failed = 0;  // of those, the ones still on their old path
  bool listUnread = false; // a configuration's list could not be read at all
  std::string error;       // the installer's first message

  void Note(const std::optional<std::string> &message) {
    if (error.empty() && message)
      error = *message;
  }
  bool Complete() const { return failed == 0 && !listUnread; }
};

// Reads a profile string in the pass's mode. A read that finds nothing is
// only a failure when the library says so: an absent file or key is not.
bool ReadProfile(const Installer &in, UWORD mode, const char *key, char *buffer, std::size_t size,
                 int &length, Repointing &done) {
  in.setConfigMode(mode);
  length = in.getProfileString(kDataSources, key, "", buffer, static_cast<int>(size), "odbc.ini");
  if (length > 0)
    return true;
  std::optional<std::string> error = PostedError(in);
  done.Note(error);
  return !error;
}

// The names listed in "ODBC Data Sources", each ended by a NUL, the list
// ended by an empty name. The installer library copies whole names only and
// stops before the first one that does not fit, so the buffer grows until a
// larger one brings no more: every listed data source is visited, not only
// those whose names fit into the first buffer.
bool ReadNames(const Installer &in, UWORD mode, std::vector<char> &names, Repointing &done) {
  // The buffer starts empty so that a read that writes nothing reads as empty.
  names.assign(kNamesMax, '\0');
  int last = -1;
  for (;;) {
    int length = 0;
    if (!ReadProfile(in, mode, nullptr, names.data(), names.size(), length, done))
      return false;
    if (length <= 0 || length == last || names.size() >= kNamesLimit)
      return true;
    last = length;
    names.assign(names.size() * 2, '\0');
  }
}

// Points every data source that the pass's configuration lists under this
// driver at driverPath. A data source that fails is counted and the others
// are still tried: the registration has already succeeded, and every other
// data source still deserves the new path.
void Repoint(const Installer &in, UWORD mode, const char *driverPath, Repointing &done) {
  std::vector<char> names;
  if (!ReadNames(in, mode, names, done)) {
    done.listUnread = true;
    return;
  }
  // Each write would rewrite the whole file; in a batch the pass rewrites it
  // once, which keeps a repoint of many data sources linear.
  bool batch = in.beginWrites != nullptr && names[0] != '\0' && in.beginWrites();
  std::size_t pending = 0; // written into the batch, not yet onto the file

  std::size_t offset = 0;
  while (offset < names.size() && names[offset] != '\0') {
    const char *name = names.data() + offset;
    std::size_t length = strnlen(name, names.size() - offset);
    if (offset + length == names.size()) {
      break; // cut off by the end of the buffer: not a name that fits
    }
    offset += length + 1;

    char driver[kValueMax] = {};
    int driverLength = 0;
    if (!ReadProfile(in, mode, name, driver, sizeof driver, driverLength, done)) {
      // Whether it is one of the driver's cannot be told: it counts as left
      // on its old path, and the run says so.
      ++done.due;
      ++done.failed;
      continue;
    }
    driver[sizeof driver - 1] = '\0';
    if (strcasecmp(driver, kDriverName) != 0)
      continue;
    ++done.due;
    in.setConfigMode(mode);
    if (!in.writeProfileString(name, "Driver", driverPath, "odbc.ini")) {
      ++done.failed;
      done.Note(PostedError(in));
    } else if (batch) {
      ++pending;
    }
  }
  // A pass writes one file, which the commit writes whole or not at all.
  if (batch && !in.commitWrites()) {
    done.failed += pending;
    done.Note(PostedError(in));
  }
}

// The status text of a run whose repointing left something undone.
std::string FailedRepointing(const Repointing &done) {
  std::string text;
  if (done.failed > 0)
    text = std::to_string(done.failed) + " of " + std::to_string(done.due) +
           (done.due == 1 ? " data source" : " data sources") +
           " of the driver could not be "
           "repointed";
  if (done.listUnread)
    text += text.empty() ? "the data sources could not be read to be repointed"
                         : ", and a list of data sources could not be read";
  if (!done.error.empty())
    text += ": " + done.error;
  return "Failed\n(" + text + ")\n";
}

// The system's configuration files, where the installer library keeps them:
// ODBCSYSINI's folder (without its trailing slashes, as the library names
// it), else /etc.
std::vector<std::string> SystemFiles() {
  const char *systemDir = std::getenv("ODBCSYSINI");
  std::string dir = (systemDir != nullptr && *systemDir != '\0') ? systemDir : "/etc";
  while (dir.size() > 1 && dir.back() == '/')
    dir.pop_back();
  std::vector<std::string> files;
  for (const char *name : {"/odbc.ini", "/odbcinst.ini"})
    files.push_back(dir == "/" ? std::string(name) : dir + name);
  return files;
}

bool Exists(const std::string &path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0;
}

// A system file that this run created is 0644 and, run as root, root's:
// readable by every ODBC program, written by root only, whatever the umask
// of the installer package's script. A file that was there keeps its mode
// and owner. Only the plain file that path names now is changed, never what
// a link there leads to: the last part of the path is opened without
// following a link, without blocking (a pipe has no writer) and without
// becoming a terminal, and the mode is set on that same open file.
void SetNewFileMode(const std::string &path) {
  int named = open(path.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
  if (named < 0)
    return;
  struct stat first;
  bool plain = fstat(named, &first) == 0 && S_ISREG(first.st_mode);
  close(named);
  if (!plain)
    return;
  int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0)
    return;
  struct stat st;
  if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_dev == first.st_dev &&
      st.st_ino == first.st_ino) {
    if (geteuid() == 0 && (st.st_uid != 0 || st.st_gid != 0))
      (void)fchown(fd, 0, 0);
    if ((st.st_mode & 07777) != 0644)
      (void)fchmod(fd, 0644);
  }
  close(fd);
}

void PrintUsage(FILE *to) {
  std::fputs("Usage: driverinstall -postinstall|-postupgrade [PREFIX] [-system]\n"
             "       driverinstall -preinstall|-preupgrade|-clientonly [PREFIX]\n"
             "\n"
             "Registers the ODBC driver \"Halvern Generic ODBC\" with the libraries in\n"
             "PREFIX/Library/ODBC/Halvern Generic ODBC Driver.bundle and points its data\n"
             "sources at the new driver library. Without PREFIX, or with /, or with\n"
             "-system, in the system's configuration (its data sources and then the\n"
             "user's are repointed); with another PREFIX in the user's own. The other\n"
             "steps do nothing. Prints OK, or Failed and the reason; the exit status is\n"
             "always 0. See driverinstall(8).\n",
             to);
}

void Report(const char *text) {
  std::fputs(text, stdout);
  std::fflush(stdout);
}

int Run(int argc, char **argv) {
  bool post = false;
  bool system = false;
  for (int i = 1; i < argc; ++i) {
    if (argv[i] == nullptr)
      continue;
    if (std::strcmp(argv[i], "-postinstall") == 0 || std::strcmp(argv[i], "-postupgrade") == 0)
      post = true;
    if (std::strcmp(argv[i], "-system") == 0)
      system = true;
    if (i == 1 && (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0)) {
      PrintUsage(stdout);
      return 0;
    }
  }
  if (argc < 2) {
    PrintUsage(stderr);
    return 2;
  }
  if (!post) {
    Report("OK\n");
    return 0;
  }

  Installer in;
  if (!LoadInstaller(in)) {
    Report("Failed\n(No ODBC Driver Manager found)\n");
    return 0;
  }

  const char *prefix = "";
  UWORD mode = ODBC_SYSTEM_DSN;
  if (argc > 2 && argv[2] != nullptr && std::strcmp(argv[2], "/") != 0 &&
      std::strcmp(argv[2], "-system") != 0) {
    prefix = argv[2];
    mode = system ? ODBC_SYSTEM_DSN : ODBC_USER_DSN;
  }

  // A cut prefix would register paths that lead nowhere; refuse before
  // anything is written.
  char list[kListMax];
  char driverPath[kValueMax];
  if (std::strlen(prefix) >= kPrefixMax || !BuildRegistration(list, prefix) ||
      !Format(driverPath, sizeof driverPath, kDriverPathTemplate, prefix)) {
    Report("Failed\n(Install location too long)\n");
    return 0;
  }
  // The system's files that are not there yet: the ones this run creates.
  std::vector<std::string> created;
  if (mode == ODBC_SYSTEM_DSN) {
    for (const std::string &file : SystemFiles()) {
      if (!Exists(file))
        created.push_back(file);
    }
  }

  char pathOut[kPathOutMax] = {};
  DWORD usageCount = 1;
  in.setConfigMode(mode);
  if (!in.installDriverEx(list, nullptr, pathOut, static_cast<WORD>(sizeof pathOut), nullptr,
                          ODBC_INSTALL_COMPLETE, &usageCount)) {
    // No mode is set first: every other installer call empties the error
    // queue, and the message would be lost.
    std::string message = PostedError(in).value_or("");
    std::string text = "Failed\n(";
    text += message;
    text += ")\n";
    Report(text.c_str());
    for (const std::string &file : created)
      SetNewFileMode(file);
    return 0;
  }

  Repointing done;
  Repoint(in, mode, driverPath, done);
  if (mode == ODBC_SYSTEM_DSN) {
    // A system-wide install also moves the user's own data sources of the
    // driver to the new library.
    Repoint(in, ODBC_USER_DSN, driverPath, done);
  }
  for (const std::string &file : created)
    SetNewFileMode(file);
  Report(done.Complete() ? "OK\n" : FailedRepointing(done).c_str());
  return 0;
}

} // namespace

int main(int argc, char **argv) {
  return Run(argc, argv);
}
