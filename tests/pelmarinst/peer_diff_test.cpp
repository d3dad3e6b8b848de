// The installer library side by side with unixODBC's libodbcinst: one table
// of calls, each made in a fresh process against each library over the same
// small files, compared result by result. A driver that binds to our
// SQLGetPrivateProfileString (wherever libpelmarinst is in a process's global
// symbol scope) must read what it reads from libodbcinst; the few answers that
// differ on purpose are listed in kDeliberate with the reason, and
// docs/INSTALLER-PEER.md lists them too.
//
// The peer is the libodbcinst.so.2 that the loader finds: the system's, or
// Debian 13's where LD_LIBRARY_PATH names the copy that the hosts' fixture
// fetched (HVL_UNIXODBC_PEER then names its folder).
#include <dlfcn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/temp_config.h"
#include "unicode/utf8.h"

namespace {

using hvl::test::TempConfig;

// The four files of a fixture; nullopt: the file is not there.
struct Read {
  // Section or key may be null; a null in either makes CallIn treat the answer as a list, and size
  // is the buffer length handed to the call, so small sizes test how each library cuts its answer.
  const char *section, *key, *defaultValue;
  int size;
};

// One fixture: the text of the user and system DSN files and the system and user drivers files;
// LayOut writes only the ones that are set, so nullopt leaves the file absent, while an empty
// string writes an empty file.
struct Files {
  const char *name;
  std::optional<std::string> userIni, systemIni, systemInst, userInst;
  // ReadsOf appends these after kReads, so they are made only over this fixture.
  std::vector<Read> more = {}; // reads of this fixture's own names
};

// Puts a CR before every LF and leaves other bytes alone, e.g. "a\nb\n" becomes "a\r\nb\r\n"; a CR
// already in the text is not doubled-checked, so it would gain a second one.
std::string Crlf(const std::string &s) {
  std::string out;
  for (char c : s) {
    if (c == '\n')
      out += '\r';
    out += c;
  }
  return out;
}

// The user DSN file mixes spacing around "=", an empty value and both comment styles, so reads
// show how each library trims and skips lines.
const std::string kUser = "[ODBC Data Sources]\n"
                          "pg = PostgreSQL Unicode\n"
                          "\n"
                          "[pg]\n"
                          "Driver = PostgreSQL Unicode\n"
                          "Servername = 127.0.0.1\n"
                          "Port=5433\n"
                          "Database= app\n"
                          "Empty=\n"
                          "; a comment\n"
                          "# another\n";
// The system file also has a [pg] section with its own Port and an Extra key, so reads of pg's
// Port and Extra show how the two DSN files combine.
const std::string kSystem = "[ODBC]\n"
                            "Trace = No\n"
                            "\n"
                            "[sys]\n"
                            "Driver=SQLite3\n"
                            "Database=/srv/a.db\n"
                            "\n"
                            "[pg]\n"
                            "Port = 9999\n"
                            "Extra = fromsystem\n";
// The system drivers file, read through the driver section names and through the "ODBC Drivers"
// reads in kReads.
const std::string kInst = "[ODBC]\n"
                          "Pooling = No\n"
                          "\n"
                          "[PostgreSQL Unicode]\n"
                          "Description=PostgreSQL ODBC driver (Unicode version)\n"
                          "Driver=psqlodbcw.so\n"
                          "Setup=libodbcpsqlS.so\n"
                          "\n"
                          "[SQLite3]\n"
                          "Driver=libsqlite3odbc.so\n";
// The user drivers file; the "Mine" read in kReads finds its only section.
const std::string kUserInst = "[Mine]\nDriver=/opt/mine/lib.so\n";

// The first fixture, "plain", is the one AllFixtures().front() returns: the narrow test runs every
// file name over it alone, and OtherCalls lays it out for each call.
std::vector<Files> Fixtures() {
  // At 1200 bytes the value fits the 2048-unit read of "long line" but not its 256-unit read, so
  // one read returns it whole and the other cuts it.
  std::string longValue(1200, 'x');
  return {
      {"plain", kUser, kSystem, kInst, kUserInst},
      {"crlf", Crlf(kUser), Crlf(kSystem), Crlf(kInst), Crlf(kUserInst)},
      {"system only", std::nullopt, kSystem, kInst, std::nullopt},
      {"user only", kUser, std::nullopt, kInst, std::nullopt},
      {"twice", "[pg]\nPort=1\nport=2\nServername=a\n[pg]\nPort=3\nDatabase=b\n[PG]\nUser=c\n",
       "[pg]\nPort=4\nUser=d\n[pg]\nPort=5\n", kInst + "[SQLite3]\nDriver=second.so\n",
       "[SQLite3]\nDriver=user.so\n"},
      {"line before the first section", "Trace=Yes\n" + kUser, kSystem, kInst, kUserInst},
      {"system line before the first section", kUser, "Trace=Yes\n" + kSystem, kInst, kUserInst},
      {"byte order mark", "\xEF\xBB\xBF" + kUser, kSystem, "\xEF\xBB\xBF" + kInst, kUserInst},
      {"comments and blanks first", "\n; note\n  # indented note\n\n" + kUser, kSystem, kInst,
       kUserInst},
      {"long line",
       "[pg]\nDescription=" + longValue + "\nPort=5433\n",
       kSystem,
       kInst,
       kUserInst,
       {{"pg", "Description", "dflt", 2048}, {"pg", "Description", "dflt", 256}}},
      {"spacing and case",
       "[PG]\n  SERVERNAME\t=\t h1 \nport =5434 \n\tDatabase = d = e\nNoValue\n=orphan\n"
       "  [Indented]\nKey=v\n[Closed] tail\nK=w\n[Open\nK=x\n",
       "[sys]\n  Database=/srv/indented.db\nDriver=SQLite3\n_Under=u\n  [pg]\nPort=1\n",
       kInst,
       "  [Mine]\nDriver=x.so\n",
       {{"Indented", "Key", "dflt", 256},
        {"Closed", "K", "dflt", 256},
        {"Open", "K", "dflt", 256},
        {"pg", "NoValue", "dflt", 256},
        {"sys", "Database", "", 256},
        {"sys", nullptr, "", 4096}}},
      {"empty files", "", "", "", ""},
      {"utf-8",
       "[köln]\nServer=Zürich\nDescription=Ünïcödé ☃ 𝄞\n",
       "[ODBC]\n",
       kInst,
       std::nullopt,
       {{"köln", "Server", "", 256},
        {"köln", "Description", "", 256},
        {"köln", "Description", "", 12},
        {"KöLN", nullptr, "", 4096}}},
      {"no files", std::nullopt, std::nullopt, std::nullopt, std::nullopt},
  };
}

// The reads made over every fixture.
const std::vector<Read> kReads = {
    {"pg", "Servername", "dflt", 256},
    {"pg", "port", "", 256},
    {"PG", "Database", "", 256},
    {"pg", "Missing", "dflt", 256},
    {"pg", "Extra", "dflt", 256},
    {"nosuch", "Driver", "dflt", 256},
    {"pg", nullptr, "", 4096},
    {nullptr, nullptr, "", 4096},
    {"ODBC Data Sources", nullptr, "", 4096},
    {"ODBC Data Sources", "pg", "", 256},
    {"pg", "Servername", "dflt", 5},
    {"pg", nullptr, "", 12},
    {nullptr, nullptr, "", 9},
    {"ODBC", "Trace", "", 256},
    {"PostgreSQL Unicode", "Driver", "", 256},
    {"PostgreSQL Unicode", "Driver", "", 6},
    {"Mine", "Driver", "dflt", 256},
    {"ODBC Drivers", "PostgreSQL Unicode", "", 256},
    {"ODBC Drivers", nullptr, "", 4096},
    {"pg", "Servername", nullptr, 256},
    {"pg", "Servername", "dflt", 1},
};

// Copies kReads first so every fixture shares the same leading reads, then adds the fixture's own.
std::vector<Read> ReadsOf(const Files &f) {
  std::vector<Read> out = kReads;
  out.insert(out.end(), f.more.begin(), f.more.end());
  return out;
}

// The file names drivers and programs pass.
const std::vector<const char *> kFileNames = {
    "odbc.ini",     ".odbc.ini", "ODBC.INI", "odbcinst.ini", ".odbcinst.ini", "ODBCINST.INI",
    "Odbcinst.ini", "",          nullptr,    "@system",      "@missing"};

// The values passed to SQLSetConfigMode before each read, following ODBC's both, user and system
// DSN modes.
enum Mode : std::uint16_t { kBothMode = 0, kUserMode = 1, kSystemMode = 2 };

// A single call to run in a child: files points into the static vector of AllFixtures, so the
// pointer stays valid for the whole test.
struct Call {
  const Files *files;
  Mode mode;
  Read read;
  const char *file;
  bool wide;
};

// Keeps a null argument apart from an empty one in failure messages: null prints as NULL, "" as
// two quotes.
std::string Show(const char *s) {
  return s == nullptr ? "NULL" : '"' + std::string(s) + '"';
}

// Builds the label printed with a failure, e.g. [plain] mode 0 ("pg", "port", "", 256,
// "odbc.ini"), with " W" after the mode for a wide call.
std::string Describe(const Call &c) {
  std::ostringstream o;
  o << "[" << c.files->name << "] mode " << c.mode << (c.wide ? " W" : "") << " ("
    << Show(c.read.section) << ", " << Show(c.read.key) << ", " << Show(c.read.defaultValue) << ", "
    << c.read.size << ", " << Show(c.file) << ")";
  return o.str();
}

// What a call gave: its return value and the buffer up to the end of its text
// (the first NUL of a value, the empty name that ends a list), in UTF-8.
struct Result {
  // Deserialize sets -999 here when the child's output did not start with a number, so -999 marks
  // a call that gave no answer.
  int ret = 0;
  // Starts true so an empty or zero-sized buffer counts as terminated; TextOf sets it false when
  // it finds no end.
  bool terminated = true;
  std::string text;
  // Two answers match only when the return value, the termination and every byte up to the end
  // agree.
  bool operator==(const Result &o) const {
    return ret == o.ret && terminated == o.terminated && text == o.text;
  }
};

// Used only in failure output: NULs show as \0, control bytes and the byte 0xAA in hex, so fill
// units left by a call stand out.
std::string Printable(const Result &r) {
  std::ostringstream o;
  o << "ret " << r.ret << ", \"";
  for (unsigned char ch : r.text)
    if (ch == 0)
      o << "\\0";
    else if (ch < 0x20 || ch == 0x7F || ch == 0xAA)
      o << "\\x" << std::hex << int(ch) << std::dec;
    else
      o << ch;
  o << "\"" << (r.terminated ? "" : " (not terminated)");
  return o.str();
}

using NarrowGet = int (*)(const char *, const char *, const char *, char *, int, const char *);
using SetMode = int (*)(std::uint16_t);

// UTF-8 to UTF-16, with the kit's codec.
std::u16string To16(const std::string &s) {
  // Each code point becomes one UTF-16 unit, or a surrogate pair when it is at or above 0x10000.
  std::u16string out;
  for (std::size_t i = 0; i < s.size();) {
    char32_t cp = 0xFFFD;
    std::size_t n = hvl::unicode::DecodeUtf8(s, i, &cp);
    // When DecodeUtf8 consumes no bytes the loop still moves one byte on, so a bad byte cannot
    // stall it.
    i += n == 0 ? 1 : n;
    // For U+1D11E: 0x1D11E - 0x10000 = 0xD11E; 0xD11E >> 10 = 0x34 gives 0xD834, and 0xD11E &
    // 0x3FF = 0x11E gives 0xDD1E.
    if (cp >= 0x10000) {
      cp -= 0x10000;
      out += static_cast<char16_t>(0xD800 + (cp >> 10));
      out += static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
    } else {
      out += static_cast<char16_t>(cp);
    }
  }
  return out;
}

// Turns one unit of a result buffer into UTF-8 text so narrow and wide answers can be compared as
// strings.
std::string Utf8Of(char32_t cp) {
  std::string out;
  hvl::unicode::EncodeUtf8(cp, &out);
  return out;
}

// The text of a buffer of units: a value to its first NUL, a list to the
// empty name that ends it; terminated is false when the buffer has neither.
template <typename Unit> Result TextOf(int ret, const Unit *buffer, int size, bool list) {
  Result r;
  r.ret = ret;
  // A size of zero or less reads no unit, so the result has only the return value and counts as
  // terminated.
  if (size <= 0)
    return r;
  int end = -1;
  for (int i = 0; i < size; ++i) {
    if (buffer[i] != 0)
      continue;
    // A value ends at its first NUL; a list ends at a NUL in the first unit (the empty list) or at
    // a NUL whose next unit is also NUL, e.g. "a\0b\0\0" ends at index 3; a single NUL in the last
    // unit is not an end, since i + 1 < size fails.
    if (!list || i == 0 || (i + 1 < size && buffer[i + 1] == 0)) {
      end = i;
      break;
    }
  }
  r.terminated = end >= 0;
  if (end < 0)
    end = size;
  for (int i = 0; i < end; ++i)
    r.text += Utf8Of(static_cast<char32_t>(buffer[i]));
  // A non-empty list keeps one NUL after its last name, so "a\0b" becomes "a\0b\0" and lists that
  // end the same compare equal.
  if (list && end > 0)
    r.text += '\0';
  return r;
}

// A child process running fn; Finish gives back what it wrote to the pipe.
struct Child {
  // pid -1 is the state of a Child whose pipe failed; Finish reports it as "fork failed" without
  // reading.
  pid_t pid = -1;
  int fd = -1;
};

// Runs fn in a fresh process, so each library is loaded, configured by environment and left behind
// without touching the test process or the other call.
Child Start(const std::function<std::string()> &fn) {
  int fds[2];
  // With no pipe the default Child is returned, whose pid of -1 Finish turns into an error text.
  if (::pipe(fds) != 0)
    return {};
  pid_t pid = ::fork();
  if (pid == 0) {
    ::close(fds[0]);
    // Only the child gets here; its answer travels back as bytes through the pipe's write end.
    std::string out = fn();
    std::size_t done = 0;
    // Loops because write may take fewer bytes than asked; on an error or zero it stops and the
    // parent gets a short answer.
    while (done < out.size()) {
      ssize_t n = ::write(fds[1], out.data() + done, out.size() - done);
      if (n <= 0)
        break;
      done += static_cast<std::size_t>(n);
    }
    ::_exit(0);
  }
  ::close(fds[1]);
  // The parent has already closed its copy of the write end; without that, Finish's read would
  // never see end of file.
  return {pid, fds[0]};
}

// Reads until the child's write end closes, then reaps the child so no zombie is left.
std::string Finish(const Child &child) {
  if (child.pid < 0)
    return "fork failed";
  std::string out;
  char buf[4096];
  ssize_t n;
  while ((n = ::read(child.fd, buf, sizeof buf)) > 0)
    out.append(buf, static_cast<std::size_t>(n));
  ::close(child.fd);
  int status = 0;
  ::waitpid(child.pid, &status, 0);
  // A child killed by a signal, such as a crash inside a library, answers with this text; it
  // starts with no digit, so Deserialize maps it to -999.
  if (!WIFEXITED(status))
    return "child died with signal " + std::to_string(WTERMSIG(status));
  return out;
}

// Writes the return value, then T or U for terminated, then the text, e.g. ret 4, terminated,
// "dflt" gives "4Tdflt".
std::string Serialize(const Result &r) {
  return std::to_string(r.ret) + (r.terminated ? "T" : "U") + r.text;
}

// Reverses Serialize: "-1U" gives ret -1, not terminated, empty text.
Result Deserialize(const std::string &s) {
  Result r;
  std::size_t i = 0;
  while (i < s.size() && (s[i] == '-' || (s[i] >= '0' && s[i] <= '9')))
    ++i;
  // Output without a leading number or with nothing after it, such as "dlopen: ..." or an error
  // text from Start and Finish, gives ret -999 with the whole output kept as the text.
  if (i == 0 || i >= s.size()) {
    r.ret = -999;
    r.text = s;
    return r;
  }
  r.ret = std::stoi(s.substr(0, i));
  // The flag byte sits right after the digits, and the text starts one byte later.
  r.terminated = s[i] == 'T';
  r.text = s.substr(i + 1);
  return r;
}

// Picks the calling convention by path: PeerLibrary's name contains "libodbcinst", and the wide
// entry point differs between the two libraries.
bool IsPeer(const std::string &lib) {
  return lib.find("libodbcinst") != std::string::npos;
}

// Makes the call with the library at lib, in this (child) process.
std::string CallIn(const std::string &lib, const Call &c, const std::string &root) {
  // RTLD_LOCAL keeps the library's symbols out of the global scope, and each child loads just one
  // library.
  void *h = ::dlopen(lib.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (h == nullptr)
    return std::string("dlopen: ") + ::dlerror();
  auto setMode = reinterpret_cast<SetMode>(::dlsym(h, "SQLSetConfigMode"));
  // The mode is set before the read, since the read is made under it.
  setMode(c.mode);
  std::string file;
  const char *fileArg = c.file;
  // "@system" names the laid-out system odbc.ini by full path and "@missing" a path never written,
  // so calls can name a file directly.
  if (c.file != nullptr && std::strcmp(c.file, "@system") == 0)
    file = root + "/etc/odbc.ini", fileArg = file.c_str();
  else if (c.file != nullptr && std::strcmp(c.file, "@missing") == 0)
    file = root + "/etc/none.ini", fileArg = file.c_str();
  const Read &r = c.read;
  // A null section asks for section names and a null key for key names; either way TextOf looks
  // for the double-NUL end.
  bool list = r.section == nullptr || r.key == nullptr;
  // The buffers have 16 units beyond size, so a write past size lands in memory the vector owns;
  // TextOf reads only the first size units.
  constexpr int kGuard = 16;
  if (!c.wide) {
    auto get = reinterpret_cast<NarrowGet>(::dlsym(h, "SQLGetPrivateProfileString"));
    // The 0xAA fill shows which units the call left untouched; size, not the longer buffer length,
    // is what the call is told.
    std::vector<char> buffer(static_cast<std::size_t>(r.size + kGuard), '\xAA');
    int ret = get(r.section, r.key, r.defaultValue, buffer.data(), r.size, fileArg);
    return Serialize(TextOf(ret, buffer.data(), r.size, list));
  }
  // Wide: unixODBC's wide characters are 16 bits, ours are wchar_t.
  auto arg16 = [](const char *s) -> std::optional<std::u16string> {
    // A null argument stays null rather than becoming an empty string, so both libraries see the
    // same nulls.
    return s != nullptr ? std::optional(To16(s)) : std::nullopt;
  };
  // Widens each UTF-16 unit into one wchar_t, so a surrogate pair stays two units in the wstring.
  auto argW = [](const char *s) -> std::optional<std::wstring> {
    if (s == nullptr)
      return std::nullopt;
    std::u16string u = To16(s);
    return std::wstring(u.begin(), u.end());
  };
  // libodbcinst's SQLGetPrivateProfileStringW takes 16-bit units, so its arguments and buffer are
  // char16_t.
  if (IsPeer(lib)) {
    using Get16 = int (*)(const char16_t *, const char16_t *, const char16_t *, char16_t *, int,
                          const char16_t *);
    auto get = reinterpret_cast<Get16>(::dlsym(h, "SQLGetPrivateProfileStringW"));
    auto s = arg16(r.section), k = arg16(r.key), d = arg16(r.defaultValue), f = arg16(fileArg);
    // Filled with 0xAAAA, the value the deliberate rule for untouched wide buffers looks for at
    // the start of the peer's text.
    std::vector<char16_t> buffer(static_cast<std::size_t>(r.size + kGuard), 0xAAAA);
    int ret = get(s ? s->c_str() : nullptr, k ? k->c_str() : nullptr, d ? d->c_str() : nullptr,
                  buffer.data(), r.size, f ? f->c_str() : nullptr);
    return Serialize(TextOf(ret, buffer.data(), r.size, list));
  }
  using GetW =
      int (*)(const wchar_t *, const wchar_t *, const wchar_t *, wchar_t *, int, const wchar_t *);
  auto get = reinterpret_cast<GetW>(::dlsym(h, "SQLGetPrivateProfileStringW"));
  auto s = argW(r.section), k = argW(r.key), d = argW(r.defaultValue), f = argW(fileArg);
  // Our wide form takes wchar_t, so the buffer and fill are wchar_t as well.
  std::vector<wchar_t> buffer(static_cast<std::size_t>(r.size + kGuard), 0xAAAA);
  int ret = get(s ? s->c_str() : nullptr, k ? k->c_str() : nullptr, d ? d->c_str() : nullptr,
                buffer.data(), r.size, f ? f->c_str() : nullptr);
  return Serialize(TextOf(ret, buffer.data(), r.size, list));
}

// Lays the fixture's files out under root, as the environment names them.
void LayOut(const Files &f, const std::string &root) {
  // A nullopt text writes nothing, so that file is absent; an empty string still writes an empty
  // file.
  auto put = [](const std::string &path, const std::optional<std::string> &text) {
    if (text)
      TempConfig::Write(path, *text);
  };
  // Both folders are made even when no file goes in them, so the paths the environment names
  // always exist.
  std::filesystem::create_directories(root + "/home");
  std::filesystem::create_directories(root + "/etc");
  put(root + "/home/.odbc.ini", f.userIni);
  put(root + "/home/.odbcinst.ini", f.userInst);
  put(root + "/etc/odbc.ini", f.systemIni);
  put(root + "/etc/odbcinst.ini", f.systemInst);
}

// Blocks until the child ends, so calls made this way run one after another.
std::string InChild(const std::function<std::string()> &fn) {
  return Finish(Start(fn));
}

Child StartCall(const std::string &lib, const Call &c) {
  // The captured lib and c stay valid because the lambda runs in the child right after fork, in
  // its copy of the caller's stack.
  return Start([&] {
    // Each child makes its own folder, so our child and the peer's, which Compare runs at the same
    // time, never share files.
    char pattern[] = "/tmp/hvl-peer-XXXXXX";
    if (::mkdtemp(pattern) == nullptr)
      return std::string("mkdtemp failed");
    std::string root = pattern;
    // The files go where the environment set below names them: HOME and ODBCINI for the user's,
    // ODBCSYSINI for the system's; unsetting ODBCINSTINI and ODBCSEARCH keeps values from the
    // test's own environment out of the call.
    LayOut(*c.files, root);
    ::setenv("HOME", (root + "/home").c_str(), 1);
    ::setenv("ODBCINI", (root + "/home/.odbc.ini").c_str(), 1);
    ::setenv("ODBCSYSINI", (root + "/etc").c_str(), 1);
    ::unsetenv("ODBCINSTINI");
    ::unsetenv("ODBCSEARCH");
    std::string result = CallIn(lib, c, root);
    std::error_code ec;
    // The error_code form keeps a failed cleanup from throwing inside the child.
    std::filesystem::remove_all(root, ec);
    return result;
  });
}

// An answer of ours that differs from libodbcinst's on purpose.
struct Deliberate {
  const char *why;
  // Given the call and both answers, returns true when this difference is the one described by
  // why.
  std::function<bool(const Call &, const Result &ours, const Result &peer)> applies;
};

// False when either is null, so a null section or key never matches a name.
bool Is(const char *a, const char *b) {
  return a != nullptr && b != nullptr && std::strcmp(a, b) == 0;
}

// A drivers file is a name containing "odbcinst" or "ODBCINST": "odbcinst.ini" and ".odbcinst.ini"
// match, while "Odbcinst.ini", "", null and "@system" do not.
bool DriversFile(const Call &c) {
  return c.file != nullptr &&
         (std::strstr(c.file, "odbcinst") != nullptr || std::strstr(c.file, "ODBCINST") != nullptr);
}

const std::vector<Deliberate> &DeliberateDifferences() {
  // Compare tries the rules in order and stops at the first that applies; a difference no rule
  // covers fails the test.
  static const std::vector<Deliberate> list = {
      {"A missing default reads as an empty one; libodbcinst fails with -1.",
       [](const Call &c, const Result &ours, const Result &peer) {
         // Applies only to reads of one value with a null default, where the peer returned -1 and
         // our answer was terminated.
         return c.read.defaultValue == nullptr && c.read.section != nullptr &&
                c.read.key != nullptr && peer.ret == -1 && ours.terminated;
       }},
      {"\"ODBC Drivers\" in a drivers file without that section is answered from the drivers' "
       "own sections (\"Installed\", or their names for the list), as Windows answers it; "
       "libodbcinst gives the default or an empty list.",
       [](const Call &c, const Result &ours, const Result &peer) {
         // Needs a drivers file and the "ODBC Drivers" section, with either our text being
         // "Installed" or a list read that the peer answered with 0.
         return DriversFile(c) && Is(c.read.section, "ODBC Drivers") &&
                (ours.text == "Installed" || (c.read.key == nullptr && peer.ret == 0));
       }},
      {"A value cut to fit the buffer ends with a NUL and its length is returned; libodbcinst "
       "leaves a drivers-file value unterminated and returns 1 less than it copied.",
       [](const Call &c, const Result &ours, const Result &peer) {
         // E.g. a 6-unit read of Driver "psqlodbcw.so": ours ends "psqlo" with a NUL, while the
         // peer's six unterminated units begin with those same five.
         return DriversFile(c) && !peer.terminated && ours.terminated &&
                peer.text.substr(0, ours.text.size()) == ours.text;
       }},
      {"A drivers-file value that is missing gives the default with its length; libodbcinst "
       "copies the default and returns 0.",
       [](const Call &c, const Result &ours, const Result &peer) {
         // Needs a named key, a peer return of 0, the same text, and our return equal to its byte
         // length, e.g. 4 for "dflt".
         return DriversFile(c) && c.read.key != nullptr && peer.ret == 0 &&
                ours.text == peer.text && ours.ret == static_cast<int>(ours.text.size());
       }},
      {"The wide form puts its answer in the buffer also when it is empty or the default; "
       "libodbcinst leaves the buffer as it was when the narrow answer is 0 or less.",
       [](const Call &c, const Result &ours, const Result &peer) {
         // Needs a wide call with the same return of 0 or less, and a peer text that starts with
         // the fill unit 0xAAAA, meaning its first unit was never written.
         return c.wide && peer.ret <= 0 && ours.ret == peer.ret &&
                peer.text.rfind(Utf8Of(0xAAAA), 0) == 0;
       }},
      {"A wide list returns what the narrow one does, as 2.3.11 returns it; 2.3.12 returns one "
       "less (the last name's terminator not counted).",
       [](const Call &c, const Result &ours, const Result &peer) {
         // A wide list read where the text matches and our count is exactly one more than the
         // peer's.
         return c.wide && (c.read.section == nullptr || c.read.key == nullptr) &&
                ours.text == peer.text && ours.ret == peer.ret + 1;
       }},
      {"The wide form decodes UTF-8; libodbcinst 2.3.11 widens each byte on its own.",
       [](const Call &c, const Result &ours, const Result &) {
         // A byte with its high bit set marks non-ASCII UTF-8; this rule looks at our text and the
         // section only, never at the peer's answer.
         auto wide = [](std::string_view t) {
           return std::any_of(t.begin(), t.end(), [](char ch) { return (ch & 0x80) != 0; });
         };
         return c.wide && (wide(ours.text) || (c.read.section && wide(c.read.section)));
       }},
  };
  return list;
}

// A bare soname, so the loader's search path, including LD_LIBRARY_PATH, picks the copy.
std::string PeerLibrary() {
  return "libodbcinst.so.2";
}

// Under AddressSanitizer libodbcinst cannot run: its cache strdup()s the
// buffers it leaves unterminated and reads past them. There the calls go to
// our library only, which the sanitizers then watch.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kRunPeer = false;
#else
// When false, Compare runs only our library and checks just that each call answered.
constexpr bool kRunPeer = true;
#endif

// The path comes from the PELMARINST_PATH macro supplied to the build.
std::string OurLibrary() {
  return PELMARINST_PATH;
}

class PeerDiff : public ::testing::Test {
protected:
  void SetUp() override {
    // Set only when a fetched copy should be used; if its folder is absent the tests are skipped
    // instead of comparing against another copy.
    const char *peer = std::getenv("HVL_UNIXODBC_PEER");
    if (peer != nullptr && !std::filesystem::exists(peer))
      GTEST_SKIP() << "unixODBC peer not fetched: " << peer;
    // Probes that the peer loads at all, then closes it, since the calls load it again in their
    // own children.
    void *h = ::dlopen(PeerLibrary().c_str(), RTLD_NOW | RTLD_LOCAL);
    if (h == nullptr)
      GTEST_SKIP() << "no libodbcinst.so.2: " << ::dlerror();
    ::dlclose(h);
  }

  // Runs every call against both libraries; each difference must be one of
  // the deliberate ones.
  void Compare(const std::vector<Call> &calls) {
    int differences = 0, deliberate = 0;
    for (const Call &c : calls) {
      // Ours and the peer's children are both started before either is finished, so the two calls
      // run side by side.
      Child a = StartCall(OurLibrary(), c);
      if (!kRunPeer) {
        // Our side alone, under the sanitizers: every call must still end.
        Result ours = Deserialize(Finish(a));
        // -999 means the child gave no answer: a failed dlopen or mkdtemp, or a death by signal.
        EXPECT_NE(ours.ret, -999) << Describe(c) << ": " << ours.text;
        continue;
      }
      Child b = StartCall(PeerLibrary(), c);
      Result ours = Deserialize(Finish(a));
      Result peer = Deserialize(Finish(b));
      // Only answers that differ are checked against the deliberate rules.
      if (ours == peer)
        continue;
      ++differences;
      bool known = false;
      for (const Deliberate &d : DeliberateDifferences())
        if (d.applies(c, ours, peer)) {
          known = true;
          break;
        }
      if (known) {
        ++deliberate;
        continue;
      }
      ADD_FAILURE() << Describe(c) << "\n  ours: " << Printable(ours)
                    << "\n  peer: " << Printable(peer);
    }
    // Printed counts are for information; failures come only from ADD_FAILURE above.
    std::printf("%zu calls, %d answered differently, %d of them on purpose\n", calls.size(),
                differences, deliberate);
  }
};

// Built once and never resized, so the Files pointers held by Calls stay valid.
std::vector<Files> &AllFixtures() {
  static std::vector<Files> all = Fixtures();
  return all;
}

TEST_F(PeerDiff, NarrowReadsAnswerAsTheDriverManagerDoes) {
  std::vector<Call> calls;
  // Every file name over the plain files; the names that pick each kind of
  // source over the others, and each mode.
  for (const Files &f : AllFixtures())
    for (const Read &r : ReadsOf(f)) {
      // Compares addresses to find "plain": it gets all 11 file names, the other fixtures four;
      // with its 21 reads and the two modes below that is 21 × 13 = 273 calls.
      if (&f == &AllFixtures().front())
        for (const char *file : kFileNames)
          calls.push_back({&f, kBothMode, r, file, false});
      else
        for (const char *file :
             {"odbc.ini", "odbcinst.ini", static_cast<const char *>(nullptr), "@system"})
          calls.push_back({&f, kBothMode, r, file, false});
      // User and system mode are each tried with "odbc.ini" only.
      for (Mode m : {kUserMode, kSystemMode})
        calls.push_back({&f, m, r, "odbc.ini", false});
    }
  Compare(calls);
}

TEST_F(PeerDiff, WideReadsAnswerAsTheDriverManagerDoes) {
  // Each read goes through the wide form with a DSN file name, a drivers file name and an empty
  // name, in both mode.
  std::vector<Call> calls;
  for (const Files &f : AllFixtures())
    for (const Read &r : ReadsOf(f))
      for (const char *file : {"odbc.ini", "odbcinst.ini", ""})
        calls.push_back({&f, kBothMode, r, file, true});
  Compare(calls);
}

// Calls other than the reads, each giving its answer as text.
struct Other {
  std::string what;
  // Runs inside a child with the library handle and returns a text that must match the other
  // library's text byte for byte.
  std::function<std::string(void *lib, bool peer)> run;
  // When set, a difference is printed with this reason instead of failing the test.
  const char *deliberate = nullptr; // why the answers may differ
};

template <typename Fn> Fn Sym(void *lib, const char *name) {
  return reinterpret_cast<Fn>(::dlsym(lib, name));
}

std::vector<Other> OtherCalls() {
  std::vector<Other> out;
  // 4096 leaves room for the list; 40, 25 and 2 force it to be cut at different points.
  for (int size : {4096, 40, 25, 2}) {
    out.push_back({"SQLGetInstalledDrivers " + std::to_string(size),
                   [size](void *lib, bool) {
                     using Fn = int (*)(char *, std::uint16_t, std::uint16_t *);
                     // 16 fill units past size, as in CallIn, so writes beyond size stay inside
                     // the vector.
                     std::vector<char> buffer(static_cast<std::size_t>(size) + 16, '\xAA');
                     // Starts at 0xFFFF so a count the call never writes is visible in the answer.
                     std::uint16_t used = 0xFFFF;
                     int ok = Sym<Fn>(lib, "SQLGetInstalledDrivers")(
                         buffer.data(), static_cast<std::uint16_t>(size), &used);
                     // The call's return goes in as ret, and the buffer is read as a list ending
                     // in two NULs.
                     Result r = TextOf(ok, buffer.data(), size, true);
                     return Printable(r) + " used " + std::to_string(used);
                   },
                   "The user's drivers are listed too, and only whole names, the list always "
                   "ended; libodbcinst lists the system's only and cuts the last name."});
  }
  // Names that probe length (32 and 33 bytes), brackets, braces, punctuation, leading and trailing
  // spaces, section names the files use, a tab, non-ASCII text and a 32-byte run of high bytes.
  for (std::string name :
       std::vector<std::string>{"pg",
                                "",
                                "a b",
                                std::string(32, 'x'),
                                std::string(33, 'x'),
                                "x[y",
                                "x]",
                                "{a}",
                                "ClickHouse DSN (ANSI)",
                                "köln",
                                "a=b",
                                "a!b",
                                "a@b",
                                "a\\b",
                                "a/b",
                                "a;b",
                                "a?",
                                "a*",
                                "a,b",
                                "-x",
                                " lead",
                                "trail ",
                                "ODBC",
                                "ODBC Data Sources",
                                "#x",
                                "a\tb",
                                std::string(16, '\xC3') + std::string(16, '\xA4')}) {
    // No deliberate reason is given, so any difference in SQLValidDSN's return fails.
    out.push_back({"SQLValidDSN " + name, [name](void *lib, bool) {
                     using Fn = int (*)(const char *);
                     return std::to_string(Sym<Fn>(lib, "SQLValidDSN")(name.c_str()));
                   }});
  }
  // For modes 1, 2 and 0 in turn records the set return, the get return and the mode read back,
  // then a space; with calls returning 1, mode 2 would add "112 ".
  out.push_back({"SQLSetConfigMode then SQLGetConfigMode", [](void *lib, bool) {
                   using Set = int (*)(std::uint16_t);
                   using Get = int (*)(std::uint16_t *);
                   std::string r;
                   for (std::uint16_t m : {1, 2, 0}) {
                     std::uint16_t got = 99;
                     r += std::to_string(Sym<Set>(lib, "SQLSetConfigMode")(m));
                     r += std::to_string(Sym<Get>(lib, "SQLGetConfigMode")(&got));
                     r += std::to_string(got) + " ";
                   }
                   return r;
                 }});
  return out;
}

TEST_F(PeerDiff, OtherCallsAnswerAsTheDriverManagerDoes) {
  // Every other call runs over the plain fixture.
  const Files &plain = AllFixtures().front();
  int differences = 0;
  for (const Other &o : OtherCalls()) {
    auto run = [&](const std::string &lib) {
      // InChild waits for each child, so our run finishes before the peer's starts.
      return InChild([&] {
        char pattern[] = "/tmp/hvl-peer-XXXXXX";
        if (::mkdtemp(pattern) == nullptr)
          return std::string("mkdtemp failed");
        std::string root = pattern;
        LayOut(plain, root);
        ::setenv("HOME", (root + "/home").c_str(), 1);
        ::setenv("ODBCINI", (root + "/home/.odbc.ini").c_str(), 1);
        ::setenv("ODBCSYSINI", (root + "/etc").c_str(), 1);
        void *h = ::dlopen(lib.c_str(), RTLD_NOW | RTLD_LOCAL);
        // A library that fails to load answers with dlerror's text, which then differs from the
        // other side's.
        std::string result = h != nullptr ? o.run(h, IsPeer(lib)) : std::string(::dlerror());
        std::error_code ec;
        std::filesystem::remove_all(root, ec);
        return result;
      });
    };
    std::string ours = run(OurLibrary()), peer = run(PeerLibrary());
    if (ours == peer)
      continue;
    ++differences;
    // A deliberate difference is printed with its reason and both answers, and does not fail.
    if (o.deliberate != nullptr) {
      std::printf("%s, on purpose: %s\n  ours: %s\n  peer: %s\n", o.what.c_str(), o.deliberate,
                  ours.c_str(), peer.c_str());
      continue;
    }
    // Any other difference fails with both answers shown.
    ADD_FAILURE() << o.what << "\n  ours: " << ours << "\n  peer: " << peer;
  }
}

} // namespace
