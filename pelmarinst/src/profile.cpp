// SQLGetPrivateProfileString(W) as unixODBC's libodbcinst answers it: drivers
// that bind to this library read from it exactly what they read from that one
// (peer_read.h says how it reads the files). Where the answer differs on
// purpose, a comment says so; docs/INSTALLER-PEER.md lists every such case.
#include "profile.h"

#include <algorithm>
#include <cstring>

#include "ops.h"
#include "peer_read.h"

namespace pinst {

namespace {

constexpr std::string_view kOdbcSection = "ODBC";

// Which files a call reads.
enum class Source { kDrivers, kEmpty, kPath, kDataSources };

Source SourceOf(const char *file) {
  if (file == nullptr)
    return Source::kDataSources;
  // Any name that holds "odbcinst" or "ODBCINST" (in that case) is the
  // drivers file; any other name, "odbc.ini", ".odbc.ini", "ODBC.INI" or
  // another, is the data sources of the mode.
  if (std::strstr(file, "odbcinst") != nullptr || std::strstr(file, "ODBCINST") != nullptr)
    return Source::kDrivers;
  if (*file == 0)
    return Source::kEmpty;
  return *file == '/' ? Source::kPath : Source::kDataSources;
}

std::string_view First(const std::vector<File> &files) {
  return files.empty() ? std::string_view() : std::string_view(files.front().path);
}

// Names, each ended by a NUL, as many whole ones as leave room for the NUL
// that ends the list; an empty list is two NULs. Returns the bytes used, the
// final NUL not counted.
int PutNames(const std::vector<std::string_view> &names, char *buffer, int size) {
  int pos = 0;
  for (std::string_view name : names) {
    if (pos + 1 + static_cast<int>(name.size()) >= size)
      break;
    if (!name.empty())
      std::memcpy(buffer + pos, name.data(), name.size());
    pos += static_cast<int>(name.size());
    buffer[pos++] = 0;
  }
  buffer[pos] = 0;
  if (pos == 0)
    buffer[1] = 0;
  return pos;
}

// strncpy into the buffer, cut to size - 1 bytes and ended by a NUL.
int PutValue(std::string_view value, char *buffer, int size) {
  std::size_t n = std::min(value.size(), static_cast<std::size_t>(size - 1));
  if (n > 0)
    std::memcpy(buffer, value.data(), n);
  buffer[n] = 0;
  return static_cast<int>(n);
}

// The length of a list up to its first empty name, that name's NUL not
// counted: what unixODBC returns for a list of the data sources file, where
// an entry "=value" has an empty name and so ends the list early.
int ListLength(int used, const char *buffer) {
  if (used == 0)
    return 0;
  const char *p = buffer;
  while (!(p[0] == 0 && p[1] == 0))
    ++p;
  return static_cast<int>(p - buffer) + 1;
}

std::vector<std::string_view> KeysOf(const PeerSection *section) {
  std::vector<std::string_view> out;
  if (section != nullptr)
    for (const auto &entry : section->entries)
      out.push_back(entry.first);
  return out;
}

int FromDrivers(const char *section, const char *key, const char *defaultValue, char *buffer,
                int size) {
  // The system's file, then the user's appended to it, whatever the mode.
  auto system = PeerLoad(std::string(First(FilesOf(Config::kDrivers, ODBC_SYSTEM_DSN))), false);
  if (!system || !system->valid) {
    if (section != nullptr && key != nullptr)
      PutValue(defaultValue, buffer, size);
    PostError(ODBC_ERROR_COMPONENT_NOT_FOUND, "the system drivers file cannot be read");
    return -1;
  }
  PeerView view;
  view.Add(system);
  view.Add(PeerLoad(std::string(First(FilesOf(Config::kDrivers, ODBC_USER_DSN))), true));
  if (section == nullptr) {
    std::vector<std::string_view> names;
    for (const PeerSection *s : view.Sections())
      if (!SameName(s->name, kOdbcSection))
        names.push_back(s->name);
    return PutNames(names, buffer, size);
  }
  const PeerSection *s = view.Find(section);
  // unixODBC leaves a list of keys without the NUL that ends it; this one
  // ends it. "ODBC Drivers" in a file without that section lists the
  // drivers' sections (see below).
  if (key == nullptr) {
    if (s == nullptr && SameName(section, kDriversSection)) {
      std::vector<std::string_view> names;
      for (const PeerSection *d : view.Sections())
        if (!IsReservedName(d->name))
          names.push_back(d->name);
      return PutNames(names, buffer, size);
    }
    return PutNames(KeysOf(s), buffer, size);
  }
  const std::string_view *value = s != nullptr ? PeerValue(*s, key) : nullptr;
  if (value == nullptr) {
    // "ODBC Drivers" in a drivers file without that section: each driver's
    // own section registers it, and the answer says so (as on Windows),
    // where unixODBC gives the default. Callers ask it to learn whether a
    // driver is registered.
    if (s == nullptr && SameName(section, kDriversSection) && !IsReservedName(key) &&
        view.Find(key) != nullptr)
      return PutValue("Installed", buffer, size);
    // unixODBC gives the default and 0, which is what it returns for any
    // missing drivers-file value.
    PutValue(defaultValue, buffer, size);
    return 0;
  }
  // A value longer than the buffer less two bytes is cut to that, and its
  // length less one returned, as unixODBC does; unixODBC leaves the cut value
  // without its NUL, this one ends it.
  if (static_cast<int>(value->size()) + 2 > size) {
    int n = size - 2;
    if (n > 0)
      std::memcpy(buffer, value->data(), static_cast<std::size_t>(n));
    buffer[n] = 0;
    return n - 1;
  }
  if (!value->empty())
    std::memcpy(buffer, value->data(), value->size());
  buffer[value->size()] = 0;
  return static_cast<int>(value->size());
}

int FromDataSources(const char *section, const char *key, const char *defaultValue, char *buffer,
                    int size, const char *path) {
  PeerView view;
  // "ODBC Data Sources" of the other file, which unixODBC does not read when
  // the first file has that section: a listing of ours is read across both.
  std::shared_ptr<const PeerFile> other;
  if (path != nullptr) {
    view.Add(PeerLoad(path, false));
  } else {
    std::vector<File> files = FilesOf(Config::kDataSources, Mode());
    auto first = PeerLoad(files[0].path, false);
    if (first && first->valid) {
      view.Add(first);
      if (files.size() > 1) {
        other = PeerLoad(files[1].path, true);
        view.Add(other);
      }
    } else if (files.size() > 1) {
      // A user file that unixODBC cannot read leaves the system file to be
      // read on its own, as a first file.
      view.Add(PeerLoad(files[1].path, false));
    }
  }
  if (view.Empty()) {
    PostError(ODBC_ERROR_COMPONENT_NOT_FOUND, "no data sources file can be read");
    return -1;
  }
  const PeerSection *otherList = nullptr;
  if (other && other->valid && section != nullptr && SameName(section, kDataSourcesSection)) {
    auto it = other->first.find(FoldName(section));
    if (it != other->first.end() && &other->sections[it->second] != view.Find(section))
      otherList = &other->sections[it->second];
  }
  if (section == nullptr) {
    std::vector<std::string_view> names;
    for (const PeerSection *s : view.Sections())
      if (!SameName(s->name, kDataSourcesSection))
        names.push_back(s->name);
    return ListLength(PutNames(names, buffer, size), buffer);
  }
  const PeerSection *s = view.Find(section);
  if (key == nullptr) {
    std::vector<std::string_view> keys = KeysOf(s);
    if (otherList != nullptr)
      for (std::string_view k : KeysOf(otherList))
        if (s == nullptr || PeerValue(*s, k) == nullptr)
          keys.push_back(k);
    return ListLength(PutNames(keys, buffer, size), buffer);
  }
  const std::string_view *value = s != nullptr ? PeerValue(*s, key) : nullptr;
  if (value == nullptr && otherList != nullptr)
    value = PeerValue(*otherList, key);
  return PutValue(value != nullptr ? *value : std::string_view(defaultValue), buffer, size);
}

// The length of text without a character that a cut left incomplete at its
// end.
std::size_t WholeCharacters(std::string_view text) {
  std::size_t lead = text.size();
  for (int back = 0; back < 4 && lead > 0; ++back) {
    --lead;
    auto c = static_cast<unsigned char>(text[lead]);
    if ((c & 0xC0) == 0x80)
      continue;
    std::size_t need = c < 0x80 ? 1 : c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
    return lead + need > text.size() ? lead : text.size();
  }
  return text.size();
}

} // namespace

int ReadProfile(const char *section, const char *key, const char *defaultValue, char *buffer,
                int size, const char *file) {
  if (buffer == nullptr || size < 2) {
    PostError(ODBC_ERROR_INVALID_BUFF_LEN, "the buffer holds less than two bytes");
    return -1;
  }
  // unixODBC fails a value lookup without a default; this library reads the
  // missing default as an empty one.
  if (defaultValue == nullptr)
    defaultValue = "";
  buffer[0] = 0;
  switch (SourceOf(file)) {
  case Source::kDrivers: return FromDrivers(section, key, defaultValue, buffer, size);
  // An empty file name gives nothing, not even the default.
  case Source::kEmpty: return 0;
  case Source::kPath: return FromDataSources(section, key, defaultValue, buffer, size, file);
  case Source::kDataSources:
    return FromDataSources(section, key, defaultValue, buffer, size, nullptr);
  }
  return 0;
}

bool PeerValidDsn(std::string_view dsn, bool wide) {
  std::size_t length = dsn.size();
  if (wide) {
    length = 0;
    for (char c : dsn)
      length += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  }
  if (length < 1 || length > 32)
    return false;
  return dsn.find_first_of("[]{}(),;?*=!@\\") == std::string_view::npos;
}

int ReadProfileW(const std::optional<std::string> &section, const std::optional<std::string> &key,
                 const std::optional<std::string> &defaultValue, wchar_t *buffer, int size,
                 const std::optional<std::string> &file) {
  if (buffer == nullptr || size <= 0) {
    PostError(ODBC_ERROR_INVALID_BUFF_LEN, "no buffer");
    return -1;
  }
  // unixODBC reads into as many bytes as the buffer has characters and
  // widens what it read, so this does too. Text beyond ASCII takes more bytes
  // than characters; it is read again with room for it, and cut to the
  // buffer in whole characters.
  auto c = [](const std::optional<std::string> &s) { return s ? s->c_str() : nullptr; };
  std::string bytes;
  auto read = [&](int room) {
    bytes.assign(static_cast<std::size_t>(room) + 1, '\0');
    return ReadProfile(c(section), c(key), c(defaultValue), bytes.data(), room, c(file));
  };
  int ret = read(size);
  if (ret < 0)
    return ret;
  if (std::any_of(bytes.begin(), bytes.end(), [](char ch) { return (ch & 0x80) != 0; }) &&
      size < (1 << 28))
    ret = read(size * 4);
  bool list = !section || !key;
  if (!list) {
    // unixODBC leaves the buffer as it was when the value is empty; this one
    // ends it there, and also puts a default that it found. A value cut in
    // the middle of a character loses that character rather than becoming
    // a replacement character.
    std::string_view text(bytes.c_str());
    std::wstring wide = Utf8ToWideLossy(text.substr(0, WholeCharacters(text)));
    std::size_t n = std::min(wide.size(), static_cast<std::size_t>(size) - 1);
    if (n > 0)
      std::wmemcpy(buffer, wide.data(), n);
    buffer[n] = 0;
    return ret > 0 ? static_cast<int>(n) : ret;
  }
  // Whole names only, the list ended by an empty one.
  std::size_t at = 0;
  for (const char *p = bytes.c_str(); *p != 0; p += std::strlen(p) + 1) {
    std::wstring wide = Utf8ToWideLossy(p);
    if (at + wide.size() + 2 > static_cast<std::size_t>(size))
      break;
    if (!wide.empty())
      std::wmemcpy(buffer + at, wide.data(), wide.size());
    at += wide.size();
    buffer[at++] = 0;
  }
  buffer[at] = 0;
  if (at == 0 && size > 1)
    buffer[1] = 0;
  return ret > 0 ? static_cast<int>(at) : ret;
}

} // namespace pinst
