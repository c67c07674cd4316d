// Allocation of long sample arrays. Faulting in 4 KiB pages costs more than a
// whole pass over a long recording, so large arrays ask the kernel for huge
// pages before they are first written.
#pragma once

#include <cstddef>
#include <vector>

namespace vantrel {

void adviseHugePages(void* data, std::size_t bytes);

// Sizes a buffer that is about to be filled completely, huge pages first.
template <typename T>
void allocateForFill(std::vector<T>& buffer, std::size_t count) {
  std::vector<T>().swap(buffer);
  buffer.reserve(count);
  adviseHugePages(buffer.data(), count * sizeof(T));
  buffer.resize(count);
}

// A zero-filled vector of `size` doubles.
std::vector<double> largeZeroedVector(std::size_t size);

}  // namespace vantrel
