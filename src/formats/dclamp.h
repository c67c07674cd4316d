// Dynamic-clamp and phase-response recordings of the Tavik program: their
// readers, and the clamp parameter file (".prm") written beside a
// dynamic-clamp recording.
#pragma once

#include <filesystem>
#include <string>

#include "core/recording.h"
#include "formats/tvk_reader.h"

namespace vantrel {

// Program code 1. The last M channels (M from the two digits of the
// dynamic-clamp block, 0 without it) are computed by the clamp: 16-bit counts
// without gain and without names in the file; the others are
// ConversionFactor * raw / gain.
Result<Recording> Open_DynamicClamp(tvk::HeaderImage& image);

// Program code 2. The last channel is the computed 16-bit one; the others are
// ConversionFactor * raw, whatever their gains.
Result<Recording> Open_PhaseResponse(tvk::HeaderImage& image);

// What the parameter command shows: a title and a one-line text; an empty
// text means nothing is shown.
struct ParamFileMessage {
  std::string title;
  std::string text;
};

// The parameter file of a recording: its path without the last four
// characters, plus ".prm".
std::filesystem::path parameterFilePath(const std::filesystem::path& Filename);

// Writes the clamp parameter text of the open dynamic-clamp recording (the
// dynamic-clamp block up to, not including, its first ';') to its parameter
// file (parameterFilePath(Filename) unless `out` is given), replacing it
// only when complete.
ParamFileMessage SaveDClampParams(const Recording& rec, const std::filesystem::path& Filename,
                                  const std::filesystem::path& out = {});

}  // namespace vantrel
