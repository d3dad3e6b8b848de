// Per-user preferences: one JSON object per domain, in
// "$XDG_CONFIG_HOME/<domain>.json".
//
// Writers of the same user hold the file's own lock (atomicfile/lockedfile.h)
// around read, change and replacement, so that two processes storing
// different keys at once both keep their change; readers take no lock,
// because a rename replaces the file in one step and they see the old or the
// new one whole. A file that is not there yet is made whole, and only if no
// other writer made it meanwhile. A link at the path (a dotfile manager's)
// is kept: the file it leads to is the one written.
//
// A file that can be read but holds no JSON object (cut short by a full disk
// or an editor, or never JSON at all) is damaged: it is kept aside beside
// itself as "<name>.damaged-<UTC time>" (never over an earlier one), standard
// error says so once, naming both files, and the preferences start again from
// nothing, so that the caller's defaults are stored. A file that cannot be
// read (its permissions, a folder or a pipe at its place) is left where it
// is and reads as unreadable.
#include <fcntl.h>
#include <limits.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>

#include <nlohmann/json.hpp>

#include "atomicfile/atomicfile.h"
#include "atomicfile/fileops.h"
#include "atomicfile/lockedfile.h"
#include "toolkit/platform.h"
#include "toolkit/utf16.h"

namespace hvl {

namespace {

using Json = nlohmann::json;

std::string ConfigFolder() {
  const char *xdg = std::getenv("XDG_CONFIG_HOME");
  // The base directory rules ignore a relative value.
  if (xdg != nullptr && xdg[0] == '/')
    return xdg;
  const char *home = std::getenv("HOME");
  if (home != nullptr && home[0] != '\0')
    return std::string(home) + "/.config";
  return {};
}

bool MakeFolders(const std::string &path) {
  std::string partial;
  std::size_t pos = 0;
  while (pos != std::string::npos) {
    pos = path.find('/', pos + 1);
    partial = path.substr(0, pos);
    if (partial.empty())
      continue;
    if (mkdir(partial.c_str(), 0700) != 0 && errno != EEXIST)
      return false;
  }
  struct stat st {};
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

enum class Load { Absent, Ok, Bad, Damaged };

// The JSON object the open file fd holds: Damaged when the plain file was
// read whole and is not one, Bad when it cannot be read.
Load ParseObject(int fd, Json *out) {
  struct stat st {};
  if (atomicfile::Ops().Fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))
    return Load::Bad;
  std::string text;
  if (atomicfile::ReadAll(fd, &text, st.st_size) != 0)
    return Load::Bad;
  Json parsed = Json::parse(text, nullptr, false);
  if (parsed.is_discarded() || !parsed.is_object())
    return Load::Damaged;
  *out = std::move(parsed);
  return Load::Ok;
}

// The JSON object of the file at path. Not blocking: a pipe there is Bad, not
// a hang.
Load LoadObject(const std::string &path, Json *out) {
  int fd = atomicfile::Ops().Open(path, O_RDONLY | O_NONBLOCK, 0);
  if (fd < 0)
    return fd == -ENOENT || fd == -ENOTDIR ? Load::Absent : Load::Bad;
  Load loaded = ParseObject(fd, out);
  atomicfile::Ops().Close(fd);
  return loaded;
}

// The file that the links at path lead to, followed one at a time as the
// kernel follows them, whether or not that file exists yet: the file to read,
// write or set aside. Path itself when it is no link or the links go round.
std::string LinkTarget(const std::string &path) {
  std::string at = path;
  for (int hops = 0; hops < 40; ++hops) {
    struct stat st {};
    if (lstat(at.c_str(), &st) != 0 || !S_ISLNK(st.st_mode))
      return at;
    char buffer[PATH_MAX];
    ssize_t n = readlink(at.c_str(), buffer, sizeof buffer - 1);
    if (n <= 0)
      return at;
    std::string next(buffer, static_cast<std::size_t>(n));
    if (next[0] != '/')
      next = at.substr(0, at.rfind('/') + 1) + next;
    at = next;
  }
  return path;
}

// "20261213T060350Z": when a damaged file was set aside.
std::string UtcStamp() {
  std::time_t now = std::time(nullptr);
  std::tm utc{};
  char text[32] = "unknown-time";
  if (gmtime_r(&now, &utc) != nullptr)
    std::strftime(text, sizeof text, "%Y%m%dT%H%M%SZ", &utc);
  return text;
}

// Sets the damaged file at target aside, under the lock that every writer of
// it takes, and only if it is still damaged once the lock is held (another
// process may have set it aside and stored a sound file meanwhile). Says so
// on standard error. False when the file could not be moved.
bool SetAsideDamaged(const std::string &target) {
  atomicfile::LockedFile file;
  int r = file.Open(target, O_RDONLY | O_NONBLOCK);
  if (r == -ENOENT)
    return true; // set aside by another process, which said so
  Json ignored;
  if (r != 0 || ParseObject(file.Fd(), &ignored) != Load::Damaged)
    return r == 0;
  std::string stamp = target + ".damaged-" + UtcStamp();
  for (int n = 1; n <= 100; ++n) {
    std::string aside = n == 1 ? stamp : stamp + "-" + std::to_string(n);
    int moved = atomicfile::Ops().RenameNoReplace(target, aside);
    if (moved == -EEXIST)
      continue;
    if (moved != 0)
      return false;
    std::fprintf(stderr,
                 "Halvern Generic ODBC Driver Setup: the preferences file %s is damaged (it holds "
                 "no JSON object); it is kept "
                 "as %s, and the preferences start again from their defaults.\n",
                 target.c_str(), aside.c_str());
    return true;
  }
  return false;
}

} // namespace

std::string PreferencesPath(const std::string &domain) {
  std::string folder = ConfigFolder();
  if (folder.empty() || domain.empty() || domain.find('/') != std::string::npos)
    return {};
  return folder + "/" + domain + ".json";
}

PrefRead PreferencesCopyAppValue(const std::string &key, const std::string &domain,
                                 PrefValue *out) {
  std::string path = PreferencesPath(domain);
  if (path.empty() || out == nullptr)
    return PrefRead::Absent;
  try {
    Json object;
    Load loaded = LoadObject(path, &object);
    if (loaded == Load::Damaged) {
      // Read once more what has the name now: nothing, or the sound file of
      // another process that set the damaged one aside first.
      std::string target = LinkTarget(path);
      loaded = SetAsideDamaged(target) ? LoadObject(target, &object) : Load::Bad;
    }
    switch (loaded) {
    case Load::Absent: return PrefRead::Absent;
    case Load::Bad:
    case Load::Damaged: return PrefRead::Unreadable;
    case Load::Ok: break;
    }
    auto it = object.find(key);
    if (it == object.end())
      return PrefRead::Absent;
    PrefValue value;
    if (it->is_string()) {
      value.type = PrefValue::Type::String;
      value.string = detail::Utf8ToUtf16(it->get_ref<const std::string &>());
    } else if (it->is_array()) {
      value.type = PrefValue::Type::List;
      for (const auto &item : *it) {
        if (item.is_string())
          value.list.emplace_back(detail::Utf8ToUtf16(item.get_ref<const std::string &>()));
        else
          value.list.emplace_back(std::nullopt);
      }
    } else {
      value.type = PrefValue::Type::Other;
    }
    *out = std::move(value);
    return PrefRead::Found;
  } catch (...) {
    return PrefRead::Unreadable;
  }
}

bool PreferencesSetAppValue(const std::string &key, const std::string &domain,
                            const std::vector<PlatformString> &list) {
  std::string path = PreferencesPath(domain);
  if (path.empty() || !MakeFolders(ConfigFolder()))
    return false;
  // The file a link at the path leads to, which is what is written; also
  // when it is not there yet (set aside as damaged), so the link stays.
  std::string target = LinkTarget(path);
  auto text = [&](Json object) {
    Json items = Json::array();
    for (const auto &s : list)
      items.push_back(detail::Utf16ToUtf8(s));
    object[key] = std::move(items);
    return object.dump(2) + "\n";
  };
  try {
    for (int tries = 0; tries < 100; ++tries) {
      atomicfile::LockedFile file;
      int r = file.Open(target, O_RDWR | O_NONBLOCK);
      if (r == -ENOENT) {
        r = atomicfile::Create(target, text(Json::object()), 0600);
        // EEXIST: another writer made it first; ENOENT: and cleared this
        // one's temporary file away under its lock. Store into theirs.
        if (r == -EEXIST || r == -ENOENT)
          continue;
        return r == 0;
      }
      if (r != 0 || !S_ISREG(file.Stat().st_mode))
        return false;
      Json object = Json::object();
      switch (ParseObject(file.Fd(), &object)) {
      case Load::Ok: break;
      case Load::Damaged:
        // Kept aside whole, and a new file made in its place.
        file.Release();
        if (!SetAsideDamaged(target))
          return false;
        continue;
      default: return false; // never written over unread
      }
      // Whatever a writer killed before its rename left lies under the lock
      // we hold: no one else is writing it.
      atomicfile::RemoveStaleTemps(target);
      return atomicfile::Replace(target, text(std::move(object)), 0600);
    }
  } catch (...) {
  }
  return false;
}

bool PreferencesAppSynchronize(const std::string &domain) {
  return !PreferencesPath(domain).empty();
}

} // namespace hvl
