// Bytes that end where a page that may not be read begins: a read past them
// faults at once, in any build, as a sanitizer would report it.
#ifndef HVL_TESTS_SUPPORT_GUARD_PAGE_H
#define HVL_TESTS_SUPPORT_GUARD_PAGE_H

#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstring>
#include <stdexcept>

namespace hvl::test {

class GuardedBytes {
public:
  // A copy of the `size` bytes at `data`, writable, followed by the guard.
  GuardedBytes(const void *data, std::size_t size) : size_(size) {
    page_ = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    pages_ = (size + page_ - 1) / page_ + 1;
    void *mem =
        mmap(nullptr, pages_ * page_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mem == MAP_FAILED)
      throw std::runtime_error("mmap failed");
    base_ = static_cast<char *>(mem);
    char *guard = base_ + (pages_ - 1) * page_;
    if (mprotect(guard, page_, PROT_NONE) != 0)
      throw std::runtime_error("mprotect failed");
    data_ = guard - size;
    std::memcpy(data_, data, size);
  }
  ~GuardedBytes() { munmap(base_, pages_ * page_); }
  GuardedBytes(const GuardedBytes &) = delete;
  GuardedBytes &operator=(const GuardedBytes &) = delete;

  char *Data() { return data_; }
  std::size_t Size() const { return size_; }

private:
  std::size_t size_, page_ = 0, pages_ = 0;
  char *base_ = nullptr;
  char *data_ = nullptr;
};

} // namespace hvl::test

#endif
