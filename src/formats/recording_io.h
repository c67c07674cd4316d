// Reading a recording file into a fresh Recording, chosen by extension.
// The caller replaces its open recording only when the result is ok().
#pragma once

#include <filesystem>

#include "core/recording.h"

namespace vantrel {

// Dispatches on the last three characters of the path, case-sensitively:
// "tvk", "dat" and "abf". Any other extension is an error.
Result<Recording> readRecording(const std::filesystem::path& path);

}  // namespace vantrel
