// An ELF file read as the dynamic loader reads it, without mapping or running
// it: the identification and header (class, byte order, machine, type), the
// program headers, the dynamic section (DT_NEEDED, DT_RPATH, DT_RUNPATH,
// DT_FLAGS_1) and, for the few entry points that a check asks about, the
// symbol hash table (DT_GNU_HASH or DT_HASH), which is what the loader's
// dlsym looks names up in. Every read is a pread bounded by the file's size
// and by fixed limits (headers, entries, string lengths, hash chain steps),
// so a file of any size or content is read in a bounded time and memory.
// Only a regular file is opened, and without blocking.
#include <elf.h>
#include <fcntl.h>
#include <link.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "check.h"

namespace odbcadm::check {

namespace {

// Caps that bound the work on any input: at most 256 program headers, a dynamic section read only
// up to its first 4096 entries, strings found only within 4096 bytes, and a hash chain followed
// for at most 4096 steps before the name counts as absent.
constexpr std::size_t kMostProgramHeaders = 256;
constexpr std::size_t kMostDynamicEntries = 4096;
constexpr std::size_t kLongestString = 4096;
constexpr std::uint32_t kMostChainSteps = 4096;

// Holds a descriptor and a size fixed once, and checks every read against that size; it never
// closes the descriptor, which stays with the caller.
class Reader {
public:
  explicit Reader(int fd, std::uint64_t size) : fd_(fd), size_(size) {}

  // The range check is written so that it cannot overflow: with size 100, offset 90 and length 20,
  // 20 > 100 - 90 fails. Short reads continue where they stopped, EINTR is retried, and end of
  // file or an error gives false, possibly after part of to is filled.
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

  // A NUL-terminated string at offset, read no further than end and
  // kLongestString bytes; false when none ends there.
  bool String(std::uint64_t offset, std::uint64_t end, std::string &out) const {
    // A string table that claims to reach past the file is cut at the file's end.
    end = std::min(end, size_);
    if (offset >= end)
      return false;
    // Only the first 4096 bytes are read, so a longer string has no NUL in the buffer and fails
    // rather than growing the read.
    std::uint64_t length = std::min<std::uint64_t>(end - offset, kLongestString);
    std::string buffer(static_cast<std::size_t>(length), '\0');
    if (!Read(offset, length, buffer.data()))
      return false;
    std::size_t nul = buffer.find('\0');
    if (nul == std::string::npos)
      return false;
    buffer.resize(nul);
    out = std::move(buffer);
    return true;
  }

  // Whether the string at offset is exactly name: reads name's length + 1.
  bool Equals(std::uint64_t offset, std::uint64_t end, std::string_view name) const {
    end = std::min(end, size_);
    if (offset >= end || end - offset < name.size() + 1)
      return false;
    char buffer[64];
    // Names of 64 bytes or more are never found; reading only the name plus its NUL keeps each
    // symbol comparison to a few bytes.
    if (name.size() + 1 > sizeof buffer || !Read(offset, name.size() + 1, buffer))
      return false;
    // The NUL check makes "SQLConnect" fail to match a stored "SQLConnectW".
    return std::memcmp(buffer, name.data(), name.size()) == 0 && buffer[name.size()] == '\0';
  }

  std::uint64_t Size() const { return size_; }

private:
  int fd_;
  std::uint64_t size_;
};

// Unlisted machines give nullptr, and Kind then names them by number.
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
  case EM_SPARCV9: return "SPARC 64";
  case EM_IA_64: return "IA-64";
  case EM_LOONGARCH: return "LoongArch";
  default: return nullptr;
  }
}

std::string Kind(unsigned char elfClass, unsigned machine) {
  const char *name = MachineName(machine);
  // ELFCLASS64 with EM_X86_64 gives "64-bit x86-64"; an unknown class with machine 999 gives
  // "machine 999".
  std::string bits = elfClass == ELFCLASS32 ? "32-bit " : elfClass == ELFCLASS64 ? "64-bit " : "";
  return bits + (name != nullptr ? name : "machine " + std::to_string(machine));
}

// The class, byte order and machine of odbcadm itself: what this machine's
// loader takes.
struct Native {
  // The class follows this build's pointer size; machine stays 0 when odbcadm's own header cannot
  // be read, and ReadElf then accepts any machine.
  unsigned char elfClass = sizeof(void *) == 8 ? ELFCLASS64 : ELFCLASS32;
  unsigned char data = ELFDATA2LSB;
  unsigned machine = 0;
};

