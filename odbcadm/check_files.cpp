// The files in effect, read as unixODBC 2.3 reads them. It has two readers
// (ini/iniOpen.c and ini/iniAppend.c), and which one reads a file depends on
// the lookup:
//   - iniOpen reads the first file of a lookup: lines come in pieces of 999
//     bytes (fgets into 1000), each up to a NUL; before the first section
//     only blank lines and comments may stand (a '[' in the first column
//     starts it), or the file counts as holding nothing; after it a line's
//     leading blanks are skipped, so an indented [name] starts a section and
//     an indented key is a key; a comment starts with '#' or ';'; a key line
//     is split at its first '=' and both halves trimmed of blanks, nothing
//     else (no comment after a value, no quotes taken off).
//   - iniAppend reads a second file onto the first: only a '[' in the first
//     column starts a section, a section already read (from either file) is
//     skipped with its keys, and only a line whose first byte is a letter or
//     a digit is a key.
// Data sources: a driver's library is looked up in the user's file alone
// (iniOpen), then in the system's alone (iniOpen); the keys a driver gets,
// and what programs list, in the user's file (iniOpen) with the system's
// appended (iniAppend), or in the system's alone when the user's cannot be
// opened for appending. Drivers: the system's file (iniOpen) with the user's
// appended (iniAppend), and nothing at all when the system's cannot be read.
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "check.h"

namespace odbcadm::check {

namespace {

// unixODBC reads lines with fgets into 1000 bytes.
constexpr std::size_t kPiece = 999;
// No configuration file is larger; a larger one is not read.
constexpr std::uint64_t kLargestFile = 256u << 20;

Finding FileFinding(const File &file, int line, Severity severity, const char *code) {
  Finding f;
  f.severity = severity;
  f.subject = "file";
  f.file = file.path;
  f.line = line;
  f.code = code;
  return f;
}

std::string Env(const char *name) {
  const char *value = std::getenv(name);
  return value != nullptr ? std::string(value) : std::string();
}

// The whole file, if it is a regular file that can be read; opened without
// blocking, so that a pipe at the path never holds check. why says what
// else it is.
std::optional<std::string> ReadAll(const std::string &path, std::string &why) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) {
    why = std::strerror(errno);
    return std::nullopt;
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) ||
      static_cast<std::uint64_t>(st.st_size) > kLargestFile) {
    why = S_ISREG(st.st_mode) ? "larger than 256 MB" : "no regular file";
    ::close(fd);
    return std::nullopt;
  }
  std::string text;
  text.reserve(static_cast<std::size_t>(st.st_size));
  char chunk[65536];
  for (;;) {
    ssize_t n = ::read(fd, chunk, sizeof chunk);
    if (n < 0 && errno == EINTR)
      continue;
    if (n < 0) {
      why = std::strerror(errno);
      ::close(fd);
      return std::nullopt;
    }
    if (n == 0 || text.size() + static_cast<std::size_t>(n) > kLargestFile)
      break;
    text.append(chunk, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return text;
}

bool IsSpace(char c) {
  return std::isspace(static_cast<unsigned char>(c)) != 0;
}

// Trimmed of what isspace() calls blank, as unixODBC's iniAllTrim trims.
std::string_view AllTrim(std::string_view s) {
  while (!s.empty() && IsSpace(s.front()))
    s.remove_prefix(1);
  while (!s.empty() && IsSpace(s.back()))
    s.remove_suffix(1);
  return s;
}

// [name]: the text after '[' up to ']' or the end of the piece, trimmed.
std::string HeaderName(std::string_view piece) {
  std::string_view inner = piece.substr(1);
  return std::string(AllTrim(inner.substr(0, inner.find(']'))));
}

Entry KeyLine(std::string_view piece, int line) {
  std::size_t equals = piece.find('=');
  Entry e;
  e.key = std::string(AllTrim(piece.substr(0, equals)));
  e.value = equals == std::string_view::npos ? std::string()
                                             : std::string(AllTrim(piece.substr(equals + 1)));
  e.line = line;
  return e;
}

void AddSection(Reading &reading, std::string name, int line) {
  reading.index.emplace(FoldAscii(name), reading.sections.size());
  reading.sections.push_back(Section{std::move(name), line, {}});
}

bool SamePath(const std::string &a, const std::string &b) {
  namespace fs = std::filesystem;
  if (fs::path(a).lexically_normal() == fs::path(b).lexically_normal())
    return true;
  struct stat sa {};
  struct stat sb {};
  return ::stat(a.c_str(), &sa) == 0 && ::stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev &&
         sa.st_ino == sb.st_ino;
}

std::string Folder(const std::string &path) {
  std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
}

void ReadOne(File &file, Findings &out) {
  if (file.path.empty())
    return;
  struct stat st {};
  if (::stat(file.path.c_str(), &st) != 0)
    return;
  file.exists = true;
  if (!S_ISREG(st.st_mode)) {
    Finding f = FileFinding(file, 0, Severity::Error, "file-not-a-file");
    f.message = file.path + " is " + (S_ISDIR(st.st_mode) ? "a folder" : "no regular file") +
                ", not a file: programs find none of the " + file.what + " in it";
    f.fix = "Move it aside, so that a configuration file can be written there.";
    out.push_back(std::move(f));
    return;
  }
  std::string why;
  std::optional<std::string> text = ReadAll(file.path, why);
  if (!text) {
    Finding f = FileFinding(file, 0, Severity::Error, "file-unreadable");
    f.message = file.path + " cannot be read (" + why +
                "): programs run by this user find none of the " + file.what + " in it";
    f.fix = "Let the users who run the programs read it: chmod a+r " + file.path +
            " (for a file that holds no password).";
    out.push_back(std::move(f));
    return;
  }
  file.readable = true;
  ParseInto(*text, file, out);
}

// The paths that unixODBC's odbcinst -j names, by our role; empty when it
// is not installed or says nothing.
std::vector<std::pair<Role, std::string>> UnixOdbcPaths() {
  std::vector<std::pair<Role, std::string>> paths;
  std::fflush(nullptr);
  FILE *pipe = ::popen("odbcinst -j 2>/dev/null </dev/null", "r");
  if (pipe == nullptr)
    return paths;
  char buffer[4096];
  while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) {
    std::string_view line = Trim(std::string_view(buffer).substr(0, std::strcspn(buffer, "\n")));
    std::size_t colon = line.find(": ");
    if (colon == std::string_view::npos)
      continue;
    std::string_view label = line.substr(0, colon);
    std::string path(Trim(line.substr(colon + 2)));
    std::optional<Role> role =
        label.rfind("DRIVERS", 0) == 0               ? Role::SystemDrivers
        : label.rfind("SYSTEM DATA SOURCES", 0) == 0 ? std::optional<Role>(Role::SystemSources)
        : label.rfind("USER DATA SOURCES", 0) == 0   ? std::optional<Role>(Role::UserSources)
                                                     : std::nullopt;
    if (role && !path.empty())
      paths.emplace_back(*role, path);
  }
  ::pclose(pipe);
  return paths;
}

