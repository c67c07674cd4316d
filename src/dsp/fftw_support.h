// What every FFTW user of the kernels shares: the planner's lock.
#pragma once

#include <mutex>

namespace vantrel {

// FFTW's planner is not thread-safe; executing a plan is. Every plan is
// made and destroyed under this lock.
std::mutex& fftwPlannerMutex();

}  // namespace vantrel
