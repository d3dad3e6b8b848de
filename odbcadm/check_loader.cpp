// What the dynamic loader (glibc's ld.so) would do with a library, worked out
// by reading ELF files (check_elf) instead of loading them. The order of the
// search for a needed name is glibc's (elf/dl-load.c, _dl_map_object):
//   1. a name with a slash is opened as it is;
//   2. unless the needing library has DT_RUNPATH, the DT_RPATH of the needing
//      library, then of the library that needed it, and so on up;
//   3. LD_LIBRARY_PATH;
//   4. the DT_RUNPATH of the needing library;
//   5. /etc/ld.so.cache, and 6. the default folders, both unless the needing
//      library is marked DF_1_NODEFLIB.
// $ORIGIN is the folder of the library whose path names it (as found, links
// not resolved), $LIB and $PLATFORM what this machine's loader says. A file
// of another class or machine is passed over and the search goes on, as is
// one that cannot be read; a file that is no ELF at all ends it. Each file
// is read once per run, each library value planned once.
#include <sys/stat.h>
#include <sys/utsname.h>
#include <fcntl.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "check.h"
#include "odbcmodule/odbcmodule.h"

#ifndef HVL_LIBRARY_ARCH
#define HVL_LIBRARY_ARCH ""
#endif

namespace odbcadm::check {

namespace {

constexpr std::uint64_t kLargestCache = 64u << 20;
constexpr std::size_t kMostLibraries = 512;

std::string Folder(const std::string &path) {
  std::size_t slash = path.rfind('/');
  if (slash == std::string::npos)
    return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

std::string Absolute(const std::string &path) {
  if (!path.empty() && path[0] == '/')
    return path;
  char here[4096];
  if (::getcwd(here, sizeof here) == nullptr)
    return path;
  return std::string(here) + "/" + path;
}

const std::string &Arch() {
  static const std::string arch = HVL_LIBRARY_ARCH;
  return arch;
}

// The loader's compiled-in folders, as `ld.so --help` lists them.
const std::vector<std::string> &DefaultFolders() {
  static const std::vector<std::string> folders = [] {
    std::vector<std::string> f;
    if (!Arch().empty()) {
      f.push_back("/lib/" + Arch());
      f.push_back("/usr/lib/" + Arch());
    }
    if (sizeof(void *) == 8 && Arch().empty()) {
      f.emplace_back("/lib64");
      f.emplace_back("/usr/lib64");
    }
    f.emplace_back("/lib");
    f.emplace_back("/usr/lib");
    return f;
  }();
  return folders;
}

// /etc/ld.so.cache in glibc's format since 2.32 ("glibc-ld.so.cache1.1"):
// a header of 48 bytes, then entries of 24 (flags, key, value, os version,
// hwcap), the strings' offsets counted from the start of the file.
const std::unordered_map<std::string, std::vector<std::string>> &LdCache() {
  static const std::unordered_map<std::string, std::vector<std::string>> cache = [] {
    std::unordered_map<std::string, std::vector<std::string>> byName;
    int fd = ::open("/etc/ld.so.cache", O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0)
      return byName;
    struct stat st {};
    std::string data;
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) &&
        static_cast<std::uint64_t>(st.st_size) <= kLargestCache) {
      data.resize(static_cast<std::size_t>(st.st_size));
      std::size_t done = 0;
      while (done < data.size()) {
        ssize_t n = ::read(fd, data.data() + done, data.size() - done);
        if (n < 0 && errno == EINTR)
          continue;
        if (n <= 0)
          break;
        done += static_cast<std::size_t>(n);
      }
      data.resize(done);
    }
    ::close(fd);
    constexpr char kMagic[] = "glibc-ld.so.cache1.1";
    constexpr std::size_t kHeader = 48;
    constexpr std::size_t kEntry = 24;
    if (data.size() < kHeader || data.compare(0, sizeof kMagic - 1, kMagic) != 0)
      return byName;
    std::uint32_t count = 0;
    std::memcpy(&count, data.data() + 20, 4);
    if (count > (data.size() - kHeader) / kEntry)
      return byName;
    auto text = [&data](std::uint32_t offset) -> std::string {
      if (offset >= data.size())
        return {};
      std::size_t end = data.find('\0', offset);
      return end == std::string::npos ? std::string() : data.substr(offset, end - offset);
    };
    for (std::uint32_t i = 0; i < count; ++i) {
      const char *entry = data.data() + kHeader + std::size_t{i} * kEntry;
      std::uint32_t key = 0, value = 0;
      std::uint64_t hwcap = 0;
      std::memcpy(&key, entry + 4, 4);
      std::memcpy(&value, entry + 8, 4);
      std::memcpy(&hwcap, entry + 16, 8);
      std::string name = text(key);
      std::string path = text(value);
      if (name.empty() || path.empty())
        continue;
      // Entries for the subfolders of particular processors come last.
      std::vector<std::string> &paths = byName[name];
      if (hwcap == 0)
        paths.insert(paths.begin(), path);
      else
        paths.push_back(path);
    }
    return byName;
  }();
  return cache;
}

// A folder list of a run path or LD_LIBRARY_PATH, with $ORIGIN, $LIB and
// $PLATFORM replaced; an empty element is the working folder.
std::vector<std::string> Folders(const std::string &list, const std::string &origin,
                                 const char *separators) {
  static const std::string platform = [] {
    utsname u{};
    return ::uname(&u) == 0 ? std::string(u.machine) : std::string();
  }();
  const std::string lib =
      Arch().empty() ? (sizeof(void *) == 8 ? "lib64" : "lib") : "lib/" + Arch();
  std::vector<std::string> out;
  std::size_t start = 0;
  while (start <= list.size()) {
    std::size_t end = list.find_first_of(separators, start);
    if (end == std::string::npos)
      end = list.size();
    std::string element = list.substr(start, end - start);
    std::string expanded;
    for (std::size_t i = 0; i < element.size();) {
      if (element[i] != '$') {
        expanded += element[i++];
        continue;
      }
      const struct {
        const char *name;
        const std::string *value;
      } tokens[] = {{"ORIGIN", &origin}, {"LIB", &lib}, {"PLATFORM", &platform}};
      bool replaced = false;
      for (const auto &t : tokens) {
        std::string plain = t.name;
        std::string braced = "{" + plain + "}";
        for (const std::string &form : {braced, plain}) {
          if (!replaced && element.compare(i + 1, form.size(), form) == 0 &&
              (form[0] == '{' || i + 1 + form.size() == element.size() ||
               !std::isalnum(static_cast<unsigned char>(element[i + 1 + form.size()])))) {
            expanded += *t.value;
            i += 1 + form.size();
            replaced = true;
          }
        }
      }
      if (!replaced)
        expanded += element[i++];
    }
    out.push_back(expanded.empty() ? std::string(".") : expanded);
    start = end + 1;
  }
  return out;
}

std::unordered_map<std::string, std::shared_ptr<const ElfFile>> &Elves() {
  static std::unordered_map<std::string, std::shared_ptr<const ElfFile>> elves;
  return elves;
}

std::shared_ptr<const ElfFile> Elf(const std::string &path) {
  auto it = Elves().find(path);
  if (it != Elves().end())
    return it->second;
  auto elf = std::make_shared<const ElfFile>(ReadElf(path));
  Elves().emplace(path, elf);
  return elf;
}

// One library of a plan, with the one that needed it.
struct Node {
  std::string path;
  std::shared_ptr<const ElfFile> elf;
  int loader = -1;
};

// Tries one candidate file for a needed name: true when the loader takes it,
// else whether the search goes on (the file passed over, noted in why).
bool Try(const std::string &path, Unresolved &why, bool &stop) {
  std::shared_ptr<const ElfFile> elf = Elf(path);
  switch (elf->status) {
  case ElfFile::kOk: return true;
  case ElfFile::kMissing: return false;
  case ElfFile::kForeign:
  case ElfFile::kUnreadable:
  case ElfFile::kNotFile:
    if (why.tried.empty() || why.why == ElfFile::kNotFile) {
      why.tried = path;
      why.why = elf->status;
      why.error = elf->error;
      why.what = elf->what;
    }
    return false;
  case ElfFile::kNotElf:
  case ElfFile::kCorrupt:
  case ElfFile::kNotShared:
    why.tried = path;
    why.why = elf->status;
    why.what = elf->what;
    stop = true;
    return false;
  }
  return false;
}

// Where the loader finds name for the library nodes[at]; empty when nowhere.
std::string Search(const std::string &name, const std::vector<Node> &nodes, int at,
                   Unresolved &why) {
  bool stop = false;
  if (name.find('/') != std::string::npos)
    return Try(name, why, stop) ? name : std::string();
  std::vector<std::string> folders;
  const ElfFile &needing = *nodes[static_cast<std::size_t>(at)].elf;
  if (needing.runpath.empty()) {
    for (int i = at; i >= 0; i = nodes[static_cast<std::size_t>(i)].loader) {
      const Node &n = nodes[static_cast<std::size_t>(i)];
      if (!n.elf->rpath.empty()) {
        for (std::string &f : Folders(n.elf->rpath, Folder(Absolute(n.path)), ":"))
          folders.push_back(std::move(f));
      }
    }
  }
  if (const char *ld = std::getenv("LD_LIBRARY_PATH"); ld != nullptr && *ld != '\0') {
    for (std::string &f : Folders(ld, {}, ":;"))
      folders.push_back(std::move(f));
  }
  if (!needing.runpath.empty()) {
    for (std::string &f :
         Folders(needing.runpath, Folder(Absolute(nodes[static_cast<std::size_t>(at)].path)), ":"))
      folders.push_back(std::move(f));
  }
  for (const std::string &folder : folders) {
    std::string path = folder + "/" + name;
    if (Try(path, why, stop))
      return path;
    if (stop)
      return {};
  }
  if (needing.noDefaultLib)
    return {};
  if (auto it = LdCache().find(name); it != LdCache().end()) {
    for (const std::string &path : it->second) {
      if (Try(path, why, stop))
        return path;
      if (stop)
        return {};
    }
  }
  for (const std::string &folder : DefaultFolders()) {
    std::string path = folder + "/" + name;
    if (Try(path, why, stop))
      return path;
    if (stop)
      return {};
  }
  return {};
}

LoadPlan Plan(const std::string &value) {
  LoadPlan plan;
  // The file that libltdl opens: an absolute or relative path as it is, a
  // bare name from the module folder, else from the loader's search.
  std::string top = value;
  if (value.find('/') == std::string::npos) {
    std::string inModules = hvl::ResolveOdbcLibrary(value);
    if (inModules.find('/') != std::string::npos) {
      top = inModules;
    } else {
      std::vector<Node> caller{{"", std::make_shared<const ElfFile>(), -1}};
      Unresolved why;
      top = Search(value, caller, 0, why);
      if (top.empty()) {
        auto nowhere = std::make_shared<ElfFile>();
        nowhere->status = ElfFile::kMissing;
        plan.elf = nowhere;
        if (!why.tried.empty()) {
          plan.path = why.tried;
          plan.elf = Elf(why.tried);
        }
        return plan;
      }
    }
  }
  plan.path = top;
  plan.elf = Elf(top);
  if (plan.elf->status != ElfFile::kOk)
    return plan;
  std::vector<Node> nodes{{top, plan.elf, -1}};
  std::unordered_set<std::string> names{top.substr(top.rfind('/') + 1)};
  std::unordered_set<std::string> paths{top};
  for (std::size_t at = 0; at < nodes.size() && nodes.size() < kMostLibraries; ++at) {
    std::vector<std::string> needed = nodes[at].elf->needed;
    for (const std::string &name : needed) {
      if (!names.insert(name).second)
        continue;
      Unresolved why;
      why.name = name;
      why.neededBy = nodes[at].path;
      std::string found = Search(name, nodes, static_cast<int>(at), why);
      if (found.empty()) {
        plan.missing.push_back(std::move(why));
        continue;
      }
      if (!paths.insert(found).second)
        continue;
      names.insert(found.substr(found.rfind('/') + 1));
      nodes.push_back({found, Elf(found), static_cast<int>(at)});
    }
  }
  for (const Node &n : nodes)
    plan.loaded.push_back(n.path);
  return plan;
}

} // namespace

const LoadPlan &PlanLoad(const std::string &value) {
  static std::unordered_map<std::string, LoadPlan> plans;
  auto it = plans.find(value);
  if (it == plans.end())
    it = plans.emplace(value, Plan(value)).first;
  return it->second;
}

} // namespace odbcadm::check
