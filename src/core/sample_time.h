// The program's one rule from a time or duration in ms to whole samples,
// shared by every command that reads a range or an event time.
#pragma once

#include <cstdint>

namespace vantrel {

// A duration typed in ms as whole samples: ms * (1 / dtMs), truncated toward
// zero. A duration that is a whole number of samples up to the rounding of
// 1 / dtMs (2 ms at 3 kHz) gives that number, not one less. Negative
// durations give negative counts; non-finite ones give 0.
std::int64_t msToSamples(double ms, double dtMs);

// The sample of an event time in ms: t / dtMs truncated toward zero, with the
// same allowance for rounding, so that a spike time i * dtMs maps back to i.
std::int64_t sampleOfTime(double tMs, double dtMs);

}  // namespace vantrel
