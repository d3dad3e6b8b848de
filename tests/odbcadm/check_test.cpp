// odbcadm check on configurations broken the ways users break them: each
// case is a small configuration that shows one fault, and the finding must
// name it with its file and line (or, for what unixODBC reads as it was
// meant, no finding at all). Libraries are the small ones built beside this
// test and ELF files made here; --connect goes through unixODBC to Debian's
// SQLite3 driver. Every behaviour of unixODBC asserted here was seen with
// unixODBC 2.3.11's isql and odbcinst.
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "support/blackbox.h"

namespace {

using nlohmann::json;

// Folder where the SQLite3 driver's library must be for the connect tests to run; CheckConnect
// skips every test when libsqlite3odbc.so is not in it.
const std::string kModules = HVL_ODBC_MODULE_DIR;

// What one run of odbcadm check gave back. status keeps the exit status the sandbox reports. doc
// is filled only when "--json" was among the arguments, so text runs leave it null.
struct Checked {
  int status = -1;
  json doc;
  std::string out;
  std::string err;
};

// The first finding of code (and of name, when given), or null.
const json *FindingOf(const json &doc, const std::string &code, const std::string &name = "") {
  // A doc with no "findings" key (a text run, or output that failed to parse) yields null, so
  // callers can compare with nullptr without testing the parse first.
  if (!doc.contains("findings"))
    return nullptr;
  // Iterates by reference, so the pointer returned points into doc and is valid only while that
  // doc lives.
  for (const json &f : doc["findings"]) {
    // An empty name matches any finding of the code, so FindingOf(doc, "not-found") takes the
    // first, whatever it names.
    if (f["code"] == code && (name.empty() || f["name"] == name))
      return &f;
  }
  return nullptr;
}

// Every finding's code, each followed by one space, e.g. "not-found line-too-long ". A row that
// expects no finding at all compares this with "" so that any unexpected code shows up in the
// failure.
std::string Codes(const json &doc) {
  std::string codes;
  if (!doc.contains("findings"))
    return codes;
  for (const json &f : doc["findings"])
    codes += f["code"].get<std::string>() + " ";
  return codes;
}

// A 32-bit x86 shared object's ELF header, as far as the check reads it.
std::string Elf32Header() {
  // 52 bytes is the size of a 32-bit ELF header; every byte not set below stays zero, so the
  // header lists no program or section headers.
  std::string h(52, '\0');
  // The magic is split into two literals because "\x7fELF" would read the E as a further hex digit
  // of the escape.
  h.replace(0, 4,
            "\x7f"
            "ELF");
  h[4] = 1;  // ELFCLASS32
  h[5] = 1;  // little-endian
  h[6] = 1;  // version
  h[16] = 3; // ET_DYN
  h[18] = 3; // EM_386
  return h;
}

// This machine's own ELF header, made a shared object's whose program and
// section headers lie far past the end of the file.
std::string BrokenNativeHeader() {
  // The first 64 bytes, a 64-bit ELF header, of the running test binary itself, so its class, byte
  // order and machine are this machine's and only the layout fields are wrong.
  std::string h = blackbox::ReadFile("/proc/self/exe").substr(0, 64);
  h[16] = 3; // ET_DYN
  // Clears the second byte of the two-byte type field, so the type holds only the value just set.
  h[17] = 0;
  // Bytes 32 to 47 hold the program and section header offsets. Each becomes 0x7f7f7f7f7f7f7f7f,
  // far beyond this 64-byte file, so any reader that follows them runs past the end.
  for (int i = 32; i < 48; ++i)
    h[static_cast<std::size_t>(i)] = '\x7f';
  return h;
}

// Copies the value's bytes in this machine's order, so the template argument sets the field's
// width: Put<std::uint16_t> writes two bytes. Nothing checks bounds, so each caller keeps at +
// sizeof(T) within bytes.
template <typename T> void Put(std::string &bytes, std::size_t at, T value) {
  std::memcpy(bytes.data() + at, &value, sizeof value);
}

// A small 64-bit shared object of this machine, as the loader reads one: an
// ELF header, a loadable segment over the whole file, a dynamic section
// with the libraries it needs and its run path, and their strings. It
// exports nothing (it has no symbol table).
std::string MiniElf(const std::vector<std::string> &needed, const std::string &runpath = "",
                    bool rpath = false) {
  // The table starts with a NUL so that offset 0 is the empty string. Each name's offset is the
  // table's size before it is appended. With needed {"libhvldep.so"}, DT_NEEDED gets offset 1, and
  // the table ends at size 14.
  std::string strings(1, '\0');
  // (tag, value) pairs, each written as two 8-byte words, 16 bytes an entry.
  std::vector<std::pair<std::uint64_t, std::uint64_t>> dynamic;
  for (const std::string &name : needed) {
    dynamic.emplace_back(1, strings.size()); // DT_NEEDED
    strings += name + '\0';
  }
  if (!runpath.empty()) {
    // A run path follows the needed names. Its tag picks which of the two lookups the loader
    // applies.
    dynamic.emplace_back(rpath ? 15 : 29, strings.size()); // DT_RPATH, DT_RUNPATH
    strings += runpath + '\0';
  }
  // The string table sits at file offset 1024. The one load segment starts at offset 0 and address
  // 0, so that offset is also the address that DT_STRTAB gives.
  constexpr std::uint64_t kStrings = 1024;
  dynamic.emplace_back(5, kStrings);        // DT_STRTAB
  dynamic.emplace_back(10, strings.size()); // DT_STRSZ
  dynamic.emplace_back(0, 0);               // DT_NULL
  // Everything below offset 1024 (the header, the program headers up to 176, the dynamic entries
  // from 256) must fit before the strings. That holds for up to 48 dynamic entries, since 256 + 48
  // * 16 = 1024.
  std::string elf(kStrings + strings.size(), '\0');
  // Takes the identification bytes (magic, class, byte order, version, ABI) and the machine field
  // at 18-19 from this test binary, so the object is native wherever the test is built.
  std::string self = blackbox::ReadFile("/proc/self/exe").substr(0, 20);
  elf.replace(0, 16, self.substr(0, 16));
  Put<std::uint16_t>(elf, 16, 3); // ET_DYN
  elf[18] = self[18];             // e_machine
  elf[19] = self[19];
  Put<std::uint32_t>(elf, 20, 1);  // e_version
  // The program headers start right after the 64-byte header: two 56-byte entries, at 64 and 120.
  // Section header offset and count stay zero, so the object has no sections and no symbol table.
  Put<std::uint64_t>(elf, 32, 64); // e_phoff
  Put<std::uint16_t>(elf, 52, 64); // e_ehsize
  Put<std::uint16_t>(elf, 54, 56); // e_phentsize
  Put<std::uint16_t>(elf, 56, 2);  // e_phnum
  // PT_LOAD over the whole file, then PT_DYNAMIC.
  Put<std::uint32_t>(elf, 64, 1);
  Put<std::uint64_t>(elf, 64 + 32, elf.size());
  Put<std::uint64_t>(elf, 64 + 40, elf.size());
  constexpr std::uint64_t kDynamic = 256;
  // The second entry, PT_DYNAMIC, points at offset and address 256. Its size is entries times 16:
  // one needed name and no run path give 4 entries, so 64 bytes.
  Put<std::uint32_t>(elf, 120, 2);
  Put<std::uint64_t>(elf, 120 + 8, kDynamic);
  Put<std::uint64_t>(elf, 120 + 16, kDynamic);
  Put<std::uint64_t>(elf, 120 + 32, dynamic.size() * 16);
  // Entry i's tag at 256 + 16i and its value 8 bytes after it.
  for (std::size_t i = 0; i < dynamic.size(); ++i) {
    Put<std::uint64_t>(elf, kDynamic + i * 16, dynamic[i].first);
    Put<std::uint64_t>(elf, kDynamic + i * 16 + 8, dynamic[i].second);
  }
  // The buffer was sized to 1024 + strings.size(), so the table fills it exactly to its end.
  elf.replace(kStrings, strings.size(), strings);
  return elf;
}

// A 32 MB shared object whose dynamic string table never ends: the name of
// the library it needs runs on to the end of the file. With hash set, it
// needs nothing but has a GNU hash table whose one chain never ends either.
std::string HostileElf(bool hash) {
  // 32 << 20 bytes is 32 MiB.
  constexpr std::size_t kSize = 32u << 20;
  // From MiniElf({"x"}): the table is "\0x\0" at 1024, with the NUL after "x" at 1026. The dynamic
  // entries are DT_NEEDED at 256, DT_STRTAB at 272, DT_STRSZ at 288 (its value at 256 + 40) and
  // DT_NULL at 304 (tag at 256 + 48).
  std::string elf = MiniElf({"x"});
  elf.resize(kSize, 'A');
  // The load segment grows to cover the whole padded file, so the runaway string lies inside
  // mapped bytes.
  Put<std::uint64_t>(elf, 64 + 32, kSize);
  Put<std::uint64_t>(elf, 64 + 40, kSize);
  // The table now spans from 1024 to the end of the file, so a reader that trusts DT_STRSZ may
  // scan all of it.
  Put<std::uint64_t>(elf, 256 + 40, kSize - 1024); // DT_STRSZ: all of it
  elf[1026] = 'A';                                 // "x" without its NUL
  // The GNU hash table's header is four 32-bit words (bucket count, symbol offset, bloom size,
  // bloom shift), then 8-byte bloom words and 4-byte buckets.
  if (hash) {
    // DT_NEEDED becomes DT_SYMTAB at 4096, DT_NULL becomes DT_GNU_HASH at
    // 8192: one bucket, one bloom word, a chain of even (unending) values.
    Put<std::uint64_t>(elf, 256, 6);
    Put<std::uint64_t>(elf, 256 + 8, 4096);
    Put<std::uint64_t>(elf, 256 + 48, 0x6ffffef5);
    Put<std::uint64_t>(elf, 256 + 56, 8192);
    // The old DT_NULL slot was retagged, so a new terminator goes right after it, at 320.
    Put<std::uint64_t>(elf, 256 + 64, 0);
    Put<std::uint64_t>(elf, 256 + 72, 0);
    // 4 * 4 + 8 + 4 = 28 bytes: the four header words, one bloom word, one bucket. Only the bucket
    // count (offset 0) and the bloom size (offset 8) are set to 1.
    std::string header(4 * 4 + 8 + 4, '\0');
    Put<std::uint32_t>(header, 0, 1);
    Put<std::uint32_t>(header, 8, 1);
    elf.replace(8192, header.size(), header);
    // A chain ends at a value with its low bit set. The 2s run from 8220 up to 12 MiB, about three
    // million entries, before the 'A' padding gives an odd word.
    for (std::size_t at = 8192 + header.size(); at + 4 <= 12u << 20; at += 4)
      Put<std::uint32_t>(elf, at, 2);
  }
  return elf;
}

// A fresh fixture, and so a fresh sandbox, for each test. SetUp writes the library files that the
// rows name by path under box_.root.
class Check : public ::testing::Test {
protected:
  void SetUp() override {
    namespace fs = std::filesystem;
    blackbox::WriteFile(box_.root + "/old32.so", Elf32Header(), 0755);
    blackbox::WriteFile(box_.root + "/text.so", "not a library\n", 0755);
    blackbox::WriteFile(box_.root + "/cut.so", BrokenNativeHeader(), 0755);
    // A native object with a class byte of 7, which is neither 32-bit (1) nor 64-bit (2).
    std::string badClass = MiniElf({});
    badClass[4] = 7;
    blackbox::WriteFile(box_.root + "/badclass.so", badClass, 0755);
    ::mkfifo((box_.root + "/pipe.so").c_str(), 0644);
    blackbox::WriteFile(box_.root + "/needs7.so", MiniElf({"libhvlnothere.so.7"}), 0755);
    // $ORIGIN stands for the folder of the object that holds it, so top.so and rpath.so find
    // libhvldep.so in origin/sub.
    fs::create_directories(box_.root + "/origin/sub");
    fs::create_directories(box_.root + "/origin/d32");
    blackbox::WriteFile(box_.root + "/origin/top.so", MiniElf({"libhvldep.so"}, "$ORIGIN/sub"),
                        0755);
    blackbox::WriteFile(box_.root + "/origin/rpath.so",
                        MiniElf({"libhvldep.so"}, "${ORIGIN}/sub", true), 0755);
    blackbox::WriteFile(box_.root + "/origin/sub/libhvldep.so", MiniElf({}), 0755);
    // The same dependency with no run path: only LD_LIBRARY_PATH or the loader's default folders
    // can supply it.
    blackbox::WriteFile(box_.root + "/origin/norpath.so", MiniElf({"libhvldep.so"}), 0755);
    // Its dependency is found through $ORIGIN/d32, but that file is a 32-bit object.
    blackbox::WriteFile(box_.root + "/origin/needs32.so", MiniElf({"libhvl32.so"}, "$ORIGIN/d32"),
                        0755);
    blackbox::WriteFile(box_.root + "/origin/d32/libhvl32.so", Elf32Header(), 0755);
  }