const Native &ThisMachine() {
  // Computed once on first use: the running executable's own header gives the byte order and
  // machine, and a failed open or read keeps the defaults.
  static const Native native = [] {
    Native n;
    int fd = ::open("/proc/self/exe", O_RDONLY | O_CLOEXEC);
    ElfW(Ehdr) header{};
    if (fd >= 0) {
      // The Reader's size is the header's size, so nothing past the header is read here.
      Reader self(fd, sizeof header);
      if (self.Read(0, sizeof header, &header)) {
        n.data = header.e_ident[EI_DATA];
        n.machine = header.e_machine;
      }
      ::close(fd);
    }
    return n;
  }();
  return native;
}

// Starts at 5381 and multiplies by 33 with 32-bit wraparound: "a" gives 5381 * 33 + 97 = 177670.
std::uint32_t GnuHash(std::string_view name) {
  std::uint32_t h = 5381;
  for (unsigned char c : name)
    h = h * 33 + c;
  return h;
}

// Shifts in four bits per byte and folds the top nibble back down; "a" gives 97.
std::uint32_t SysvHash(std::string_view name) {
  std::uint32_t h = 0;
  for (unsigned char c : name) {
    h = (h << 4) + c;
    std::uint32_t g = h & 0xf0000000u;
    if (g != 0)
      h ^= g >> 24;
    h &= ~g;
  }
  return h;
}

// What dlsym finds: a defined symbol, global, weak or unique, that is no
// section or file symbol and not hidden.
bool Visible(const ElfW(Sym) & s) {
  // The ELF64 macros decode st_info and st_other for either class, as both classes lay these bits
  // out alike.
  unsigned bind = ELF64_ST_BIND(s.st_info);
  unsigned type = ELF64_ST_TYPE(s.st_info);
  unsigned visibility = ELF64_ST_VISIBILITY(s.st_other);
  return s.st_shndx != SHN_UNDEF &&
         (bind == STB_GLOBAL || bind == STB_WEAK || bind == STB_GNU_UNIQUE) &&
         type != STT_SECTION && type != STT_FILE && visibility != STV_HIDDEN &&
         visibility != STV_INTERNAL;
}

// The dynamic part of a native shared object.
class Dynamic {
public:
  // Both references must outlive this object; Read must run before Exports, which uses the
  // segments, table addresses and string bounds that Read stores.
  Dynamic(const Reader &file, ElfFile &facts) : file_(file), facts_(facts) {}