// Whether fopen(path, "a") would succeed for this user: unixODBC opens the
// user's data sources file so (creating it) before it reads the keys that a
// driver gets from it.
bool OpensForAppending(const std::string &path) {
  if (path.empty())
    return false;
  struct stat st {};
  if (::stat(path.c_str(), &st) == 0)
    return S_ISREG(st.st_mode) && ::access(path.c_str(), W_OK) == 0;
  return ::access(Folder(path).c_str(), W_OK | X_OK) == 0;
}

std::string PasswordHome() {
  if (const passwd *pw = ::getpwuid(::getuid()); pw != nullptr && pw->pw_dir != nullptr)
    return pw->pw_dir;
  return {};
}

// Files that no program reads, where a person may have meant one to be read.
void FindStrays(Configuration &config) {
  std::vector<std::pair<std::string, bool>> candidates; // path, holds drivers
  // The home folder a person means by ~: HOME, else the password entry's.
  std::string home = Env("HOME");
  if (home.empty())
    home = PasswordHome();
  if (!home.empty()) {
    candidates.emplace_back(home + "/odbc.ini", false);
    candidates.emplace_back(home + "/.odbc.ini", false);
    candidates.emplace_back(home + "/odbcinst.ini", true);
    candidates.emplace_back(home + "/.odbcinst.ini", true);
  }
  for (const File *file : {&config.userSources, &config.userDrivers}) {
    if (file->path.empty())
      continue;
    bool drivers = file == &config.userDrivers;
    candidates.emplace_back(Folder(file->path) + (drivers ? "/odbcinst.ini" : "/odbc.ini"),
                            drivers);
  }
  for (const char *folder : {"/etc", "/etc/unixODBC", "/usr/local/etc"}) {
    candidates.emplace_back(std::string(folder) + "/odbc.ini", false);
    candidates.emplace_back(std::string(folder) + "/odbcinst.ini", true);
  }
  const File *inEffect[] = {&config.userSources, &config.systemSources, &config.userDrivers,
                            &config.systemDrivers};
  for (const auto &[path, drivers] : candidates) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
      continue;
    bool read = false;
    for (const File *file : inEffect)
      read = read || (!file->path.empty() && SamePath(file->path, path));
    for (const File &stray : config.strays)
      read = read || SamePath(stray.path, path);
    if (read)
      continue;
    File stray;
    stray.role = Role::Stray;
    stray.key = drivers ? "drivers" : "data_sources";
    stray.what = drivers ? "drivers" : "data sources";
    stray.path = path;
    stray.source = "not read";
    Findings unused;
    ReadOne(stray, unused);
    if (stray.Holds() && !stray.first.sections.empty())
      config.strays.push_back(std::move(stray));
  }
}