  // Builds "/usr/bin/timeout 20 /usr/bin/env KEY=VALUE... odbcadm check ARGS...". timeout ends a
  // run that takes more than 20 s, so a hang fails one test and does not stop the suite.
  Checked Run(std::vector<std::string> args,
              const std::vector<std::pair<std::string, std::string>> &extra = {}) {
    // Through env(1), so that a variable given here replaces the sandbox's.
    std::vector<std::string> command = {"20", "/usr/bin/env"};
    for (const auto &[key, value] : extra)
      command.push_back(key + "=" + value);
    command.push_back(HVL_ODBCADM);
    command.push_back("check");
    args.insert(args.begin(), command.begin(), command.end());
    blackbox::Result r = box_.Run("/usr/bin/timeout", args);
    Checked c{r.status, json(), r.out, r.err};
    // Searches the full command, the prefix included, for "--json".
    if (std::find(args.begin(), args.end(), "--json") != args.end()) {
      // With exceptions off, output that is not JSON gives a discarded value, so the test fails on
      // the next line and does not throw.
      c.doc = json::parse(r.out, nullptr, false);
      EXPECT_FALSE(c.doc.is_discarded()) << r.out << r.err;
    }
    return c;
  }

  // The fixture drivers' registrations, with fake drivers of each kind.
  static std::string Drivers() {
    return std::string("[Fake]\nDriver=") + HVL_CHECK_DRIVER + "\nSetup=" + HVL_CHECK_DRIVER +
           "\n\n[Halvern Generic ODBC]\nDriver=" + HVL_CHECK_DRIVER + "\n";
  }