  // An entry size other than this build's Phdr means the headers cannot be read as native
  // structures. Each PT_LOAD is kept for address translation; the last PT_DYNAMIC wins.
  bool Read(const ElfW(Ehdr) & header) {
    if (header.e_phentsize != sizeof(ElfW(Phdr)) || header.e_phnum == 0 ||
        header.e_phnum > kMostProgramHeaders)
      return Corrupt("its program headers are missing or malformed");
    std::vector<ElfW(Phdr)> phdrs(header.e_phnum);
    if (!file_.Read(header.e_phoff, phdrs.size() * sizeof(ElfW(Phdr)), phdrs.data()))
      return Corrupt("its program headers lie beyond the end of the file (it is cut short)");
    const ElfW(Phdr) *dynamic = nullptr;
    for (const ElfW(Phdr) & p : phdrs) {
      if (p.p_type == PT_LOAD)
        loads_.push_back(p);
      else if (p.p_type == PT_DYNAMIC)
        dynamic = &p;
    }
    if (loads_.empty())
      return Corrupt("it has no loadable segment");
    if (dynamic == nullptr)
      return true; // a static object: nothing needed, nothing exported
    // The entry count comes from the segment's file size: 800 bytes of 16-byte 64-bit entries
    // gives 50.
    std::size_t count = static_cast<std::size_t>(
        std::min<std::uint64_t>(dynamic->p_filesz / sizeof(ElfW(Dyn)), kMostDynamicEntries));
    std::vector<ElfW(Dyn)> entries(count);
    if (!file_.Read(dynamic->p_offset, count * sizeof(ElfW(Dyn)), entries.data()))
      return Corrupt("its dynamic section lies beyond the end of the file (it is cut short)");
    std::vector<std::uint64_t> needed;
    std::optional<std::uint64_t> rpath, runpath;
    bool pie = false;
    // A later tag replaces an earlier one of its kind, except DT_NEEDED, which collects every
    // name; DT_NULL ends the scan.
    for (const ElfW(Dyn) & d : entries) {
      if (d.d_tag == DT_NULL)
        break;
      switch (d.d_tag) {
      case DT_NEEDED: needed.push_back(d.d_un.d_val); break;
      case DT_RPATH: rpath = d.d_un.d_val; break;
      case DT_RUNPATH: runpath = d.d_un.d_val; break;
      case DT_STRTAB: strtab_ = d.d_un.d_ptr; break;
      case DT_STRSZ: strsz_ = d.d_un.d_val; break;
      case DT_SYMTAB: symtab_ = d.d_un.d_ptr; break;
      case DT_SYMENT: syment_ = d.d_un.d_val; break;
      case DT_HASH: hash_ = d.d_un.d_ptr; break;
      case DT_GNU_HASH: gnuHash_ = d.d_un.d_ptr; break;
      case DT_FLAGS_1:
        facts_.noDefaultLib = (d.d_un.d_val & DF_1_NODEFLIB) != 0;
        pie = (d.d_un.d_val & DF_1_PIE) != 0;
        break;
      default: break;
      }
    }
    if (pie) {
      // glibc refuses to dlopen a position-independent program.
      facts_.status = ElfFile::kNotShared;
      facts_.what = "a program";
      return false;
    }
    // Without a string table in the file, the object is acceptable only if it names nothing that
    // would live there.
    std::optional<std::uint64_t> strings = Offset(strtab_);
    if (!strings)
      return needed.empty() && !rpath && !runpath ? true
                                                  : Corrupt("its string table is not in the file");
    stringsAt_ = *strings;
    // Written so the sum cannot overflow: with size 1000, table at 900 and DT_STRSZ 500, 500 > 100
    // and the end becomes 1000.
    stringsEnd_ = strsz_ > file_.Size() - stringsAt_ ? file_.Size() : stringsAt_ + strsz_;
    // Each name is resolved through the string table, and duplicates are dropped while first-seen
    // order is kept.
    for (std::uint64_t offset : needed) {
      std::string name;
      if (!file_.String(stringsAt_ + offset, stringsEnd_, name))
        return Corrupt("a library name it needs is not in its string table");
      if (std::find(facts_.needed.begin(), facts_.needed.end(), name) == facts_.needed.end())
        facts_.needed.push_back(std::move(name));
    }
    // glibc ignores DT_RPATH when DT_RUNPATH is there.
    if (runpath && !file_.String(stringsAt_ + *runpath, stringsEnd_, facts_.runpath))
      return Corrupt("its run path is not in its string table");
    if (rpath && !runpath && !file_.String(stringsAt_ + *rpath, stringsEnd_, facts_.rpath))
      return Corrupt("its run path is not in its string table");
    return true;
  }

  // Looks up each wanted name in the hash table, as dlsym does.
  void Exports() {
    // Lookups run only when the symbol table maps into the file and its entry size is unset or
    // native.
    std::optional<std::uint64_t> symbols = Offset(symtab_);
    if (!symbols || (syment_ != 0 && syment_ != sizeof(ElfW(Sym))))
      return;
    symbols_ = *symbols;
    std::vector<std::string_view> wanted;
    for (const char *name : kDriverEntries)
      wanted.emplace_back(name);
    for (const char *name : kSetupEntries)
      wanted.emplace_back(name);
    // DT_GNU_HASH is preferred when both tables exist; symbolsKnown is set only once a table is
    // found, so an empty exports list then means none of the wanted names is exported.
    if (std::optional<std::uint64_t> gnu = Offset(gnuHash_); gnu) {
      facts_.symbolsKnown = true;
      for (std::string_view name : wanted) {
        if (GnuLookup(*gnu, name))
          facts_.exports.emplace_back(name);
      }
    } else if (std::optional<std::uint64_t> sysv = Offset(hash_); sysv) {
      facts_.symbolsKnown = true;
      for (std::string_view name : wanted) {
        if (SysvLookup(*sysv, name))
          facts_.exports.emplace_back(name);
      }
    }
  }

private:
  // Always returns false, so callers can return its result directly.
  bool Corrupt(const char *what) {
    facts_.status = ElfFile::kCorrupt;
    facts_.what = what;
    return false;
  }

