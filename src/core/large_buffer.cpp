/*
 * Asks the kernel to back large arrays with huge pages, and builds zero-filled vectors that get
 * this advice before their first write.
 */
#include "core/large_buffer.h"

#include <sys/mman.h>

#include <cstdint>

namespace vantrel {

void adviseHugePages(void* data, std::size_t bytes) {
#ifdef MADV_HUGEPAGE
  constexpr std::uintptr_t kHuge = std::uintptr_t{2} << 20;
  if (data == nullptr || bytes < 2 * kHuge) return;
  const auto begin = reinterpret_cast<std::uintptr_t>(data);
  // Only whole 2 MiB pages inside the buffer are advised: 8 MiB starting at 3 MiB gives 4 to 10
  // MiB.
  const std::uintptr_t alignedBegin = (begin + kHuge - 1) & ~(kHuge - 1);
  const std::uintptr_t alignedEnd = (begin + bytes) & ~(kHuge - 1);
  if (alignedEnd > alignedBegin) {
    ::madvise(reinterpret_cast<void*>(alignedBegin), alignedEnd - alignedBegin, MADV_HUGEPAGE);
  }
#else
  (void)data;
  (void)bytes;
#endif
}

std::vector<double> largeZeroedVector(std::size_t size) {
  std::vector<double> y;
  allocateForFill(y, size);
  return y;
}

}  // namespace vantrel