  // Each test's own sandbox. Its system and user file paths and its home folder are where every
  // write below goes.
  blackbox::Sandbox box_;
};

// One configuration and what check must say of it. A row that gives no code
// expects none of the codes in absent (and still the status).
struct Case {
  // Rows use designated initializers, which C++ requires in declaration order, so each row names
  // these fields in this order.
  const char *what;
  std::string drivers = {};     // appended to Drivers(), from line 8
  std::string system = {};      // odbc.ini
  std::string user = {};        // .odbc.ini
  std::string userDrivers = {}; // .odbcinst.ini, written when not empty
  // Deletes the user's data source file altogether, where an empty user string still writes one.
  bool noUserFile = false;
  // Applied when the user's file is written. The password rows depend on it.
  mode_t userMode = 0600;
  // Data source or driver names, passed before "--json" to limit what check looks at.
  std::vector<std::string> names = {};
  std::vector<std::pair<std::string, std::string>> env = {};
  std::string stray = {}; // home/odbc.ini, written when not empty
  // Null means the run must report no finding at all. absent still names codes checked on their
  // own.
  const char *code = nullptr;
  const char *severity = "error";
  // The finding's file is compared with the path that the report's "files" list gives for this
  // role. For "stray" the path is home/odbc.ini, which the list may not hold.
  const char *role = nullptr; // of its file: "user_data_sources", ...; or "stray"
  // Zero leaves the finding's line unchecked.
  int line = 0;
  // Empty text is found in any message, since find("") returns 0.
  std::string mentions = {};    // in its message
  std::string fixMentions = {}; // in its fix
  std::vector<std::string> absent = {};
  // 1 is the exit status of a run with an error. Rows whose finding is a warning expect 0.
  int status = 1;
};

std::string UsedBy(const std::string &driver) {
  return "[a]\nDriver=" + driver + "\n";
}

TEST_F(Check, EachFaultIsNamedWithItsFileAndLine) {
  const std::string listed = "[ODBC Data Sources]\na=Fake\n\n";
  const std::string good = listed + "[a]\nDriver=Fake\n";
  const std::string own = "[ODBC Data Sources]\na=Halvern Generic ODBC\n\n[a]\n"
                          "Driver=Halvern Generic ODBC\n";
  // The sandbox's root, used in paths that rows expect in messages and fixes.
  const std::string r = box_.root;
  const std::vector<Case> cases = {
      // The files.
      {.what = "a line before the first section",
       .user = "Driver=Fake\n[a]\nDriver=Fake\n",
       .code = "line-before-first-section",
       .role = "user_data_sources",
       .line = 1,
       .mentions = "ignores the whole file"},
      {.what = "a data source in a file that is ignored",
       .user = "Driver=Fake\n[a]\nDriver=Fake\n",
       .names = {"a"},
       .code = "not-found",
       .role = "user_data_sources",
       .line = 2,
       .mentions = "ignores whole"},
      {.what = "a second section of one name",
       .system = good + "\n[A]\nDriver=Nobody\n",
       .code = "duplicate-section",
       .severity = "warning",
       .role = "system_data_sources",
       .line = 7,
       .mentions = "at line 4",
       .status = 0},
      {.what = "a line unixODBC cuts in two",
       .system = good + "Description=" + std::string(1000, 'x') + "\n",
       .code = "line-too-long",
       .role = "system_data_sources",
       .line = 6,
       .mentions = "999"},
      {.what = "ODBCSYSINI naming a file",
       .env = {{"ODBCSYSINI", r + "/etc/odbcinst.ini"}},
       .code = "odbcsysini-not-a-folder",
       .mentions = "names a file",
       .fixMentions = "ODBCSYSINI=" + r + "/etc"},
      {.what = "the user's data sources in ~/odbc.ini, without the dot",
       .noUserFile = true,
       .names = {"a"},
       .stray = good,
       .code = "file-not-read",
       .role = "stray",
       .line = 4,
       .mentions = "read by no program",
       .fixMentions = "mv " + r + "/home/odbc.ini " + r + "/home/.odbc.ini"},
      {.what = "every data source in a file nobody reads",
       .noUserFile = true,
       .stray = good,
       .code = "data-sources-elsewhere",
       .severity = "warning",
       .role = "stray",
       .mentions = "hold no data source",
       .status = 0},
      {.what = "a data source's section in the drivers file",
       .drivers = "[pg]\nDriver=Fake\nDatabase=x\n",
       .names = {"pg"},
       .code = "data-source-in-drivers-file",
       .role = "system_drivers",
       .line = 8,
       .mentions = "only in odbc.ini"},
      // What unixODBC reads as it stands.
      {.what = "an indented header in the system file",
       .system = good + "\n  [b]\nDriver=Fake\nDatabase=/srv/b.db\n",
       .code = "indented-section",
       .role = "system_data_sources",
       .line = 7,
       .mentions = "none of the keys"},
      {.what = "an indented header in the user's file, which unixODBC reads whole",
       .user = good + "\n  [b]\nDriver=Fake\nDatabase=/srv/b.db\n",
       .absent = {"indented-section", "not-found"},
       .status = 0},
      {.what = "an indented key in the system file",
       .system = good + "  Database=/srv/a.db\n",
       .code = "indented-key",
       .role = "system_data_sources",
       .line = 6,
       .mentions = "does not get Database"},
      {.what = "an indented Driver key in the system file, found all the same",
       .system = listed + "[a]\n  Driver=Fake\n",
       .absent = {"indented-key", "data-source-driver-unset"},
       .status = 0},
      {.what = "a comment after a value",
       .system = good + "Database=/srv/a.db  # main\n",
       .code = "comment-after-value",
       .severity = "warning",
       .role = "system_data_sources",
       .line = 6,
       .mentions = "'/srv/a.db  # main', comment and all",
       .status = 0},
      {.what = "a quoted value",
       .system = good + "Server='db1'\n",
       .code = "quoted-value",
       .severity = "warning",
       .role = "system_data_sources",
       .line = 6,
       .mentions = "quotes included",
       .status = 0},
      {.what = "a Driver in braces",
       .system = listed + "[a]\nDriver={Fake}\n",
       .code = "driver-not-registered",
       .role = "system_data_sources",
       .line = 5,
       .mentions = "did you mean 'Fake'"},
      {.what = "an invisible character in a key's name",
       .system = good + "Server\xc2\xa0=db1\n",
       .code = "invisible-character",
       .severity = "warning",
       .role = "system_data_sources",
       .line = 6,
       .mentions = "U+00A0 NO-BREAK SPACE",
       .status = 0},
      {.what = "a name that is nowhere",
       .system = good,
       .names = {"nowhere"},
       .code = "not-found",
       .mentions = "no data source or driver named 'nowhere'"},
      {.what = "a name one letter away",
       .system = good + "\n[sales]\nDriver=Fake\n",
       .names = {"sale"},
       .code = "not-found",
       .mentions = "did you mean 'sales'"},
      // The listing plays no part.
      {.what = "a listing line that holds a description",
       .system = "[ODBC Data Sources]\na=Warehouse\n\n[a]\nDriver=Fake\n",
       .absent = {"listing-disagrees"},
       .status = 0},
      {.what = "a data source without a listing line",
       .system = "[a]\nDriver=Fake\n",
       .absent = {"data-source-not-listed"},
       .status = 0},
      {.what = "a listing without its section",
       .system = listed,
       .code = "data-source-section-missing",
       .severity = "warning",
       .role = "system_data_sources",
       .line = 2,
       .mentions = "neither show it nor connect",
       .status = 0},
      // Data sources and their drivers.
      {.what = "a data source without a Driver key",
       .system = listed + "[a]\nDatabase=x\n",
       .code = "data-source-driver-unset",
       .role = "system_data_sources",
       .line = 4,
       .mentions = "IM002"},
      {.what = "a user's section without Driver over the system's",
       .system = good,
       .user = "[a]\nDatabase=x\n",
       .code = "data-source-split",
       .role = "user_data_sources",
       .line = 1,
       .mentions = "none of the system's"},
      {.what = "a driver that is not registered",
       .system = "[ODBC Data Sources]\na=Nobody\n\n[a]\nDriver=Nobody\n",
       .names = {"a"},
       .code = "driver-not-registered",
       .role = "system_data_sources",
       .line = 5,
       .mentions = "Data source name not found and no default driver specified",
       .absent = {"listing-disagrees"}},
      {.what = "a driver name one letter off",
       .system = UsedBy("Fkae"),
       .code = "driver-not-registered",
       .role = "system_data_sources",
       .line = 2,
       .mentions = "did you mean 'Fake'",
       .fixMentions = "Driver=Fake"},
      {.what = "a bare library name in a data source",
       .system = UsedBy("libhvl-bare.so"),
       .code = "driver-not-registered",
       .role = "system_data_sources",
       .line = 2,
       .mentions = "starts with '/'"},
      {.what = "an unregistered driver with a [Default] data source",
       .system = UsedBy("Nobody") + "\n[Default]\nDriver=Fake\n",
       .names = {"a"},
       .code = "driver-not-registered",
       .mentions = "[Default]"},
      {.what = "a user data source hiding a system one",
       .system = good,
       .user = good,
       .code = "data-source-shadowed",
       .severity = "warning",
       .role = "user_data_sources",
       .line = 4,
       .mentions = "/etc/odbc.ini (line 4)",
       .status = 0},
      {.what = "a password others may read",
       .user = good + "Password=secret\n",
       .userMode = 0644,
       .code = "password-readable",
       .severity = "warning",
       .role = "user_data_sources",
       .line = 6,
       .mentions = "mode 0644",
       .status = 0},
      {.what = "a password in the system file",
       .system = good + "PWD=secret\n",
       .code = "password-readable",
       .severity = "warning",
       .role = "system_data_sources",
       .line = 6,
       .mentions = "every local user",
       .status = 0},
      {.what = "a key that the kit's driver does not know",
       .system = own + "Host=db1\nHst=db2\n",
       .code = "unknown-key",
       .severity = "warning",
       .role = "system_data_sources",
       .line = 7,
       .mentions = "'Hst'",
       .status = 0},
      {.what = "a value past the kit's driver's bound",
       .system = own + "Port=1234567\n",
       .code = "value-too-long",
       .role = "system_data_sources",
       .line = 6,
       .mentions = "more than the 6"},
      // Registrations.
      {.what = "a driver library that is not there, used",
       .drivers = "[Gone]\nDriver=/nonexistent/libgone.so\n",
       .system = UsedBy("Gone"),
       .code = "driver-library-missing",
       .role = "system_drivers",
       .line = 9,
       .mentions = "Can't open lib '/nonexistent/libgone.so' : file not found"},
      {.what = "a driver library that is not there, unused",
       .drivers = "[Gone]\nDriver=/nonexistent/libgone.so\n",
       .code = "driver-library-missing",
       .severity = "warning",
       .role = "system_drivers",
       .line = 9,
       .mentions = "no data source uses it",
       .status = 0},
      {.what = "a bare name found nowhere",
       .drivers = "[Bare]\nDriver=libhvl-nowhere.so\n",
       .system = UsedBy("Bare"),
       .code = "driver-library-missing",
       .role = "system_drivers",
       .line = 9,
       .mentions = "found neither"},
      {.what = "a driver without a library",
       .drivers = "[Empty]\nDescription=x\n",
       .system = UsedBy("Empty"),
       .code = "driver-library-unset",
       .role = "system_drivers",
       .line = 8,
       .mentions = "IM002"},
      {.what = "Driver64 alone",
       .drivers = std::string("[D64]\nDriver64=") + HVL_CHECK_DRIVER + "\n",
       .system = UsedBy("D64"),
       .absent = {"driver-library-unset", "driver-library-missing"},
       .status = 0},
      {.what = "Driver wrong, Driver64 right",
       .drivers =
           std::string("[D64]\nDriver=/nonexistent/x.so\nDriver64=") + HVL_CHECK_DRIVER + "\n",
       .system = UsedBy("D64"),
       .absent = {"driver-library-missing"},
       .status = 0},
      {.what = "Driver right, Driver64 wrong",
       .drivers =
           std::string("[D64]\nDriver=") + HVL_CHECK_DRIVER + "\nDriver64=/nonexistent/x.so\n",
       .system = UsedBy("D64"),
       .code = "driver-library-missing",
       .role = "system_drivers",
       .line = 10,
       .mentions = "never falls back to Driver"},
      {.what = "a user's registration that the system's hides",
       .userDrivers = "[Fake]\nDriver=/nonexistent/mine.so\n",
       .code = "driver-shadowed",
       .severity = "warning",
       .role = "user_drivers",
       .line = 1,
       .mentions = "is ignored",
       .status = 0},
      {.what = "an indented header in the user's drivers file",
       .system = UsedBy("Mine"),
       .userDrivers = std::string("[Other]\nDriver=") + HVL_CHECK_DRIVER +
                      "\n  [Mine]\nDriver=" + HVL_CHECK_DRIVER + "\n",
       .code = "indented-section",
       .role = "user_drivers",
       .line = 3,
       .mentions = "do not find the driver 'Mine'"},
      // Libraries, read as the loader reads them.
      {.what = "a missing dependency",
       .drivers = std::string("[Needs]\nDriver=") + HVL_CHECK_NEEDS + "\n",
       .system = UsedBy("Needs"),
       .code = "library-dependency-missing",
       .role = "system_drivers",
       .line = 9,
       .mentions = "needs libhvlcheckgone.so, which is not found"},
      {.what = "a missing dependency's package",
       .drivers = "[Needs]\nDriver=" + r + "/needs7.so\n",
       .system = UsedBy("Needs"),
       .code = "library-dependency-missing",
       .line = 9,
       .mentions = "needs libhvlnothere.so.7",
       .fixMentions = "libhvlnothere7"},
      {.what = "a dependency found through $ORIGIN in DT_RUNPATH",
       .drivers = "[Origin]\nDriver=" + r + "/origin/top.so\n",
       .system = UsedBy("Origin"),
       .absent = {"library-dependency-missing"},
       .status = 0},
      {.what = "a dependency found through ${ORIGIN} in DT_RPATH",
       .drivers = "[Origin]\nDriver=" + r + "/origin/rpath.so\n",
       .system = UsedBy("Origin"),
       .absent = {"library-dependency-missing"},
       .status = 0},
      {.what = "a dependency found through LD_LIBRARY_PATH",
       .drivers = "[Plain]\nDriver=" + r + "/origin/norpath.so\n",
       .system = UsedBy("Plain"),
       .env = {{"LD_LIBRARY_PATH", r + "/origin/sub"}},
       .absent = {"library-dependency-missing"},
       .status = 0},
      {.what = "a dependency on no path the loader searches",
       .drivers = "[Plain]\nDriver=" + r + "/origin/norpath.so\n",
       .system = UsedBy("Plain"),
       .code = "library-dependency-missing",
       .line = 9,
       .mentions = "needs libhvldep.so"},
      {.what = "a dependency built for another machine",
       .drivers = "[D]\nDriver=" + r + "/origin/needs32.so\n",
       .system = UsedBy("D"),
       .code = "dependency-wrong-architecture",
       .line = 9,
       .mentions = "32-bit x86"},
      {.what = "a 32-bit library",
       .drivers = "[Old]\nDriver=" + r + "/old32.so\n",
       .code = "library-wrong-architecture",
       .severity = "warning",
       .role = "system_drivers",
       .line = 9,
       .mentions = "is a 32-bit x86 library",
       .status = 0},
      {.what = "a corrupt ELF class",
       .drivers = "[Bad]\nDriver=" + r + "/badclass.so\n",
       .system = UsedBy("Bad"),
       .code = "library-corrupt",
       .line = 9,
       .mentions = "ELF class byte is 7",
       .absent = {"library-wrong-architecture"}},
      {.what = "a file that is no library",
       .drivers = "[Text]\nDriver=" + r + "/text.so\n",
       .system = UsedBy("Text"),
       .code = "library-not-loadable",
       .line = 9,
       .mentions = "is no ELF shared library"},
      {.what = "a library cut short",
       .drivers = "[Cut]\nDriver=" + r + "/cut.so\n",
       .system = UsedBy("Cut"),
       .code = "library-corrupt",
       .line = 9,
       .mentions = "cut short"},
      {.what = "a pipe where the library should be, which must not block",
       .drivers = "[Pipe]\nDriver=" + r + "/pipe.so\n",
       .system = UsedBy("Pipe"),
       .code = "library-not-loadable",
       .line = 9,
       .mentions = "is a pipe"},
      {.what = "a data source naming a pipe by path",
       .system = UsedBy(r + "/pipe.so"),
       .code = "library-not-loadable",
       .role = "system_data_sources",
       .line = 2,
       .mentions = "is a pipe"},
      {.what = "a library without entry points",
       .drivers = std::string("[Plain]\nDriver=") + HVL_CHECK_PLAIN + "\n",
       .system = UsedBy("Plain"),
       .code = "driver-entry-missing",
       .role = "system_drivers",
       .line = 9,
       .mentions = "exports none of SQLDriverConnect"},
      {.what = "a setup library without ConfigDSN",
       .drivers =
           std::string("[Plain]\nDriver=") + HVL_CHECK_DRIVER + "\nSetup=" + HVL_CHECK_PLAIN + "\n",
       .system = UsedBy("Plain"),
       .code = "setup-entry-missing",
       .severity = "warning",
       .role = "system_drivers",
       .line = 10,
       .mentions = "ConfigDSN",
       .status = 0},
  };
  // Each row rewrites or removes every file it touches, so nothing from an earlier row carries
  // over. The library files that SetUp wrote stay.
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    blackbox::WriteFile(box_.SystemDrivers(), Drivers() + "\n" + c.drivers);
    blackbox::WriteFile(box_.SystemDsn(), c.system);
    // Removed first, so noUserFile leaves no user file and a written one is created anew with the
    // row's mode.
    std::filesystem::remove(box_.UserDsn());
    if (!c.noUserFile)
      blackbox::WriteFile(box_.UserDsn(), c.user, c.userMode);
    std::filesystem::remove(box_.UserDrivers());
    if (!c.userDrivers.empty())
      blackbox::WriteFile(box_.UserDrivers(), c.userDrivers);
    // The stray home/odbc.ini (no dot) is removed too, so only rows that set stray have one.
    std::filesystem::remove(box_.home + "/odbc.ini");
    if (!c.stray.empty())
      blackbox::WriteFile(box_.home + "/odbc.ini", c.stray);
    std::vector<std::string> args = c.names;
    args.push_back("--json");
    Checked result = Run(args, c.env);
    // The status is checked first, and the output is printed with any mismatch, so a failing row
    // shows the whole report.
    EXPECT_EQ(result.status, c.status) << result.out << result.err;
    for (const std::string &code : c.absent)
      EXPECT_EQ(FindingOf(result.doc, code), nullptr) << result.out;
    // A row without a code passes only when the report holds no finding at all, warnings and notes
    // included.
    if (c.code == nullptr) {
      EXPECT_EQ(Codes(result.doc), "") << result.out;
      continue;
    }
    // Only the first finding of the code is checked, so a row whose code repeats checks the first
    // one listed.
    const json *f = FindingOf(result.doc, c.code);
    ASSERT_NE(f, nullptr) << result.out;
    EXPECT_EQ((*f)["severity"], c.severity) << *f;
    if (c.role != nullptr) {
      // For "stray" the path is home/odbc.ini unless the report lists that role. For other roles
      // it stays empty when the report does not list the role.
      std::string path = std::string(c.role) == "stray" ? box_.home + "/odbc.ini" : "";
      // The last file listed with the role wins.
      for (const json &file : result.doc["files"]) {
        if (file["role"] == c.role)
          path = file["path"];
      }
      EXPECT_EQ((*f)["file"], path);
    }
    if (c.line != 0) {
      EXPECT_EQ((*f)["line"], c.line) << *f;
    }
    EXPECT_NE((*f)["message"].get<std::string>().find(c.mentions), std::string::npos)
        << (*f)["message"];
    EXPECT_FALSE((*f)["fix"].get<std::string>().empty());
    EXPECT_NE((*f)["fix"].get<std::string>().find(c.fixMentions), std::string::npos) << (*f)["fix"];
  }
}

