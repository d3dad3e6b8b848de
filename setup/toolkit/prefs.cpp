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
#include <fcntl.h>
#include <limits.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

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

enum class Load { Absent, Ok, Bad };

// The JSON object the open file fd holds.
Load ParseObject(int fd, Json *out) {
  std::string text;
  if (atomicfile::ReadAll(fd, &text) != 0)
    return Load::Bad;
  Json parsed = Json::parse(text, nullptr, false);
  if (parsed.is_discarded() || !parsed.is_object())
    return Load::Bad;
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
    switch (LoadObject(path, &object)) {
    case Load::Absent: return PrefRead::Absent;
    case Load::Bad: return PrefRead::Unreadable;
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
  // The file a link at the path leads to, which is what is written.
  std::string target = path;
  struct stat link {};
  char resolved[PATH_MAX];
  if (lstat(path.c_str(), &link) == 0 && S_ISLNK(link.st_mode) &&
      realpath(path.c_str(), resolved) != nullptr)
    target = resolved;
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
      // An unreadable file may be the user's hand edit: keep it rather than
      // overwrite everything it holds.
      if (ParseObject(file.Fd(), &object) == Load::Bad)
        return false;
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
