// The files in effect, read as unixODBC reads them: a section starts with
// '[' in the first column, comments start with ';' or '#', a key line is
// split at its first '='; of two sections (or keys) of one name the first
// counts. A line before the first section makes unixODBC read the file as
// holding no section at all.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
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
constexpr std::size_t kLongestLine = 999;

Finding FileFinding(const File &file, int line, bool error, const char *code) {
  Finding f;
  f.error = error;
  f.subject = "file";
  f.file = file.path;
  f.line = line;
  f.code = code;
  return f;
}

// The whole file, or nullopt with errno's reason in why.
std::optional<std::string> ReadAll(const std::string &path, std::string &why) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) {
    why = std::strerror(errno);
    return std::nullopt;
  }
  std::string text;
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
    if (n == 0)
      break;
    text.append(chunk, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return text;
}

void ReadOne(File &file, Findings &out) {
  if (file.path.empty())
    return;
  struct stat st {};
  if (::stat(file.path.c_str(), &st) != 0)
    return;
  file.exists = true;
  if (!S_ISREG(st.st_mode)) {
    Finding f = FileFinding(file, 0, true, "file-not-a-file");
    f.message = file.path + " is " + (S_ISDIR(st.st_mode) ? "a folder" : "no regular file") +
                ", not a file: programs find none of the " + file.what + " in it";
    f.fix = "Move it aside, so that a configuration file can be written there.";
    out.push_back(std::move(f));
    return;
  }
  std::string why;
  std::optional<std::string> text = ReadAll(file.path, why);
  if (!text) {
    Finding f = FileFinding(file, 0, true, "file-unreadable");
    f.message = file.path + " cannot be read (" + why +
                "): programs run by this user find none of the " + file.what + " in it";
    f.fix = "Make it readable by the users who run the programs (e.g. chmod a+r for a system "
            "file that holds no password).";
    out.push_back(std::move(f));
    return;
  }
  file.readable = true;
  ParseInto(*text, file, out);
}

// The paths that unixODBC's odbcinst -j names, by our role; empty when it
// is not installed or says nothing.
std::vector<std::pair<std::string, std::string>> UnixOdbcPaths() {
  std::vector<std::pair<std::string, std::string>> paths;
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
    const char *role = label.rfind("DRIVERS", 0) == 0               ? "system_drivers"
                       : label.rfind("SYSTEM DATA SOURCES", 0) == 0 ? "system_data_sources"
                       : label.rfind("USER DATA SOURCES", 0) == 0   ? "user_data_sources"
                                                                    : nullptr;
    if (role != nullptr && !path.empty())
      paths.emplace_back(role, path);
  }
  ::pclose(pipe);
  return paths;
}

bool SamePath(const std::string &a, const std::string &b) {
  namespace fs = std::filesystem;
  if (fs::path(a).lexically_normal() == fs::path(b).lexically_normal())
    return true;
  std::error_code ea;
  std::error_code eb;
  fs::path ca = fs::canonical(a, ea);
  fs::path cb = fs::canonical(b, eb);
  return !ea && !eb && ca == cb;
}

void ParseSections(std::string_view text, File &file, Findings &out);

} // namespace

const Entry *Section::Find(const std::string &key) const {
  for (const Entry &e : entries) {
    if (SameName(e.key, key))
      return &e;
  }
  return nullptr;
}

const Section *File::Find(const std::string &name) const {
  for (const Section &s : sections) {
    if (SameName(s.name, name))
      return &s;
  }
  return nullptr;
}

void ParseInto(const std::string &whole, File &file, Findings &out) {
  if (int line = LineBeforeFirstSection(whole); line > 0) {
    file.ignored = true;
    Finding f = FileFinding(file, line, true, "line-before-first-section");
    f.message = "this line comes before the first [section]: unixODBC ignores the whole file, "
                "so programs find none of the " +
                std::string(file.what) + " in it";
    f.fix = "Remove the line, or make it a comment by starting it with '#' (a byte order mark "
            "or a blank before the first '[' counts too).";
    out.push_back(std::move(f));
    // Its sections are still read, to say where a data source went that
    // is named on the command line; what else is wrong with it waits.
    Findings unused;
    ParseSections(whole, file, unused);
    return;
  }
  ParseSections(whole, file, out);
}

