/*
 * Hands out one function-local mutex, constructed thread-safely on first use.
 */
#include "dsp/fftw_support.h"

namespace vantrel {

std::mutex& fftwPlannerMutex() {
  static std::mutex m;
  return m;
}

}  // namespace vantrel