  // The file offset of an address, through the segment that maps it.
  std::optional<std::uint64_t> Offset(std::uint64_t address) const {
    // Address 0 stands for a table that is absent. Otherwise, with p_vaddr 0x1000, p_offset 0 and
    // p_filesz 0x2000, address 0x1800 maps to offset 0x800; an address only in the memory-only
    // tail of a segment maps nowhere.
    if (address == 0)
      return std::nullopt;
    for (const ElfW(Phdr) & p : loads_) {
      if (address >= p.p_vaddr && address - p.p_vaddr < p.p_filesz) {
        std::uint64_t offset = p.p_offset + (address - p.p_vaddr);
        if (offset < file_.Size())
          return offset;
      }
    }
    return std::nullopt;
  }

  // st_name is relative to the string table, so the name is compared at stringsAt_ plus it,
  // bounded by stringsEnd_.
  bool Matches(std::uint32_t index, std::string_view name) const {
    ElfW(Sym) symbol{};
    if (!file_.Read(symbols_ + std::uint64_t{index} * sizeof symbol, sizeof symbol, &symbol))
      return false;
    return Visible(symbol) && file_.Equals(stringsAt_ + symbol.st_name, stringsEnd_, name);
  }

  // The table holds nbuckets, the first hashed symbol index and the bloom word count, followed by
  // the bloom words (one address wide each), the buckets and a chain array indexed from that first
  // symbol. The bloom filter is not consulted; zero buckets is rejected before the modulo.
  bool GnuLookup(std::uint64_t at, std::string_view name) const {
    std::uint32_t header[4] = {};
    if (!file_.Read(at, sizeof header, header) || header[0] == 0)
      return false;
    const std::uint32_t buckets = header[0], first = header[1], bloomWords = header[2];
    const std::uint32_t hash = GnuHash(name);
    std::uint64_t bucketsAt = at + sizeof header + std::uint64_t{bloomWords} * sizeof(ElfW(Addr));
    std::uint32_t index = 0;
    // A bucket below first holds no symbols.
    if (!file_.Read(bucketsAt + std::uint64_t{hash % buckets} * 4, 4, &index) || index < first)
      return false;
    std::uint64_t chainAt = bucketsAt + std::uint64_t{buckets} * 4;
    for (std::uint32_t step = 0; step < kMostChainSteps; ++step, ++index) {
      std::uint32_t chained = 0;
      if (!file_.Read(chainAt + std::uint64_t{index - first} * 4, 4, &chained))
        return false;
      // The low bit is ignored when comparing hashes because it marks the end of a chain.
      if ((chained | 1u) == (hash | 1u) && Matches(index, name))
        return true;
      if ((chained & 1u) != 0)
        return false;
    }
    return false;
  }

  // The table holds nbucket and nchain, followed by the buckets and a chain array indexed by
  // symbol; zero buckets is rejected before the modulo.
  bool SysvLookup(std::uint64_t at, std::string_view name) const {
    std::uint32_t header[2] = {};
    if (!file_.Read(at, sizeof header, header) || header[0] == 0)
      return false;
    const std::uint32_t buckets = header[0], chains = header[1];
    std::uint32_t index = 0;
    if (!file_.Read(at + 8 + std::uint64_t{SysvHash(name) % buckets} * 4, 4, &index))
      return false;
    std::uint64_t chainAt = at + 8 + std::uint64_t{buckets} * 4;
    // Index 0 ends a chain, and an index at or past nchain is not followed.
    for (std::uint32_t step = 0; step < kMostChainSteps && index != 0 && index < chains; ++step) {
      if (Matches(index, name))
        return true;
      if (!file_.Read(chainAt + std::uint64_t{index} * 4, 4, &index))
        return false;
    }
    return false;
  }

  const Reader &file_;
  ElfFile &facts_;
  std::vector<ElfW(Phdr)> loads_;
  // Raw d_val/d_ptr values from the dynamic section; 0 means the tag was absent.
  std::uint64_t strtab_ = 0, strsz_ = 0, symtab_ = 0, syment_ = 0, hash_ = 0, gnuHash_ = 0;
  // File offsets derived from those values by Read and Exports.
  std::uint64_t stringsAt_ = 0, stringsEnd_ = 0, symbols_ = 0;
};

} // namespace

// A linear search over the names found by the hash lookups.
bool ElfFile::Exports(std::string_view name) const {
  return std::find(exports.begin(), exports.end(), name) != exports.end();
}

std::string NativeKind() {
  // This gives, for example, "a 64-bit x86-64 library".
  return "a " + Kind(ThisMachine().elfClass, ThisMachine().machine) + " library";
}