// The user's file is 0600, so its Password draws no warning. With no --connect, the report lists
// no connections.
TEST_F(Check, ASoundConfigurationHasNoFindings) {
  blackbox::WriteFile(box_.SystemDrivers(), Drivers());
  blackbox::WriteFile(box_.SystemDsn(), "[ODBC Data Sources]\na=Fake\n\n[a]\nDriver=Fake\n");
  blackbox::WriteFile(box_.UserDsn(),
                      "[ODBC Data Sources]\nb=Fake\n\n[b]\nDriver=Fake\nPassword=x\n", 0600);
  Checked r = Run({"--json"});
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_EQ(r.doc["findings"], json::array()) << r.out;
  EXPECT_EQ(r.doc["ok"], true);
  // The report always lists four files, present or not. The user's data source file comes first,
  // and the third is one this test does not write.
  ASSERT_EQ(r.doc["files"].size(), 4u);
  EXPECT_EQ(r.doc["files"][0]["role"], "user_data_sources");
  EXPECT_EQ(r.doc["files"][0]["path"], box_.UserDsn());
  EXPECT_EQ(r.doc["files"][0]["exists"], true);
  EXPECT_EQ(r.doc["files"][2]["exists"], false);
  EXPECT_EQ(r.doc["connections"], json::array());
}

