// Reading EDF and EDF+ continuous ("EDF+C") files into a fresh Recording:
// every ordinary signal becomes a channel (16-bit digital samples scaled by
// the signal's physical and digital range), "EDF Annotations" signals become
// the recording's annotations.
#pragma once

#include <filesystem>

#include "core/recording.h"

namespace vantrel {

// Reads the file at path. Refused with a message naming the file: a header
// that is not EDF (or a field that is not a number), EDF+D (discontinuous),
// no ordinary signal, more than 11, signals of different sampling rates (the
// rates are named), a digital range that is empty, a physical range of zero
// width, a record duration that is not positive, no whole data record in the
// file. Read with a warning: a record count of -1 (the records are counted
// from the file's length), a count larger than the file holds (the whole
// records present are read), bytes past the last record, header text outside
// printable ASCII (shown as '?'), a time-stamped annotation list that cannot
// be parsed (skipped). Nothing is allocated beyond what the file holds.
Result<Recording> readEdf(const std::filesystem::path& path);

}  // namespace vantrel