ElfFile ReadElf(const std::string &path) {
  ElfFile facts;
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) {
    // A missing file or a non-folder path component counts as missing; any other stat failure
    // counts as unreadable, and errno is kept either way.
    facts.status = errno == ENOENT || errno == ENOTDIR ? ElfFile::kMissing : ElfFile::kUnreadable;
    facts.error = errno;
    return facts;
  }
  // Non-regular paths are classified before any open, so a pipe or device is never opened here.
  if (!S_ISREG(st.st_mode)) {
    facts.status = ElfFile::kNotFile;
    facts.what = S_ISDIR(st.st_mode)    ? "a folder"
                 : S_ISFIFO(st.st_mode) ? "a pipe"
                 : S_ISSOCK(st.st_mode) ? "a socket"
                                        : "a device";
    return facts;
  }
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) {
    facts.status = ElfFile::kUnreadable;
    facts.error = errno;
    return facts;
  }
  // A second check after open catches a path that changed since stat.
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    facts.status = ElfFile::kNotFile;
    facts.what = "no regular file";
    return facts;
  }
  // Closer closes the descriptor on every return below.
  Reader file(fd, static_cast<std::uint64_t>(st.st_size));
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};

  unsigned char ident[EI_NIDENT] = {};
  // A file shorter than e_ident or with the wrong magic is simply not ELF.
  if (!file.Read(0, sizeof ident, ident) || std::memcmp(ident, ELFMAG, SELFMAG) != 0) {
    facts.status = ElfFile::kNotElf;
    return facts;
  }
  if (ident[EI_CLASS] != ELFCLASS32 && ident[EI_CLASS] != ELFCLASS64) {
    facts.status = ElfFile::kCorrupt;
    facts.what = "its ELF class byte is " + std::to_string(ident[EI_CLASS]) +
                 ", which is neither 32-bit (1) nor 64-bit (2): the file is corrupt";
    return facts;
  }
  if (ident[EI_DATA] != ELFDATA2LSB && ident[EI_DATA] != ELFDATA2MSB) {
    facts.status = ElfFile::kCorrupt;
    facts.what = "its byte order byte is " + std::to_string(ident[EI_DATA]) +
                 ", which is neither little- (1) nor big-endian (2): the file is corrupt";
    return facts;
  }
  const Native &native = ThisMachine();
  // e_type and e_machine sit at the same offsets in both classes.
  std::uint16_t halves[2] = {};
  // Reads the two 16-bit fields that follow e_ident, in the file's byte order.
  if (!file.Read(EI_NIDENT, sizeof halves, halves)) {
    facts.status = ElfFile::kCorrupt;
    facts.what = "its header is cut short";
    return facts;
  }
  if (ident[EI_DATA] != native.data) {
    for (std::uint16_t &h : halves)
      h = static_cast<std::uint16_t>((h >> 8) | (h << 8));
  }
  const std::uint16_t type = halves[0], machine = halves[1];
  // A mismatch in class, byte order or known machine is reported before the type, so a foreign
  // program reads as foreign.
  if (ident[EI_CLASS] != native.elfClass || ident[EI_DATA] != native.data ||
      (native.machine != 0 && machine != native.machine)) {
    facts.status = ElfFile::kForeign;
    facts.what = "a " + Kind(ident[EI_CLASS], machine) + " library";
    if (ident[EI_DATA] != native.data)
      facts.what += ident[EI_DATA] == ELFDATA2MSB ? " (big-endian)" : " (little-endian)";
    return facts;
  }
  // Only ET_DYN goes on; a position-independent program is also ET_DYN and is caught later through
  // DF_1_PIE.
  if (type != ET_DYN) {
    facts.status = ElfFile::kNotShared;
    facts.what = type == ET_EXEC ? "a program" : type == ET_REL ? "an object file" : "no library";
    return facts;
  }
  ElfW(Ehdr) header{};
  // The full header can be read as ElfW(Ehdr) only now that its class matches this build.
  if (!file.Read(0, sizeof header, &header)) {
    facts.status = ElfFile::kCorrupt;
    facts.what = "its header is cut short";
    return facts;
  }
  Dynamic dynamic(file, facts);
  // Exports runs only after Read succeeds, because it relies on what Read stored.
  if (dynamic.Read(header))
    dynamic.Exports();
  return facts;
}

} // namespace odbcadm::check