// Right after the packages are installed: the distribution's own driver
// registrations (some of whose libraries no package ships any more), the
// kit's registration, and no data source. Nothing there is an error.
TEST_F(Check, AFreshInstallWithoutDataSourcesPasses) {
  // The stock registrations of the SQLite and PostgreSQL ODBC packages, read from the files those
  // packages install.
  std::string drivers;
  for (const char *stock :
       {"/usr/share/sqliteodbc/unixodbc.ini", "/usr/share/psqlodbc/odbcinst.ini.template"})
    drivers += blackbox::ReadFile(stock) + "\n";
  // The kit's library path need not exist here. Its Setup is the fixture library, so ConfigDSN is
  // found.
  drivers += "[Halvern Generic ODBC]\nDriver=/usr/lib/halvern/libhvlodbc.so\nSetup=" +
             std::string(HVL_CHECK_DRIVER) + "\n";
  blackbox::WriteFile(box_.SystemDrivers(), drivers);
  // An empty system file, so no data source uses any driver.
  blackbox::WriteFile(box_.SystemDsn(), "");
  Checked r = Run({"--json"});
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_EQ(r.doc["errors"], 0) << r.out;
  for (const json &f : r.doc["findings"]) {
    // The stock registrations are at most notes; the kit's unused one at
    // most a warning.
    // (A machine whose /etc/odbc.ini holds data sources adds what the
    // sandbox's ODBCSYSINI leaves unread.)
    if (f["name"] != "Halvern Generic ODBC" && f["code"] != "data-sources-elsewhere") {
      EXPECT_EQ(f["severity"], "note") << f;
    }
  }
}

