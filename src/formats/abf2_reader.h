// Reading the header of ABF 2 files: the file information block, its section
// map and the protocol, ADC, strings, data and synch-array sections. The
// samples are read by the ABF 1 reader's LoadABFData, which ABF 2 shares.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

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
// one interleaved run; source.sweeps gets the synch array's sweep lengths (or,
// without one, the episode count and length; none for a gap-free recording),
// placed over the samples once they are read. An
// impossible start date or time is kept as unknown (-1 in Specifications).
// Returns 0, or 1 after adding the failure's message.
int LoadAbf2Header(AbfSource& source, Recording& rec);

// The zero-terminated texts after the strings section's header; a section
// without the header's signature holds its texts from its first byte.
std::vector<std::string> splitStrings(std::span<const std::uint8_t> section);

// String number k (from 1); empty for 0 or a number beyond the section.
std::string stringNumber(const std::vector<std::string>& strings, std::int32_t k);

// The file's texts are 8-bit (Latin-1): as UTF-8.
std::string latin1ToUtf8(const std::string& text);

}  // namespace vantrel
