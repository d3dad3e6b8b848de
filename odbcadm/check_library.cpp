// A registration's library, looked at as the loader will: found where the
// driver manager finds it, an ELF shared object of this machine's class and
// architecture, its dependencies resolved (it is loaded in a child process,
// never in odbcadm), and its entry points exported (from the dynamic symbol
// table, without loading it).
#include <dlfcn.h>
#include <elf.h>
#include <fcntl.h>
#include <link.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "check.h"
#include "odbcmodule/odbcmodule.h"

namespace odbcadm::check {

namespace {

// A file opened for reading its headers; every read is bounded by its size.
class Reader {
public:
  explicit Reader(const std::string &path) : fd_(::open(path.c_str(), O_RDONLY | O_CLOEXEC)) {
    struct stat st {};
    if (fd_ >= 0 && ::fstat(fd_, &st) == 0)
      size_ = static_cast<std::uint64_t>(st.st_size);
  }
  ~Reader() {
    if (fd_ >= 0)
      ::close(fd_);
  }
  Reader(const Reader &) = delete;
  Reader &operator=(const Reader &) = delete;

  bool Open() const { return fd_ >= 0; }
  bool Read(std::uint64_t offset, std::uint64_t length, void *to) const {
    if (offset > size_ || length > size_ - offset)
      return false;
    auto *p = static_cast<char *>(to);
    while (length > 0) {
      ssize_t n = ::pread(fd_, p, length, static_cast<off_t>(offset));
      if (n < 0 && errno == EINTR)
        continue;
      if (n <= 0)
        return false;
      p += n;
      offset += static_cast<std::uint64_t>(n);
      length -= static_cast<std::uint64_t>(n);
    }
    return true;
  }
  bool ReadString(std::uint64_t offset, std::uint64_t limit, std::string &out) const {
    out.clear();
    char chunk[256];
    while (offset < limit) {
      std::uint64_t n = std::min<std::uint64_t>(sizeof chunk, limit - offset);
      if (!Read(offset, n, chunk))
        return false;
      const void *nul = std::memchr(chunk, '\0', n);
      if (nul != nullptr) {
        out.append(chunk, static_cast<const char *>(nul) - chunk);
        return true;
      }
      out.append(chunk, n);
      offset += n;
    }
    return false;
  }

private:
  int fd_;
  std::uint64_t size_ = 0;
};

const char *MachineName(unsigned machine) {
  switch (machine) {
  case EM_386: return "x86";
  case EM_X86_64: return "x86-64";
  case EM_ARM: return "ARM";
  case EM_AARCH64: return "ARM64";
  case EM_PPC: return "PowerPC";
  case EM_PPC64: return "PowerPC 64";
  case EM_S390: return "s390";
  case EM_RISCV: return "RISC-V";
  case EM_MIPS: return "MIPS";
  default: return nullptr;
  }
}

// "32-bit x86", "64-bit x86-64", ...
std::string Arch(unsigned char elfClass, unsigned machine) {
  const char *name = MachineName(machine);
  std::string bits = elfClass == ELFCLASS32 ? "32-bit" : elfClass == ELFCLASS64 ? "64-bit" : "";
  std::string arch = name != nullptr ? name : "machine " + std::to_string(machine);
  return (bits.empty() ? std::string() : bits + " ") + arch;
}

std::string Described(unsigned char elfClass, unsigned machine) {
  return "a " + Arch(elfClass, machine) + " library";
}

// The class, byte order and machine of odbcadm itself: what the loader of
// this machine takes.
struct Native {
  unsigned char elfClass = ELFCLASS64;
  unsigned char data = ELFDATA2LSB;
  unsigned machine = 0;
};

const Native &ThisMachine() {
  static const Native native = [] {
    Native n;
    n.elfClass = sizeof(void *) == 8 ? ELFCLASS64 : ELFCLASS32;
    ElfW(Ehdr) header{};
    Reader self("/proc/self/exe");
    if (self.Read(0, sizeof header, &header)) {
      n.data = header.e_ident[EI_DATA];
      n.machine = header.e_machine;
    }
    return n;
  }();
  return native;
}

// The defined symbols of the dynamic symbol table, from the section headers.
void ReadExports(const Reader &file, const ElfW(Ehdr) & header, ElfFacts &facts) {
  if (header.e_shoff == 0 || header.e_shentsize != sizeof(ElfW(Shdr)) || header.e_shnum == 0)
    return;
  std::vector<ElfW(Shdr)> sections(header.e_shnum);
  if (!file.Read(header.e_shoff, sections.size() * sizeof(ElfW(Shdr)), sections.data()))
    return;
  for (const ElfW(Shdr) & dynsym : sections) {
    if (dynsym.sh_type != SHT_DYNSYM || dynsym.sh_entsize != sizeof(ElfW(Sym)) ||
        dynsym.sh_link >= sections.size())
      continue;
    const ElfW(Shdr) &strings = sections[dynsym.sh_link];
    if (strings.sh_type != SHT_STRTAB)
      continue;
    std::uint64_t count = dynsym.sh_size / sizeof(ElfW(Sym));
    std::uint64_t stringsEnd = strings.sh_offset + strings.sh_size;
    if (stringsEnd < strings.sh_offset)
      return;
    std::vector<ElfW(Sym)> symbols(
        static_cast<std::size_t>(std::min<std::uint64_t>(count, 1u << 20)));
    if (!file.Read(dynsym.sh_offset, symbols.size() * sizeof(ElfW(Sym)), symbols.data()))
      return;
    facts.symbolsKnown = true;
    for (const ElfW(Sym) & symbol : symbols) {
      unsigned type = ELF64_ST_TYPE(symbol.st_info);
      unsigned bind = ELF64_ST_BIND(symbol.st_info);
      if (symbol.st_shndx == SHN_UNDEF || symbol.st_name == 0 ||
          (type != STT_FUNC && type != STT_GNU_IFUNC) || (bind != STB_GLOBAL && bind != STB_WEAK))
        continue;
      std::string name;
      if (file.ReadString(strings.sh_offset + symbol.st_name, stringsEnd, name))
        facts.exports.push_back(std::move(name));
    }
    return;
  }
}

std::string Quoted(const std::string &s) {
  return "'" + s + "'";
}

// A setup library is loaded only to add or configure a data source, never
// when a program connects: what is wrong with it is a warning.
Finding LibraryFinding(const LibraryUse &use, const char *code) {
  Finding f;
  f.error = use.key != "Setup";
  f.subject = use.subject;
  f.name = use.name;
  if (!use.file.empty())
    f.file = use.file;
  f.line = use.line;
  f.code = code;
  return f;
}

// What a library that cannot be loaded means for a program.
std::string Consequence(const LibraryUse &use) {
  if (use.key == "Setup")
    return "the driver's setup dialog cannot open, so a data source cannot be added or "
           "configured through it (programs still connect)";
  return "programs fail with \"Can't open lib\"";
}

// The part of a loader message before ": cannot open shared object file".
std::string MissingFile(const std::string &why) {
  std::size_t at = why.find(": cannot open shared object file");
  return at == std::string::npos ? std::string() : why.substr(0, at);
}

// The file the loader chose for a handle.
std::string LoadedPath(void *handle) {
  link_map *map = nullptr;
  if (::dlinfo(handle, RTLD_DI_LINKMAP, &map) == 0 && map != nullptr && map->l_name != nullptr)
    return map->l_name;
  return {};
}

// How long a library may take to load; its constructors run in the child.
constexpr int kLoadSeconds = 20;

} // namespace

ElfFacts ReadElf(const std::string &path) {
  ElfFacts facts;
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) {
    facts.status = ElfFacts::kMissing;
    return facts;
  }
  if (!S_ISREG(st.st_mode)) {
    facts.status = ElfFacts::kNotFile;
    return facts;
  }
  Reader file(path);
  if (!file.Open()) {
    facts.status = ElfFacts::kUnreadable;
    facts.what = std::strerror(errno);
    return facts;
  }
  unsigned char ident[EI_NIDENT] = {};
  if (!file.Read(0, sizeof ident, ident) || std::memcmp(ident, ELFMAG, SELFMAG) != 0) {
    facts.status = ElfFacts::kNotElf;
    return facts;
  }
  const Native &native = ThisMachine();
  // e_machine sits at the same offset in both classes, after e_type.
  std::uint16_t type = 0;
  std::uint16_t machine = 0;
  if (!file.Read(EI_NIDENT, 2, &type) || !file.Read(EI_NIDENT + 2, 2, &machine)) {
    facts.status = ElfFacts::kNotElf;
    return facts;
  }
  if (ident[EI_DATA] != native.data) {
    type = static_cast<std::uint16_t>((type >> 8) | (type << 8));
    machine = static_cast<std::uint16_t>((machine >> 8) | (machine << 8));
  }
  if (ident[EI_CLASS] != native.elfClass || ident[EI_DATA] != native.data ||
      (native.machine != 0 && machine != native.machine)) {
    facts.status = ElfFacts::kForeign;
    facts.what = Described(ident[EI_CLASS], machine);
    if (ident[EI_DATA] != native.data)
      facts.what += ident[EI_DATA] == ELFDATA2MSB ? " (big-endian)" : " (little-endian)";
    return facts;
  }
  if (type != ET_DYN) {
    facts.status = ElfFacts::kNotShared;
    facts.what = type == ET_EXEC ? "a program" : type == ET_REL ? "an object file" : "no library";
    return facts;
  }
  ElfW(Ehdr) header{};
  if (file.Read(0, sizeof header, &header))
    ReadExports(file, header, facts);
  return facts;
}