TEST_F(Check, TextNamesTheFileLineAndFixAndCountsEach) {
  blackbox::WriteFile(box_.SystemDrivers(), Drivers() + "\n[Gone]\nDriver=/nonexistent/x.so\n");
  blackbox::WriteFile(box_.SystemDsn(), "[a]\nDriver=Gone\nDatabase=x # y\n");
  Checked r = Run({});
  EXPECT_EQ(r.status, 1);
  // Text lines read "SEVERITY: PATH:LINE: message", each followed by an indented line with its
  // fix.
  EXPECT_NE(r.out.find("error: " + box_.SystemDrivers() + ":9: driver 'Gone'"), std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("warning: " + box_.SystemDsn() + ":3: "), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("  fix: "), std::string::npos);
  EXPECT_NE(r.out.find("1 error, 1 warning"), std::string::npos) << r.out;
  // A scope limits the data sources: the user's file holds none.
  EXPECT_EQ(Run({"--user", "--json"}).doc["errors"], 0);
}

TEST_F(Check, AFileThatCannotBeReadIsAnError) {
  // Root reads any file whatever its mode, so the test needs a user whom mode 0 stops.
  if (!box_.RunUnprivileged(HVL_ODBCADM))
    GTEST_SKIP() << "cannot run odbcadm as a user to whom file modes apply";
  blackbox::WriteFile(box_.SystemDrivers(), Drivers());
  // Mode 0: the file exists but cannot be read. The report marks the second listed file so.
  blackbox::WriteFile(box_.SystemDsn(), "[ODBC Data Sources]\na=Fake\n\n[a]\nDriver=Fake\n", 0);
  Checked r = Run({"--json"});
  EXPECT_EQ(r.status, 1) << r.out << r.err;
  const json *f = FindingOf(r.doc, "file-unreadable");
  ASSERT_NE(f, nullptr) << r.out;
  EXPECT_EQ((*f)["file"], box_.SystemDsn());
  EXPECT_EQ(r.doc["files"][1]["exists"], true);
  EXPECT_EQ(r.doc["files"][1]["readable"], false);
}

// unixODBC opens the user's file for appending before it reads the keys a
// driver gets; one that the user may not write gives the driver none.
TEST_F(Check, AUserFileThatCannotBeWrittenGivesDriversNoKeys) {
  if (!box_.RunUnprivileged(HVL_ODBCADM))
    GTEST_SKIP() << "cannot run odbcadm as a user to whom file modes apply";
  blackbox::WriteFile(box_.SystemDrivers(), Drivers());
  // Mode 0444 lets the user read but not write the file.
  blackbox::WriteFile(box_.UserDsn(), "[a]\nDriver=Fake\nDatabase=/srv/a.db\n", 0444);
  Checked r = Run({"--json"});
  EXPECT_EQ(r.status, 1) << r.out << r.err;
  const json *f = FindingOf(r.doc, "user-file-not-writable");
  ASSERT_NE(f, nullptr) << r.out;
  EXPECT_NE((*f)["fix"].get<std::string>().find("chmod u+w"), std::string::npos);
}

// A library this user may not read: the fix is a chmod, not another path.
TEST_F(Check, PermissionDeniedIsMendedWithChmod) {
  namespace fs = std::filesystem;
  // The library goes in a folder of its own under the temporary folder. The folder is 0755 so any
  // user can reach it, and the file is 0700 so only its owner can read it.
  std::string closed =
      fs::temp_directory_path() / ("hvl-check-closed-" + std::to_string(::getpid()));
  fs::create_directories(closed);
  ::chmod(closed.c_str(), 0755);
  fs::copy_file(HVL_CHECK_DRIVER, closed + "/libclosed.so", fs::copy_options::overwrite_existing);
  ::chmod((closed + "/libclosed.so").c_str(), 0700);
  // Declared before the skip below, so the folder is removed even when the test skips or fails.
  struct Remover {
    std::string path;
    ~Remover() { std::filesystem::remove_all(path); }
  } remover{closed};
  // The copy belongs to the running user. Only when that is root does mode 0700 keep the
  // unprivileged check from reading it.
  if (::getuid() != 0 || !box_.RunUnprivileged(HVL_ODBCADM))
    GTEST_SKIP() << "cannot run odbcadm as a user to whom file modes apply";
  blackbox::WriteFile(box_.SystemDrivers(), "[Closed]\nDriver=" + closed + "/libclosed.so\n");
  blackbox::WriteFile(box_.SystemDsn(), UsedBy("Closed"));
  Checked r = Run({"--json"});
  EXPECT_EQ(r.status, 1) << r.out << r.err;
  const json *f = FindingOf(r.doc, "library-unreadable");
  ASSERT_NE(f, nullptr) << r.out;
  EXPECT_NE((*f)["message"].get<std::string>().find("mode 0700"), std::string::npos) << *f;
  EXPECT_NE((*f)["fix"].get<std::string>().find("chmod a+r " + closed + "/libclosed.so"),
            std::string::npos)
      << *f;
}

// ODBCSYSINI pointing away from /etc while /etc/odbc.ini holds the data
// source, seen in a mount namespace of its own where /etc/odbc.ini is a
// file of the test (the real one is never touched).
TEST_F(Check, ADataSourceLeftInEtcWhileOdbcsysiniPointsElsewhere) {
  // A private mount namespace lets a file of the test cover /etc/odbc.ini for one command only.
  if (::getuid() != 0 || !blackbox::Exists("/etc/odbc.ini") ||
      !blackbox::Exists("/usr/bin/unshare"))
    GTEST_SKIP() << "needs root, unshare and an /etc/odbc.ini to mount over";
  blackbox::WriteFile(box_.SystemDrivers(), Drivers());
  blackbox::WriteFile(box_.root + "/etc-odbc.ini", "[sales]\nDriver=Fake\n");
  // In sh -c, $0 is the test's file and $1 is odbcadm. exec replaces the shell, so stdout is
  // check's JSON alone.
  blackbox::Result r = box_.Run(
      "/usr/bin/unshare", {"--mount", "--propagation", "private", "/bin/sh", "-c",
                           "mount --bind \"$0\" /etc/odbc.ini && exec \"$1\" check sales --json",
                           box_.root + "/etc-odbc.ini", HVL_ODBCADM});
  // Empty output means unshare or the mount failed before check ran. err holds why.
  if (r.out.empty())
    GTEST_SKIP() << "no mount namespace here: " << r.err;
  json doc = json::parse(r.out, nullptr, false);
  const json *f = FindingOf(doc, "file-not-read");
  ASSERT_NE(f, nullptr) << r.out;
  EXPECT_EQ((*f)["file"], "/etc/odbc.ini");
  // box_.sys is the sandbox's ODBCSYSINI folder; the message must name it.
  EXPECT_NE((*f)["message"].get<std::string>().find("ODBCSYSINI=" + box_.sys), std::string::npos);
}