void SayWhatTheReadersMiss(const Configuration &config, Findings &out) {
  // The system data sources are appended to the user's for the keys a driver
  // gets; the user's drivers always to the system's.
  struct Appended {
    const File *file;
    bool drivers;
  };
  std::vector<Appended> appended;
  if (config.userSourcesOpen && config.systemSources.Holds())
    appended.push_back({&config.systemSources, false});
  if (config.userDrivers.Holds())
    appended.push_back({&config.userDrivers, true});
  for (const Appended &a : appended) {
    const File &file = *a.file;
    // The keys under an indented header are said with the header.
    std::unordered_set<std::string> indented;
    for (const File::Divergence &d : file.divergences) {
      if (d.header)
        indented.insert(FoldAscii(d.name));
    }
    for (const File::Divergence &d : file.divergences) {
      if (!d.header && indented.count(FoldAscii(d.section)) != 0)
        continue;
      if (IsReservedSection(d.header ? d.name : d.section) ||
          SameName(d.header ? d.name : d.section, "ODBC Drivers"))
        continue;
      if (!a.drivers && !d.header && SameName(d.name, "Driver"))
        continue; // the driver manager finds it reading the file alone
      Finding f = FileFinding(file, d.line, Severity::Error, d.header ? "indented-section" : "");
      if (d.header) {
        f.subject = a.drivers ? "driver" : "data source";
        f.name = d.name;
        f.message =
            a.drivers
                ? "the header [" + d.name +
                      "] is indented: unixODBC reads this file after the system drivers file, "
                      "and then only a '[' in the first column starts a section, so programs do "
                      "not find the driver '" +
                      d.name +
                      "' and data sources that name it fail with IM002 (\"Data source "
                      "name not found and no default driver specified\")"
                : "the header [" + d.name + "] is indented: programs find the data source '" +
                      d.name +
                      "' and its driver through it, but the driver reads its keys from this "
                      "file as unixODBC appends it to the user's file, and then only a '[' in "
                      "the first column starts a section: the driver gets none of the keys "
                      "below it and opens with its defaults (an SQLite driver an empty "
                      "database)";
        f.fix = "Remove the blanks before '['.";
      } else {
        f.code = "indented-key";
        f.subject = a.drivers ? "driver" : "data source";
        f.name = d.section;
        bool library = SameName(d.name, "Driver") || SameName(d.name, "Driver64");
        if (a.drivers && !library)
          f.severity = Severity::Warning;
        f.message =
            "the line of " + d.name + " in [" + d.section +
            "] does not start with a letter or digit: " +
            (a.drivers ? "unixODBC reads this file after the system drivers file, and then skips "
                         "such lines, so programs do not see it" +
                             std::string(library ? " and data sources of the driver fail with "
                                                   "IM002"
                                                 : "")
                       : "the driver reads its keys from this file as unixODBC appends it to "
                         "the user's file, and then skips such lines, so the driver does not "
                         "get " +
                             d.name);
        f.fix = "Remove the blanks (or whatever else) before " + d.name + ".";
      }
      out.push_back(std::move(f));
    }
  }
}

} // namespace

const Section *Reading::Find(std::string_view name) const {
  auto it = index.find(FoldAscii(std::string(name)));
  return it == index.end() ? nullptr : &sections[it->second];
}

const Entry *Section::Find(std::string_view key) const {
  for (const Entry &e : entries) {
    if (SameName(e.key, key))
      return &e;
  }
  return nullptr;
}

