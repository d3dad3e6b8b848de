// GCC 12 warns of its own AVX-512 intrinsics that they read an uninitialized
// value (the undefined vectors that they start from, GCC bug 105593), at the
// place where they are inlined; the warnings are off for this file, before
// the intrinsics' headers come in.
#if defined(__GNUC__) && !defined(__clang__) && __GNUC__ == 12
#pragma GCC diagnostic ignored "-Wuninitialized"
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

#include "text/hvltext.h"
#include "text/utf8.h"

#include "text/blocks.h"
#include "text/blocks_avx512.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <new>

#include "unicode/utf16.h"

namespace hvl {

namespace detail {

namespace {

// Gives the same bytes as unsigned, which the block classes and drivers take, so that a byte of
// 0x80 or above stays positive instead of sign-extending.
const unsigned char *BytesOf(const char *s) {
  return reinterpret_cast<const unsigned char *>(s);
}

// Both directions measure the text first, then make its one allocation of
// exactly that size and convert into it.
template <class Blocks> wchar_t *ToWide(const char *utf8) {
  // The text ends at its first zero byte, and this length bounds every read that the counting and
  // decoding drivers make.
  std::size_t len = std::strlen(utf8);
  std::size_t count = CountUtf8<Blocks>(BytesOf(utf8), len);
  // There are count + 1 slots: the counted characters and the terminator. Count is also passed to
  // the decode as its limit.
  auto *wide = static_cast<wchar_t *>(std::malloc((count + 1) * sizeof(wchar_t)));
  if (wide == nullptr)
    return nullptr;
  count = DecodeUtf8<Blocks>(BytesOf(utf8), len, wide, count);
  // The terminator goes after the number of characters that the decode returns, not after the
  // measured count.
  wide[count] = 0;
  return wide;
}

template <class Blocks> char *ToUtf8(const wchar_t *wide) {
  std::size_t len = std::wcslen(wide);
  // For L"aé" the size is 1 + 2 = 3 bytes, so 4 bytes are allocated, and those same 3 are the
  // encode's room.
  std::size_t bytes = Utf8Size<Blocks>(wide, len);
  auto *out = static_cast<char *>(std::malloc(bytes + 1));
  if (out == nullptr)
    return nullptr;
  bytes = EncodeUtf8<Blocks>(wide, len, reinterpret_cast<unsigned char *>(out), bytes);
  out[bytes] = 0;
  return out;
}

// These wrappers fix the SSE2-or-plain block classes, so that a TextKernels table can hold plain
// function pointers to the drivers.
std::size_t CountPortable(const char *s, std::size_t len) {
  return CountUtf8<Utf8Blocks>(BytesOf(s), len);
}
std::size_t DecodePortable(const char *s, std::size_t len, wchar_t *out, std::size_t max) {
  return DecodeUtf8<Utf8Blocks>(BytesOf(s), len, out, max);
}
std::size_t SizePortable(const wchar_t *w, std::size_t len) {
  return Utf8Size<WideBlocks>(w, len);
}
std::size_t EncodePortable(const wchar_t *w, std::size_t len, char *out, std::size_t room) {
  return EncodeUtf8<WideBlocks>(w, len, reinterpret_cast<unsigned char *>(out), room);
}
// Every processor can use this set; it is the first entry of every KernelSets.
constexpr TextKernels kPortable{"portable",     CountPortable,      DecodePortable,    SizePortable,
                                EncodePortable, ToWide<Utf8Blocks>, ToUtf8<WideBlocks>};

#if defined(HVL_TEXT_AVX512)
// The drivers are compiled again for AVX-512: flatten inlines them, and the
// block routines that they call, into these functions, which carry the target.
[[HVL_AVX512, gnu::flatten]] std::size_t CountAvx512(const char *s, std::size_t len) {
  return CountUtf8<Utf8Blocks512>(BytesOf(s), len);
}
[[HVL_AVX512, gnu::flatten]] std::size_t DecodeAvx512(const char *s, std::size_t len, wchar_t *out,
                                                      std::size_t max) {
  return DecodeUtf8<Utf8Blocks512>(BytesOf(s), len, out, max);
}
[[HVL_AVX512, gnu::flatten]] std::size_t SizeAvx512(const wchar_t *w, std::size_t len) {
  return Utf8Size<WideBlocks512>(w, len);
}
[[HVL_AVX512, gnu::flatten]] std::size_t EncodeAvx512(const wchar_t *w, std::size_t len, char *out,
                                                      std::size_t room) {
  return EncodeUtf8<WideBlocks512>(w, len, reinterpret_cast<unsigned char *>(out), room);
}
[[HVL_AVX512, gnu::flatten]] wchar_t *ToWideAvx512(const char *utf8) {
  return ToWide<Utf8Blocks512>(utf8);
}
[[HVL_AVX512, gnu::flatten]] char *ToUtf8Avx512(const wchar_t *wide) {
  return ToUtf8<WideBlocks512>(wide);
}
constexpr TextKernels kAvx512{"avx512",     CountAvx512,  DecodeAvx512, SizeAvx512,
                              EncodeAvx512, ToWideAvx512, ToUtf8Avx512};

bool HasAvx512() {
  // Initializes the feature data first, so that the checks hold even when the first use comes
  // during another object's static initialization.
  __builtin_cpu_init();
  // All eight features of HVL_AVX512_TARGET are required, because any function compiled with that
  // target may use any of them.
  return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
         __builtin_cpu_supports("avx512vl") && __builtin_cpu_supports("avx512cd") &&
         __builtin_cpu_supports("avx512vbmi2") && __builtin_cpu_supports("bmi") &&
         __builtin_cpu_supports("bmi2") && __builtin_cpu_supports("popcnt");
}
#endif

struct KernelSets {
  // The portable set is always first, and the AVX-512 set is appended only when it is present, so
  // the last entry is the most specialized set found.
  const TextKernels *sets[2] = {&kPortable, nullptr};
  std::size_t count = 1;
  KernelSets() {
#if defined(HVL_TEXT_AVX512)
    if (HasAvx512())
      sets[count++] = &kAvx512;
#endif
  }
};

// Chosen once, on first use, by what the processor has.
const KernelSets &AvailableSets() {
  // This is a function-local static: it is built once, thread-safely under C++11 rules, on the
  // first call from any entry point.
  static const KernelSets sets;
  return sets;
}

const TextKernels &Active() {
  const KernelSets &k = AvailableSets();
  // Takes the last set: AVX-512 when the processor has it, and the portable set otherwise.
  return *k.sets[k.count - 1];
}

} // namespace

std::span<const TextKernels *const> TextKernelSets() {
  // Lists every usable set, portable first, so that the same text can be run through each set and
  // the results compared.
  const KernelSets &k = AvailableSets();
  return {k.sets, k.count};
}

std::size_t Utf8Count(const char *s, std::size_t len) {
  return Active().count(s, len);
}

std::size_t Utf8Decode(const char *s, std::size_t len, wchar_t *out, std::size_t max) {
  return Active().decode(s, len, out, max);
}

wchar_t *convert_char_to_wchar(const char *utf8, const TextKernels &k) {
  // The set is passed in, so a chosen set can be run. A null input and a failed allocation both
  // give null.
  return utf8 != nullptr ? k.toWide(utf8) : nullptr;
}

char *convert_wchar_to_char(const wchar_t *wide, const TextKernels &k) {
  return wide != nullptr ? k.toUtf8(wide) : nullptr;
}

} // namespace detail

wchar_t *convert_char_to_wchar(const char *utf8) {
  return detail::convert_char_to_wchar(utf8, detail::Active());
}

char *convert_wchar_to_char(const wchar_t *wide) {
  return detail::convert_wchar_to_char(wide, detail::Active());
}

wchar_t *convert_CFString_to_wchar(const PlatformString *s, std::size_t *loneSurrogate) {
  // npos means there is no lone surrogate. It stays npos on success, on null input and on a failed
  // allocation.
  if (loneSurrogate != nullptr)
    *loneSurrogate = PlatformString::npos;
  if (s == nullptr)
    return nullptr;
  // Counted first, so that the text is allocated once at its size; a lone
  // surrogate ends the count and the conversion.
  std::size_t count = 0;
  for (std::size_t i = 0; i < s->size(); ++count) {
    char32_t c;
    std::size_t n = unicode::DecodeUtf16(*s, i, &c);
    // A result of 0 marks an unpaired surrogate at unit i; any other result is the one or two
    // units of a single character.
    if (n == 0) {
      if (loneSurrogate != nullptr)
        *loneSurrogate = i;
      return nullptr;
    }
    i += n;
  }
  // For u"a" followed by a surrogate pair, the count is 2, so three wchar_t are allocated.
  auto *wide = static_cast<wchar_t *>(std::malloc((count + 1) * sizeof(wchar_t)));
  if (wide == nullptr)
    return nullptr;
  std::size_t k = 0;
  for (std::size_t i = 0; i < s->size(); ++k) {
    char32_t c = 0;
    // The first pass showed that every unit decodes, so the result is not checked here.
    i += unicode::DecodeUtf16(*s, i, &c);
    wide[k] = static_cast<wchar_t>(c);
  }
  wide[k] = 0;
  return wide;
}

std::optional<PlatformString> convert_wchar_to_CFString(const wchar_t *wide) {
  if (wide == nullptr)
    return std::nullopt;
  try {
    PlatformString s;
    std::size_t units = 0;
    for (const wchar_t *p = wide; *p != 0; ++p)
      units += *p > 0xFFFF && unicode::IsScalarValue(static_cast<char32_t>(*p)) ? 2 : 1;
    // With the exact count reserved, the appends below need not grow the string again.
    s.reserve(units);
    for (const wchar_t *p = wide; *p != 0; ++p) {
      auto c = static_cast<char32_t>(*p);
      unicode::EncodeUtf16(unicode::IsScalarValue(c) ? c : char32_t{0xFFFD}, &s);
    }
    return s;
  } catch (const std::bad_alloc &) {
    return std::nullopt;
  }
}

} // namespace hvl
