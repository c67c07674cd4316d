// Reading the header of ABF 2 files: the file information block, its section
// map and the protocol, ADC, strings, data and synch-array sections. The
// samples are read by the ABF 1 reader's LoadABFData, which ABF 2 shares.
#pragma once

#include "core/recording.h"
#include "formats/abf_reader.h"

namespace vantrel {

// The date or time field of a recording whose file gives an impossible one.
inline constexpr const char* kUnknownDateText = "unknown";

// Reads and checks the header of the ABF 2 file into rec, filling what
// LoadHeader fills for ABF 1: NumChannels, Dt (the sequence interval is per
// channel), Voltsperbit, FormatIsFloat, Specifications 3, 5 and 8 to 13, the
// panel texts, and per channel (ADC entry i is recording channel i) the name
// and unit from the strings section, Scale_factor and AdcOffset. Sweeps lie
// end to end in file order, so the recording is the data section read as
// one interleaved run; the synch array's sweep lengths must add up to it. An
// impossible start date or time is kept as unknown (-1 in Specifications).
// Returns 0, or 1 after adding the failure's message.
int LoadAbf2Header(AbfSource& source, Recording& rec);

}  // namespace vantrel
