// Allocation of long sample arrays: one zero-filled vector per result, with
// huge pages asked for before the first write.
#pragma once

#include <cstddef>
#include <vector>

namespace vantrel {

// A zero-filled vector of `size` doubles. Faulting in 4 KiB pages costs more
// than a whole filter pass over a long recording, so large arrays ask the
// kernel for huge pages before they are first written.
std::vector<double> largeZeroedVector(std::size_t size);

}  // namespace vantrel