void ParseInto(std::string_view text, File &file, Findings &out) {
  Section *first = nullptr;    // the section iniOpen reads into
  Section *appended = nullptr; // the one iniAppend reads into (null: skipping)
  bool started = false;
  std::unordered_set<std::string> keysSeen;
  int number = 0;
  while (!text.empty()) {
    std::size_t eol = text.find('\n');
    std::string_view raw = text.substr(0, eol == std::string_view::npos ? text.size() : eol + 1);
    text.remove_prefix(raw.size());
    ++number;
    std::string_view line = raw;
    if (!line.empty() && line.back() == '\n')
      line.remove_suffix(1);
    if (!line.empty() && line.back() == '\r')
      line.remove_suffix(1);
    if (line.size() > kPiece) {
      Finding f = FileFinding(file, number, Severity::Error, "line-too-long");
      f.message = "this line is " + std::to_string(line.size()) +
                  " bytes long: unixODBC reads only its first 999 bytes as the line and the "
                  "rest as a line of its own, so programs see a value cut off";
      f.fix = "Shorten the value so that the whole line fits in 999 bytes.";
      out.push_back(std::move(f));
    }
    if (line.find('\0') != std::string_view::npos) {
      Finding f = FileFinding(file, number, Severity::Error, "nul-byte");
      f.message = "this line holds a NUL byte: unixODBC reads the line only up to it";
      f.fix = "Remove the NUL byte from the file.";
      out.push_back(std::move(f));
    }
    for (std::size_t at = 0; at < raw.size(); at += kPiece) {
      std::string_view piece = raw.substr(at, kPiece);
      piece = piece.substr(0, piece.find('\0'));
      if (!started) {
        if (piece.empty() || piece[0] != '[') {
          std::string_view trimmed = AllTrim(piece);
          if (trimmed.empty() || trimmed[0] == '#' || trimmed[0] == ';')
            continue;
          file.ignored = true;
          file.ignoredLine = number;
          Finding f = FileFinding(file, number, Severity::Error, "line-before-first-section");
          f.message = "this line comes before the first [section]: unixODBC ignores the whole "
                      "file, so programs find none of the " +
                      std::string(file.what) + " in it";
          if (file.role == Role::SystemDrivers)
            f.message += ", nor any driver of the user's drivers file, which unixODBC reads only "
                         "after this one";
          f.fix = "Remove the line, or make it a comment by starting it with '#' (a byte order "
                  "mark or a blank before the first '[' counts too).";
          out.push_back(std::move(f));
          // Its sections are still read, from the first line that starts one,
          // to say where a data source went that is named on the command line;
          // what else is wrong with it waits.
          std::string_view rest = text;
          int skipped = number;
          while (!rest.empty() && rest[0] != '[') {
            std::size_t next = rest.find('\n');
            rest.remove_prefix(next == std::string_view::npos ? rest.size() : next + 1);
            ++skipped;
          }
          Findings unused;
          File sections;
          sections.path = file.path;
          ParseInto(rest, sections, unused);
          file.first = std::move(sections.first);
          for (Section &s : file.first.sections) {
            s.line += skipped;
            for (Entry &e : s.entries)
              e.line += skipped;
          }
          return;
        }
        started = true;
      }
      // iniAppend: the first column decides.
      if (piece[0] == '[') {
        std::string name = HeaderName(piece);
        if (file.appended.Find(name) != nullptr) {
          appended = nullptr;
        } else {
          AddSection(file.appended, name, number);
          appended = &file.appended.sections.back();
        }
      } else if (appended != nullptr && std::isalnum(static_cast<unsigned char>(piece[0])) != 0) {
        appended->entries.push_back(KeyLine(piece, number));
      }
      // iniOpen: leading blanks skipped.
      std::string_view body = piece;
      while (!body.empty() && IsSpace(body.front()))
        body.remove_prefix(1);
      if (body.empty() || body[0] == '#' || body[0] == ';')
        continue;
      if (body[0] == '[') {
        std::string name = HeaderName(body);
        if (piece[0] != '[')
          file.divergences.push_back({number, true, name, {}});
        if (const Section *earlier = file.first.Find(name); earlier != nullptr) {
          Finding f = FileFinding(file, number, Severity::Warning, "duplicate-section");
          f.message = "[" + name +
                      "] is here a second time: programs read only the first, at line " +
                      std::to_string(earlier->line) + ", and ignore this one and its keys";
          f.fix = "Merge the two sections into one and remove the second.";
          out.push_back(std::move(f));
          file.first.sections.push_back(Section{name, number, {}}); // not indexed
        } else {
          AddSection(file.first, name, number);
        }
        first = &file.first.sections.back();
        keysSeen = std::unordered_set<std::string>();
        continue;
      }
      Entry entry = KeyLine(body, number);
      if (first == nullptr || entry.key.empty())
        continue;
      if (!std::isalnum(static_cast<unsigned char>(piece[0])))
        file.divergences.push_back({number, false, entry.key, first->name});
      if (!keysSeen.insert(FoldAscii(entry.key)).second && file.first.Find(first->name) == first) {
        const Entry *earlier = first->Find(entry.key);
        Finding f = FileFinding(file, number, Severity::Warning, "duplicate-key");
        f.message = entry.key + " is given a second time in [" + first->name +
                    "]: programs read only the first, at line " +
                    std::to_string(earlier != nullptr ? earlier->line : 0);
        f.fix = "Remove one of the two lines.";
        out.push_back(std::move(f));
      }
      first->entries.push_back(std::move(entry));
    }
  }
}