bool LoadInChild(const std::string &library, std::string &path, std::string &why) {
  ChildRun run = RunInChild(
      [&library] {
        void *handle = ::dlopen(library.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (handle != nullptr)
          return "+" + LoadedPath(handle);
        const char *error = ::dlerror();
        return std::string("-") + (error != nullptr ? error : "the loader gave no reason");
      },
      kLoadSeconds);
  if (!run.started) {
    why = "cannot start a process to load it: " + run.error;
    return false;
  }
  if (run.timedOut) {
    why = "loading it did not finish in " + std::to_string(kLoadSeconds) +
          " seconds (its start-up code hangs)";
    return false;
  }
  if (!run.answer.empty() && run.answer[0] == '+') {
    path = run.answer.substr(1);
    return true;
  }
  if (!run.answer.empty() && run.answer[0] == '-') {
    why = run.answer.substr(1);
    return false;
  }
  why = WIFSIGNALED(run.status) ? "loading it crashed the process (" + SignalOf(run.status) + ")"
                                : "loading it ended the process (its start-up code exited)";
  return false;
}

bool CheckLibrary(const std::string &value, const LibraryUse &use, Findings &out) {
  const std::string resolved = hvl::ResolveOdbcLibrary(value);
  const bool bare = resolved.find('/') == std::string::npos;
  const std::string missingCode =
      use.key == "Setup" ? "setup-library-missing" : "driver-library-missing";
  const std::string whose =
      std::string(use.subject) + " " + Quoted(use.name) + ": its " + use.key + " library";

  std::string path = resolved;
  if (!bare) {
    ElfFacts facts = ReadElf(resolved);
    Finding f = LibraryFinding(use, missingCode.c_str());
    switch (facts.status) {
    case ElfFacts::kOk: break;
    case ElfFacts::kMissing:
      f.message = whose + " " + resolved + " does not exist: " + Consequence(use);
      f.fix =
          "Install the driver's package, or correct the " + use.key + " key to the library's path.";
      out.push_back(std::move(f));
      return false;
    case ElfFacts::kNotFile:
    case ElfFacts::kUnreadable:
    case ElfFacts::kNotElf:
      f.code = "library-not-loadable";
      f.message = whose + " " + resolved +
                  (facts.status == ElfFacts::kNotFile  ? " is no file"
                   : facts.status == ElfFacts::kNotElf ? " is no ELF shared library"
                                                       : " cannot be read (" + facts.what + ")") +
                  ": " + Consequence(use);
      f.fix = "Point the " + use.key + " key at the driver's shared library (a .so file).";
      out.push_back(std::move(f));
      return false;
    case ElfFacts::kForeign:
      f.code = "library-wrong-architecture";
      f.message = whose + " " + resolved + " is " + facts.what + ", and this system loads only " +
                  Arch(ThisMachine().elfClass, ThisMachine().machine) +
                  " libraries: " + Consequence(use) + ", although the file is there";
      f.fix = "Install the driver built for this system (" +
              Arch(ThisMachine().elfClass, ThisMachine().machine) + ") and point the " + use.key +
              " key at it.";
      out.push_back(std::move(f));
      return false;
    case ElfFacts::kNotShared:
      f.code = "library-not-loadable";
      f.message = whose + " " + resolved + " is " + facts.what +
                  ", not a shared library: " + Consequence(use);
      f.fix = "Point the " + use.key + " key at the driver's shared library (a .so file).";
      out.push_back(std::move(f));
      return false;
    }
  }

  std::string loaded;
  std::string why;
  if (!LoadInChild(resolved, loaded, why)) {
    std::string missing = MissingFile(why);
    Finding f = LibraryFinding(use, "library-not-loadable");
    if (bare && (missing == resolved || why.find(resolved + ": ") == 0) && !missing.empty()) {
      f.code = missingCode;
      f.message = whose + " " + value + " is found neither in " + hvl::OdbcModuleDir() +
                  " nor by the loader's search: " + Consequence(use);
      f.fix =
          "Install the driver's package, or give the " + use.key + " key the library's full path.";
    } else if (!missing.empty() && missing != path) {
      f.code = "library-dependency-missing";
      f.message = whose + " " + path + " needs " + missing +
                  ", which is not found: " + Consequence(use) +
                  ", although the library itself is there";
      f.fix = "Install the package that provides " + missing +
              " (or add its folder to the loader's search with ldconfig).";
    } else if (why.find("ELF class") != std::string::npos) {
      f.code = "library-wrong-architecture";
      f.message = whose + " " + path + " cannot be loaded on this system (" + why +
                  "): " + Consequence(use);
      f.fix = "Install the driver built for this system and point the " + use.key + " key at it.";
    } else {
      f.message = whose + " " + path + " cannot be loaded (" + why + "): " + Consequence(use);
      f.fix = "Install what the library needs (the message names it), or reinstall the driver.";
    }
    out.push_back(std::move(f));
    return false;
  }
  if (bare)
    path = loaded.empty() ? resolved : loaded;

  if (use.entryPoints.empty())
    return true;
  ElfFacts facts = ReadElf(path);
  if (facts.status != ElfFacts::kOk || !facts.symbolsKnown)
    return true;
  bool any = std::any_of(use.entryPoints.begin(), use.entryPoints.end(), [&](const char *name) {
    return std::find(facts.exports.begin(), facts.exports.end(), name) != facts.exports.end();
  });
  if (any)
    return true;
  std::string names;
  for (const char *name : use.entryPoints)
    names += std::string(names.empty() ? "" : ", ") + name;
  Finding f =
      LibraryFinding(use, use.key == "Setup" ? "setup-entry-missing" : "driver-entry-missing");
  f.message = whose + " " + path + " exports none of " + names +
              (use.key == "Setup"
                   ? ": it is no setup library, and adding or configuring a data source through "
                     "it fails"
                   : ": it is no ODBC driver, and programs cannot connect through it");
  f.fix = "Point the " + use.key + " key at the driver's own " +
          (use.key == "Setup" ? "setup library" : "library") + ", not at another library.";
  out.push_back(std::move(f));
  return false;
}

} // namespace odbcadm::check
