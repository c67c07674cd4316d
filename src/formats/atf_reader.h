// Reading ATF 1.0 (Axon text format) files: the two counting lines, quoted
// "key=value" header records, the column titles "Name (unit)" and one row of
// numbers per sample. The first column is time; every other column is a
// channel, or, when a "Signals=" record names a signal per column and a
// signal has several columns, one sweep of that signal's channel.
#pragma once

#include <filesystem>
#include <string_view>

#include "core/recording.h"

namespace vantrel {

// Reads the file at path. Accepts tab or comma separators (the title line
// decides), quoted or bare titles, CR LF or LF line ends, more or fewer
// header records than line 2 declares, and a separator after the last
// column. The time unit comes from the time column's title ("s" when it has
// none; "ms", "us" and "µs" too); the sampling interval from the times,
// which must be evenly spaced. Refused with a message naming the file and the
// line: no "ATF" signature, no time column, a row with a missing or
// non-numeric field, more than 11 channels, signals with different numbers of
// sweeps, fewer than two rows.
Result<Recording> readAtf(const std::filesystem::path& path);

// The same from bytes already in memory; `name` stands for the file in messages.
Result<Recording> parseAtf(std::string_view text, const std::string& name);

}  // namespace vantrel