Configuration ReadConfiguration(Findings &out, bool askUnixOdbc) {
  Configuration config;
  std::vector<FileInEffect> inEffect = FilesInEffect();
  File *files[] = {&config.userSources, &config.systemSources, &config.userDrivers,
                   &config.systemDrivers};
  const Role roles[] = {Role::UserSources, Role::SystemSources, Role::UserDrivers,
                        Role::SystemDrivers};
  for (std::size_t i = 0; i < 4 && i < inEffect.size(); ++i) {
    File &file = *files[i];
    file.role = roles[i];
    file.key = inEffect[i].key;
    file.what = inEffect[i].what;
    file.path = inEffect[i].path;
    file.source = inEffect[i].source;
  }

  // ODBCSYSINI names the folder of both system files.
  std::string sysIni = Env("ODBCSYSINI");
  struct stat st {};
  if (!sysIni.empty() && ::stat(sysIni.c_str(), &st) == 0 && !S_ISDIR(st.st_mode)) {
    Finding f;
    f.severity = Severity::Error;
    f.code = "odbcsysini-not-a-folder";
    f.message = "ODBCSYSINI=" + sysIni + " names a file, not a folder: unixODBC reads " +
                config.systemSources.path + " and " + config.systemDrivers.path +
                ", which cannot exist, so programs find no system data source and no driver";
    f.fix = "Set ODBCSYSINI to the folder that holds odbc.ini and odbcinst.ini (export "
            "ODBCSYSINI=" +
            Folder(sysIni) + "), or unset it for /etc.";
    out.push_back(std::move(f));
  }

  for (File *file : files)
    ReadOne(*file, out);

  const File &user = config.userSources;
  config.userSourcesOpen = user.Holds() || (!user.exists && OpensForAppending(user.path));
  if (user.readable && !OpensForAppending(user.path)) {
    config.userSourcesOpen = false;
    if (!user.ignored && !user.first.sections.empty()) {
      Finding f = FileFinding(user, 0, Severity::Error, "user-file-not-writable");
      f.message = "this user may not write " + user.path +
                  ": unixODBC reads it to find a data source's driver, but opens it for "
                  "appending before it reads the keys that a driver gets, and when that fails "
                  "it reads the system file alone, so drivers get none of the keys of the data "
                  "sources in it";
      f.fix = "Let the user who runs the programs write it (chmod u+w " + user.path +
              ", or chown it to that user), or move its data sources into the system file.";
      out.push_back(std::move(f));
    }
  }

  const File &drivers = config.systemDrivers;
  if (drivers.exists)
    config.driversOpen = drivers.Holds();
  else
    config.driversOpen =
        !drivers.path.empty() && ::access(Folder(drivers.path).c_str(), W_OK | X_OK) == 0;
  if (!drivers.exists && !config.driversOpen && config.userDrivers.Holds() &&
      !config.userDrivers.first.sections.empty()) {
    Finding f = FileFinding(config.userDrivers, 0, Severity::Error, "system-drivers-missing");
    f.message = "programs find none of the drivers of " + config.userDrivers.path +
                ": unixODBC reads them only after the system drivers file " + drivers.path +
                ", which is missing and cannot be made by this user";
    f.fix = "Create the system drivers file, even empty: sudo touch " + drivers.path + ".";
    out.push_back(std::move(f));
  }

  SayWhatTheReadersMiss(config, out);
  FindStrays(config);

  if (!askUnixOdbc)
    return config;
  for (const auto &[role, path] : UnixOdbcPaths()) {
    for (const File *file : files) {
      if (role != file->role || file->path.empty() || SamePath(path, file->path))
        continue;
      Finding f = FileFinding(*file, 0, Severity::Warning, "paths-differ");
      f.file = path;
      f.message = std::string("unixODBC's odbcinst reads the ") + file->what + " from " + path +
                  ", odbcadm from " + file->path + ": programs do not see what odbcadm writes";
      f.fix = "Set ODBCINI and ODBCSYSINI alike for both, or run both as the same user.";
      out.push_back(std::move(f));
    }
  }
  return config;
}

} // namespace odbcadm::check
