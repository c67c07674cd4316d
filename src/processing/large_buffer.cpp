/*
 * Reserves the storage, advises the kernel on it and only then writes the zeros, because the
 * advice must precede the first page faults.
 */
#include "processing/large_buffer.h"

#include <sys/mman.h>

#include <cstdint>

namespace vantrel {

std::vector<double> largeZeroedVector(std::size_t size) {
  std::vector<double> y;
  y.reserve(size);
  constexpr std::uintptr_t kHuge = std::uintptr_t{1} << 21;
  const std::size_t bytes = size * sizeof(double);
  if (bytes >= 4 * kHuge) {
    const auto begin = reinterpret_cast<std::uintptr_t>(y.data());
    // Rounds the start up and the end down to 2 MiB, so the advice stays inside the vector's own
    // memory.
    const std::uintptr_t first = (begin + kHuge - 1) & ~(kHuge - 1);
    const std::uintptr_t last = (begin + bytes) & ~(kHuge - 1);
    if (last > first) madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
  }
  y.resize(size, 0.0);
  return y;
}

}  // namespace vantrel