// Exit 2 separates a misuse of the command line from a configuration with errors (1). The cases
// are an unknown option, two scopes at once, and an empty name.
TEST_F(Check, CommandLineMistakesExitTwo) {
  EXPECT_EQ(Run({"--bogus"}).status, 2);
  EXPECT_EQ(Run({"--user", "--system"}).status, 2);
  EXPECT_EQ(Run({""}).status, 2);
}

// No library's code runs without --connect: not in check, not in the checks
// that add and configure make of what they wrote.
TEST_F(Check, NoLibraryCodeRunsWithoutConnect) {
  // The fixture libraries' start-up code appends to this file when it runs, so the file's absence
  // at the end shows no library was loaded.
  const std::string marker = box_.root + "/marker";
  const std::vector<std::pair<std::string, std::string>> env = {{"HVL_CHECK_MARKER", marker}};
  blackbox::WriteFile(box_.SystemDrivers(),
                      Drivers() + "\n[Forks]\nDriver=" + HVL_CHECK_FORKS + "\n");
  // [b] names the library that needs a missing one by path, so check reports an error about it
  // without loading it.
  blackbox::WriteFile(box_.SystemDsn(), UsedBy("Fake") + "\n[b]\nDriver=" + HVL_CHECK_NEEDS + "\n");
  // Status 1 comes from [b]'s missing dependency.
  EXPECT_EQ(Run({"--json"}, env).status, 1); // the library that needs another
  // Only the marker matters here, so the status is not checked.
  Run({"a", "Forks", "--json"}, env);
  // add and configure with --no-window check what they wrote; those checks must not load the
  // library either.
  blackbox::Result r = box_.Run(HVL_ODBCADM, {"add", "Forks", "DSN=c", "--no-window"}, env);
  EXPECT_EQ(r.status, 0) << r.err;
  r = box_.Run(HVL_ODBCADM, {"configure", "c", "Server=db1", "--no-window"}, env);
  EXPECT_EQ(r.status, 0) << r.err;
  // If the marker exists, its contents show which library ran.
  EXPECT_FALSE(blackbox::Exists(marker)) << blackbox::ReadFile(marker);
}

// A hostile library file: 32 MB whose dynamic strings never end, and a hash
// chain that never ends. Each is read in bounded time.
TEST_F(Check, AHostileLibraryIsReadInBoundedTime) {
  blackbox::WriteFile(box_.root + "/strings.so", HostileElf(false), 0755);
  blackbox::WriteFile(box_.root + "/chain.so", HostileElf(true), 0755);
  blackbox::WriteFile(box_.SystemDrivers(), "[S]\nDriver=" + box_.root +
                                                "/strings.so\n\n[C]\nDriver=" + box_.root +
                                                "/chain.so\n");
  blackbox::WriteFile(box_.SystemDsn(), UsedBy("S") + "\n[b]\nDriver=C\n");
  // The time covers the whole run, so the parsing of both libraries is within it.
  auto start = std::chrono::steady_clock::now();
  Checked r = Run({"--json"});
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  // Read unbounded, the strings alone took 25 s; bounded, well under one
  // (the limit leaves room for a sanitizer build on a busy machine).
  EXPECT_LT(seconds, 10.0);
  EXPECT_EQ(r.status, 1) << r.out << r.err;
  // S's runaway string table is reported as corruption. C's library has no entry point to find, so
  // it is reported on that ground.
  const json *corrupt = FindingOf(r.doc, "library-corrupt", "S");
  ASSERT_NE(corrupt, nullptr) << r.out;
  EXPECT_NE((*corrupt)["message"].get<std::string>().find("string table"), std::string::npos);
  EXPECT_NE(FindingOf(r.doc, "driver-entry-missing", "C"), nullptr) << r.out;
}

