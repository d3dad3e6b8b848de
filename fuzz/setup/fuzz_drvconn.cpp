// The connection prompt without a dialog (no window), on any narrow or wide
// attribute list and any buffer length. The caller's buffer is an allocation
// of exactly the larger of the list and the length, so that ASan catches a
// read or write past it; a successful result is terminated within the length
// (when it is not 0), and a failure (a login needed without a window, or a
// narrow list that is not UTF-8) leaves the buffer as it was.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <vector>

#include "entry/drvconn.h"
#include "support/fake_inst.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  if (size < 3)
    return 0;
  bool wide = (data[0] & 1) != 0;
  unsigned completion = (data[0] >> 1) & 1;
  UWORD mode = static_cast<UWORD>((data[0] >> 2) % 3);
  // Lengths up to 8191 units: around and beyond the 4096 of the string.
  std::uint32_t length = static_cast<std::uint32_t>((data[1] | data[2] << 8) & 0x1FFF);
  data += 3;
  size -= 3;

  fake_inst::Reset();
  // Something stored, so that reads succeed as well as fail.
  fake_inst::gValues[L"default"] = {{L"Host", L"h;o}st"}, {L"UserName", L"u"}};
  std::int32_t state = -7;
  if (!wide) {
    std::size_t units = std::max<std::size_t>(size + 2, length);
    auto *buffer = static_cast<char *>(std::malloc(units));
    std::memset(buffer, '#', units);
    std::memcpy(buffer, data, size);
    buffer[size] = 0;
    buffer[size + 1] = 0;
    std::vector<char> before(buffer, buffer + units);
    RETCODE rc = hvl::_pelmardm_drvconn_dialbox_Internal(nullptr, buffer, length, &state,
                                                         completion, &mode, 0);
    if (rc == SQL_SUCCESS || rc == SQL_SUCCESS_WITH_INFO) {
      if (length > 0 && std::memchr(buffer, 0, length) == nullptr)
        std::abort();
      std::size_t from = std::min<std::size_t>(length, units);
      if (std::memcmp(buffer + from, before.data() + from, units - from) != 0)
        std::abort(); // written past the length
    } else if (rc == SQL_ERROR) {
      // No window for a missing login, or a list that is not UTF-8.
      if ((state != hvl::kDrvConnNoWindow && state != hvl::kDrvConnInvalidText) ||
          std::memcmp(buffer, before.data(), units) != 0)
        std::abort();
    } else {
      std::abort(); // no dialog, so never SQL_NO_DATA
    }
    std::free(buffer);
  } else {
    std::size_t n = size / sizeof(wchar_t);
    std::size_t units = std::max<std::size_t>(n + 2, length);
    auto *buffer = static_cast<wchar_t *>(std::malloc(units * sizeof(wchar_t)));
    std::wmemset(buffer, L'#', units);
    std::memcpy(buffer, data, n * sizeof(wchar_t));
    buffer[n] = 0;
    buffer[n + 1] = 0;
    std::vector<wchar_t> before(buffer, buffer + units);
    RETCODE rc = hvl::_pelmardm_drvconn_dialbox_Internal(nullptr, buffer, length, &state,
                                                         completion, &mode, 2);
    if (rc == SQL_SUCCESS || rc == SQL_SUCCESS_WITH_INFO) {
      if (length > 0 && std::wmemchr(buffer, 0, length) == nullptr)
        std::abort();
      std::size_t from = std::min<std::size_t>(length, units);
      if (std::wmemcmp(buffer + from, before.data() + from, units - from) != 0)
        std::abort();
    } else if (rc == SQL_ERROR) {
      if (state != hvl::kDrvConnNoWindow || std::wmemcmp(buffer, before.data(), units) != 0)
        std::abort();
    } else {
      std::abort();
    }
    std::free(buffer);
  }
  return 0;
}
