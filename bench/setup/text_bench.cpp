// Conversion and parsing speed, side by side with glibc's mbstowcs/wcstombs
// in C.UTF-8. Run: build/bench/setup/text_bench
// "ours" runs what this processor gets; "ours_portable" the routines for
// processors without AVX-512, where the two differ.
#include <clocale>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "model/attrs.h"
#include "model/parse.h"
#include "text/hvltext.h"
#include "text/utf8.h"

namespace {

// ASCII text, or mixed text of 60% one-byte, 20% two-byte and 20% three-byte
// forms, of about `bytes` bytes.
std::string MakeText(std::size_t bytes, bool mixed) {
  std::mt19937 rng(42);
  std::string s;
  while (s.size() < bytes) {
    unsigned r = rng() % 10;
    if (!mixed || r < 6)
      s.push_back(static_cast<char>('a' + rng() % 26));
    else if (r < 8)
      s += "\xC3\xA9";
    else
      s += "\xE2\x82\xAC";
  }
  return s;
}

const std::string &Text(int id) {
  static const std::string texts[4] = {MakeText(64, false), MakeText(64, true),
                                       MakeText(1 << 20, false), MakeText(1 << 20, true)};
  return texts[id];
}
const char *const kNames[4] = {"ascii_64B", "mixed_64B", "ascii_1MiB", "mixed_1MiB"};

std::wstring WideText(int id) {
  wchar_t *w = hvl::convert_char_to_wchar(Text(id).c_str());
  std::wstring out(w);
  std::free(w);
  return out;
}

// Ours with the routines that this processor runs, or with the portable ones
// that a processor without AVX-512 runs (`portable`).
const hvl::detail::TextKernels &Kernels(bool portable) {
  auto sets = hvl::detail::TextKernelSets();
  return portable ? *sets.front() : *sets.back();
}

void OursCharToWchar(benchmark::State &st, int id, bool portable) {
  const std::string &s = Text(id);
  const hvl::detail::TextKernels &k = Kernels(portable);
  for (auto _ : st) {
    wchar_t *w = hvl::detail::convert_char_to_wchar(s.c_str(), k);
    benchmark::DoNotOptimize(w);
    std::free(w);
  }
  st.SetBytesProcessed(static_cast<int64_t>(st.iterations() * s.size()));
}

// glibc with the same shape of work: measure, allocate once, convert.
void GlibcMbstowcs(benchmark::State &st, int id) {
  const std::string &s = Text(id);
  for (auto _ : st) {
    std::size_t n = std::mbstowcs(nullptr, s.c_str(), 0);
    auto *w = static_cast<wchar_t *>(std::malloc((n + 1) * sizeof(wchar_t)));
    std::mbstowcs(w, s.c_str(), n + 1);
    benchmark::DoNotOptimize(w);
    std::free(w);
  }
  st.SetBytesProcessed(static_cast<int64_t>(st.iterations() * s.size()));
}

// glibc's single pass into a buffer made beforehand: its cheapest use.
void GlibcMbstowcsPrealloc(benchmark::State &st, int id) {
  const std::string &s = Text(id);
  std::vector<wchar_t> w(s.size() + 1);
  for (auto _ : st) {
    benchmark::DoNotOptimize(std::mbstowcs(w.data(), s.c_str(), w.size()));
    benchmark::ClobberMemory();
  }
  st.SetBytesProcessed(static_cast<int64_t>(st.iterations() * s.size()));
}

void OursWcharToChar(benchmark::State &st, int id, bool portable) {
  std::wstring w = WideText(id);
  const hvl::detail::TextKernels &k = Kernels(portable);
  for (auto _ : st) {
    char *s = hvl::detail::convert_wchar_to_char(w.c_str(), k);
    benchmark::DoNotOptimize(s);
    std::free(s);
  }
  st.SetBytesProcessed(static_cast<int64_t>(st.iterations() * Text(id).size()));
}

void GlibcWcstombs(benchmark::State &st, int id) {
  std::wstring w = WideText(id);
  for (auto _ : st) {
    std::size_t n = std::wcstombs(nullptr, w.c_str(), 0);
    auto *s = static_cast<char *>(std::malloc(n + 1));
    std::wcstombs(s, w.c_str(), n + 1);
    benchmark::DoNotOptimize(s);
    std::free(s);
  }
  st.SetBytesProcessed(static_cast<int64_t>(st.iterations() * Text(id).size()));
}

void GlibcWcstombsPrealloc(benchmark::State &st, int id) {
  std::wstring w = WideText(id);
  std::vector<char> s(Text(id).size() + 1);
  for (auto _ : st) {
    benchmark::DoNotOptimize(std::wcstombs(s.data(), w.c_str(), s.size()));
    benchmark::ClobberMemory();
  }
  st.SetBytesProcessed(static_cast<int64_t>(st.iterations() * Text(id).size()));
}

// The fifteen attributes as a host passes them.
const char kNarrowList[] =
    "DSN=sales\0Description=Sales figures\0SVT=Oracle 8.1.x\0FBS=60\0HOST=db.example.com\0"
    "PORT=1521\0DATABASE=orcl\0PROTO=TCP/IP\0OPTIONS=ora8\0READONLY=No\0UID=scott\0"
    "PWD=tiger\0NLB=No\0DLF=Yes\0ServerOptions=-q\0";
const wchar_t kWideList[] =
    L"DSN=sales\0Description=Sales figures\0SVT=Oracle 8.1.x\0FBS=60\0HOST=db.example.com\0"
    L"PORT=1521\0DATABASE=orcl\0PROTO=TCP/IP\0OPTIONS=ora8\0READONLY=No\0UID=scott\0"
    L"PWD=tiger\0NLB=No\0DLF=Yes\0ServerOptions=-q\0";

void ParseAttributes(benchmark::State &st, bool wide) {
  hvl::AttrEntry *copy = hvl::MakeWorkingCopy();
  for (auto _ : st) {
    hvl::ParseAttributes(wide ? static_cast<const void *>(kWideList) : kNarrowList, copy,
                         wide ? 2 : 0);
    benchmark::DoNotOptimize(copy);
  }
  hvl::FreeWorkingCopy(copy);
}

// One direction on the four texts: ours (and ours_portable where it differs),
// then glibc's function `glibc` measuring first, then into a buffer made
// beforehand.
void RegisterDirection(const std::string &direction, void (*ours)(benchmark::State &, int, bool),
                       const std::string &glibc, void (*twoPass)(benchmark::State &, int),
                       void (*prealloc)(benchmark::State &, int)) {
  bool twoSets = hvl::detail::TextKernelSets().size() > 1;
  for (int id = 0; id < 4; ++id) {
    std::string n = kNames[id];
    benchmark::RegisterBenchmark((direction + "/ours/" + n).c_str(), ours, id, false);
    if (twoSets)
      benchmark::RegisterBenchmark((direction + "/ours_portable/" + n).c_str(), ours, id, true);
    benchmark::RegisterBenchmark((direction + "/glibc_" + glibc + "/" + n).c_str(), twoPass, id);
    benchmark::RegisterBenchmark((direction + "/glibc_" + glibc + "_prealloc/" + n).c_str(),
                                 prealloc, id);
  }
}

} // namespace

int main(int argc, char **argv) {
  if (std::setlocale(LC_ALL, "C.UTF-8") == nullptr) {
    std::fprintf(stderr, "text_bench: no C.UTF-8 locale for the glibc comparison\n");
    return 1;
  }
  RegisterDirection("char_to_wchar", OursCharToWchar, "mbstowcs", GlibcMbstowcs,
                    GlibcMbstowcsPrealloc);
  RegisterDirection("wchar_to_char", OursWcharToChar, "wcstombs", GlibcWcstombs,
                    GlibcWcstombsPrealloc);
  benchmark::RegisterBenchmark("ParseAttributes/narrow_15", ParseAttributes, false);
  benchmark::RegisterBenchmark("ParseAttributes/wide_15", ParseAttributes, true);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