// Writes print what the check finds wrong with what they wrote, as warnings,
// and still write and succeed.
TEST_F(Check, AddAndConfigureWarnOfADriverThatCannotLoad) {
  blackbox::WriteFile(box_.SystemDrivers(), "[Gone]\nDriver=/nonexistent/libgone.so\n");
  // The write still succeeds and the data source [x] is written; the warning goes to stderr only.
  blackbox::Result r = box_.Run(HVL_ODBCADM, {"add", "Gone", "DSN=x", "--no-window"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(blackbox::IniHasSection(box_.UserDsn(), "x"));
  EXPECT_NE(r.err.find("warning: " + box_.SystemDrivers() + ":2: "), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("/nonexistent/libgone.so does not exist"), std::string::npos) << r.err;
  EXPECT_EQ(r.out.find("does not exist"), std::string::npos) << r.out;

  r = box_.Run(HVL_ODBCADM, {"configure", "x", "Server=db1", "--no-window"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.err.find("does not exist"), std::string::npos) << r.err;

  // A sound data source gets no warning.
  blackbox::WriteFile(box_.SystemDrivers(), Drivers());
  // Fake's library is the fixture, which exports a driver's entry points, so y draws no warning.
  r = box_.Run(HVL_ODBCADM, {"add", "Fake", "DSN=y", "--no-window"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err.find("warning"), std::string::npos) << r.err;

  // One written into a file that unixODBC ignores whole is in effect nowhere.
  blackbox::WriteFile(box_.UserDsn(), "stray\n[y]\nDriver=Fake\n", 0600);
  r = box_.Run(HVL_ODBCADM, {"add", "Fake", "DSN=z", "--no-window"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.err.find("warning: " + box_.UserDsn() + ":1: this line comes before"),
            std::string::npos)
      << r.err;
}

// Probes for the driver manager by loading it locally and closing it at once. This loads the
// library into the test's own process.
bool DriverManagerInstalled() {
  void *dm = ::dlopen("libodbc.so.2", RTLD_NOW | RTLD_LOCAL);
  if (dm == nullptr)
    return false;
  ::dlclose(dm);
  return true;
}

// Connect tests need unixODBC's libodbc and Debian's SQLite3 driver. A skip in SetUp skips the
// test body too.
class CheckConnect : public Check {
protected:
  void SetUp() override {
    Check::SetUp();
    if (!DriverManagerInstalled() || !blackbox::Exists(kModules + "/libsqlite3odbc.so"))
      GTEST_SKIP() << "unixODBC's libodbc2 or Debian's libsqliteodbc is not installed";
    // Registered by bare name, so the loader's own search must find it.
    blackbox::WriteFile(box_.SystemDrivers(), "[SQLite3]\nDriver=libsqlite3odbc.so\n");
    // "opens" uses a database in the sandbox's root. "fails" uses a folder that does not exist, so
    // SQLite cannot create that database and the connection fails.
    blackbox::WriteFile(box_.SystemDsn(), "[ODBC Data Sources]\nopens=SQLite3\nfails=SQLite3\n\n"
                                          "[opens]\nDriver=SQLite3\nDatabase=" +
                                              box_.root +
                                              "/app.db\n\n[fails]\nDriver=SQLite3\n"
                                              "Database=" +
                                              box_.root + "/no/such/folder/app.db\n");
  }
};

TEST_F(CheckConnect, ReportsSuccessOrTheSqlstateAndTheDriversMessage) {
  // The failed connection makes the status 1. Connections come in the order of the listing.
  Checked r = Run({"--connect", "--json"});
  EXPECT_EQ(r.status, 1) << r.out << r.err;
  ASSERT_EQ(r.doc["connections"].size(), 2u) << r.out;
  const json &opens = r.doc["connections"][0];
  const json &fails = r.doc["connections"][1];
  EXPECT_EQ(opens["name"], "opens");
  EXPECT_EQ(opens["ok"], true);
  // A connection that opened has a null sqlstate. One that failed carries the driver's state and
  // message.
  EXPECT_EQ(opens["sqlstate"], nullptr);
  EXPECT_EQ(fails["name"], "fails");
  EXPECT_EQ(fails["ok"], false);
  EXPECT_TRUE(fails["sqlstate"].is_string()) << fails;
  EXPECT_FALSE(fails["message"].get<std::string>().empty());
  const json *f = FindingOf(r.doc, "connect-failed", "fails");
  ASSERT_NE(f, nullptr);
  EXPECT_EQ((*f)["severity"], "error");

  // Named, only that one is opened.
  r = Run({"opens", "--connect", "--json"});
  // Naming "opens" limits --connect to it, so nothing fails and the status is 0.
  EXPECT_EQ(r.status, 0) << r.out;
  ASSERT_EQ(r.doc["connections"].size(), 1u);
  EXPECT_EQ(r.doc["connections"][0]["ok"], true);
}

// A driver whose start-up code forks a helper that holds the pipe: the
// connection ends when the child does, not when the helper lets go, and the
// helper does not outlive check.
TEST_F(CheckConnect, AHelperOfTheDriverNeitherHoldsNorOutlivesCheck) {
  // The Forks fixture's helper sleeps 30 s while holding what it inherited, so the 10 s bound
  // below shows check did not wait for it.
  const std::string marker = box_.root + "/marker";
  blackbox::WriteFile(box_.SystemDrivers(),
                      std::string("[Forks]\nDriver=") + HVL_CHECK_FORKS + "\n");
  blackbox::WriteFile(box_.SystemDsn(), UsedBy("Forks"));
  auto start = std::chrono::steady_clock::now();
  Checked r = Run({"a", "--connect", "--json"}, {{"HVL_CHECK_MARKER", marker}});
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  EXPECT_LT(seconds, 10.0) << r.out;
  ASSERT_EQ(r.doc["connections"].size(), 1u) << r.out;
  // "did not answer" must not be in the message, so the connection's child must have answered.
  EXPECT_EQ(r.doc["connections"][0]["message"].get<std::string>().find("did not answer"),
            std::string::npos);
  std::string marks = blackbox::ReadFile(marker);
  // The marker's "helper PID" line gives the helper's pid.
  std::size_t helper = marks.find("helper ");
  ASSERT_NE(helper, std::string::npos) << marks;
  pid_t pid = std::stoi(marks.substr(helper + 7));
  bool gone = false;
  // Polls up to 50 times, 100 ms apart, so 5 s. The helper counts as gone when kill finds no such
  // process, or /proc shows state Z (ended, not yet reaped).
  for (int i = 0; i < 50 && !gone; ++i) {
    gone = ::kill(pid, 0) != 0 ||
           blackbox::ReadFile("/proc/" + std::to_string(pid) + "/stat").find(") Z") !=
               std::string::npos;
    if (!gone)
      ::usleep(100000);
  }
  EXPECT_TRUE(gone) << "the driver's helper " << pid << " still runs";
}

// Waits up to seconds for the line "WHAT PID" in the marker file; the pid.
pid_t WaitForMark(const std::string &marker, const std::string &what, int seconds) {
  for (int i = 0; i < seconds * 20; ++i) {
    std::string marks = blackbox::ReadFile(marker);
    if (std::size_t at = marks.find(what + " "); at != std::string::npos)
      return std::stoi(marks.substr(at + what.size() + 1));
    ::usleep(50000);
  }
  return -1;
}

// Same test as the helper loop: the process has ended when kill(pid, 0) fails or /proc gives state
// Z after the command name's ")".
bool Ends(pid_t pid, int seconds) {
  for (int i = 0; i < seconds * 20; ++i) {
    if (::kill(pid, 0) != 0 ||
        blackbox::ReadFile("/proc/" + std::to_string(pid) + "/stat").find(") Z") !=
            std::string::npos)
      return true;
    ::usleep(50000);
  }
  return false;
}

// check killed while a driver's start-up code hangs: the child it connects
// in goes with it, whether check could still act (SIGTERM) or not (SIGKILL).
TEST_F(CheckConnect, AKilledCheckLeavesNoChildRunning) {
  // HVL_CHECK_HANG makes the fixture's start-up code sleep 60 s after it marks "loaded", so check
  // is killed while the child is still in the driver's code.
  blackbox::WriteFile(box_.SystemDrivers(),
                      std::string("[Hangs]\nDriver=") + HVL_CHECK_DRIVER + "\n");
  blackbox::WriteFile(box_.SystemDsn(), UsedBy("Hangs"));
  for (int signal : {SIGTERM, SIGKILL}) {
    SCOPED_TRACE(signal);
    const std::string marker = box_.root + "/marker-" + std::to_string(signal);
    // envp points into env's strings, so env must outlive the execve below.
    std::vector<std::string> env =
        box_.Environment({{"HVL_CHECK_MARKER", marker}, {"HVL_CHECK_HANG", "1"}});
    std::vector<char *> envp;
    for (std::string &e : env)
      envp.push_back(e.data());
    envp.push_back(nullptr);
    // check runs directly, not under timeout, so the signal reaches check itself. Its output goes
    // to /dev/null.
    pid_t check = ::fork();
    ASSERT_GE(check, 0);
    if (check == 0) {
      int null = ::open("/dev/null", O_RDWR);
      ::dup2(null, 0);
      ::dup2(null, 1);
      ::dup2(null, 2);
      const char *argv[] = {HVL_ODBCADM, "check", "a", "--connect", nullptr};
      ::execve(argv[0], const_cast<char **>(argv), envp.data());
      ::_exit(127);
    }
    // The pid in "loaded" is the process that loaded the driver: the child check connects in.
    pid_t child = WaitForMark(marker, "loaded", 10);
    ::kill(check, signal);
    int status = 0;
    ::waitpid(check, &status, 0);
    ASSERT_GT(child, 0) << "the driver was never loaded";
    // The child must end within 5 s, whether check could act on SIGTERM or was stopped at once by
    // SIGKILL.
    EXPECT_TRUE(Ends(child, 5)) << "the child " << child << " still runs";
  }
}

// As root, --connect first says which library it is about to run that
// another user may change.
TEST_F(CheckConnect, AsRootItSaysSoFirstForALibraryAnotherUserOwns) {
  if (::getuid() != 0)
    GTEST_SKIP() << "runs as root only";
  std::string theirs = box_.root + "/theirs";
  std::filesystem::create_directories(theirs);
  std::filesystem::copy_file(HVL_CHECK_DRIVER, theirs + "/libtheirs.so");
  // The copy goes to a user other than root, so root would run code that user can change.
  ASSERT_EQ(::chown((theirs + "/libtheirs.so").c_str(), 65534, 65534), 0);
  blackbox::WriteFile(box_.SystemDrivers(), "[Theirs]\nDriver=" + theirs + "/libtheirs.so\n");
  blackbox::WriteFile(box_.SystemDsn(), UsedBy("Theirs"));
  Checked r = Run({"a", "--connect", "--json"});
  const json *f = FindingOf(r.doc, "library-not-root-owned");
  ASSERT_NE(f, nullptr) << r.out;
  EXPECT_EQ((*f)["file"], theirs + "/libtheirs.so");
  // The warning comes on stderr, before the library is run.
  EXPECT_NE(r.err.find("warning: --connect runs the code of " + theirs + "/libtheirs.so as root"),
            std::string::npos)
      << r.err;
  // Without --connect nothing runs, and nothing is said.
  EXPECT_EQ(FindingOf(Run({"a", "--json"}).doc, "library-not-root-owned"), nullptr);
}

} // namespace