namespace {

void ParseSections(std::string_view text, File &file, Findings &out) {
  std::unordered_set<std::string> sectionsSeen;
  std::unordered_set<std::string> keysSeen;
  Section *current = nullptr;
  bool skipping = false; // inside a second section of a name already seen
  int number = 0;
  while (!text.empty()) {
    std::size_t eol = text.find('\n');
    std::string_view raw = text.substr(0, eol);
    text.remove_prefix(eol == std::string_view::npos ? text.size() : eol + 1);
    ++number;
    std::string_view withoutCr = raw;
    if (!withoutCr.empty() && withoutCr.back() == '\r')
      withoutCr.remove_suffix(1);
    if (withoutCr.size() > kLongestLine) {
      Finding f = FileFinding(file, number, true, "line-too-long");
      f.message = "this line is " + std::to_string(withoutCr.size()) +
                  " bytes long: unixODBC reads only its first 999 bytes as the line and the "
                  "rest as a line of its own, so programs see a value cut off";
      f.fix = "Shorten the value so that the whole line fits in 999 bytes.";
      out.push_back(std::move(f));
    }
    if (raw.find('\0') != std::string_view::npos) {
      Finding f = FileFinding(file, number, true, "nul-byte");
      f.message = "this line holds a NUL byte: unixODBC reads the line only up to it";
      f.fix = "Remove the NUL byte from the file.";
      out.push_back(std::move(f));
      raw = raw.substr(0, raw.find('\0'));
    }
    std::string_view body = Trim(raw);
    if (body.empty() || body[0] == ';' || body[0] == '#')
      continue;
    if (body[0] == '[' && raw[0] != '[') {
      Finding f = FileFinding(file, number, false, "indented-section");
      f.message = "this section header is indented: unixODBC takes a line for a section only "
                  "when '[' is its first character, so programs read it and the keys after it "
                  "differently from odbcadm";
      f.fix = "Remove the blanks before '['.";
      out.push_back(std::move(f));
      continue;
    }
    if (raw[0] == '[') {
      std::string_view inner = body.substr(1);
      std::size_t close = inner.find(']');
      std::string name(Trim(inner.substr(0, close)));
      skipping = !sectionsSeen.insert(FoldAscii(name)).second;
      if (skipping) {
        const Section *first = file.Find(name);
        Finding f = FileFinding(file, number, false, "duplicate-section");
        f.message = "[" + name + "] is here a second time: programs read only the first, at line " +
                    std::to_string(first != nullptr ? first->line : 0) +
                    ", and ignore this one and its keys";
        f.fix = "Merge the two sections into one and remove the second.";
        out.push_back(std::move(f));
        current = nullptr;
        continue;
      }
      file.sections.push_back(Section{name, number, {}});
      current = &file.sections.back();
      keysSeen.clear();
      continue;
    }
    if (skipping || current == nullptr)
      continue;
    std::size_t equals = body.find('=');
    std::string key(Trim(body.substr(0, equals)));
    std::string value(equals == std::string_view::npos ? std::string_view()
                                                       : Trim(body.substr(equals + 1)));
    if (key.empty())
      continue;
    if (!keysSeen.insert(FoldAscii(key)).second) {
      const Entry *first = current->Find(key);
      Finding f = FileFinding(file, number, false, "duplicate-key");
      f.message = key + " is given a second time in [" + current->name +
                  "]: programs read only the first, at line " +
                  std::to_string(first != nullptr ? first->line : 0);
      f.fix = "Remove one of the two lines.";
      out.push_back(std::move(f));
      continue;
    }
    current->entries.push_back(Entry{key, value, number});
  }
}

} // namespace

std::vector<File> ReadFiles(Findings &out, bool askUnixOdbc) {
  std::vector<File> files;
  for (const FileInEffect &f : FilesInEffect()) {
    File file;
    file.role = f.key;
    file.what = f.what;
    file.path = f.path;
    file.source = f.source;
    files.push_back(std::move(file));
  }
  for (File &file : files)
    ReadOne(file, out);
  if (!askUnixOdbc)
    return files;
  for (const auto &[role, path] : UnixOdbcPaths()) {
    for (const File &file : files) {
      if (role != file.role || file.path.empty() || SamePath(path, file.path))
        continue;
      Finding f = FileFinding(file, 0, false, "paths-differ");
      f.file = path;
      f.message = std::string("unixODBC's odbcinst reads the ") + file.what + " from " + path +
                  ", odbcadm from " + file.path + ": programs do not see what odbcadm writes";
      f.fix = "Set ODBCINI and ODBCSYSINI alike for both, or run both as the same user.";
      out.push_back(std::move(f));
    }
  }
  return files;
}

} // namespace odbcadm::check
