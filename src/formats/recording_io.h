// Reading a recording file into a fresh Recording, chosen by extension.
// The caller replaces its open recording only when the result is ok().
#pragma once

#include <filesystem>
#include <string>

#include "core/recording.h"

namespace vantrel {

// Dispatches on the last three characters of the path, case-sensitively:
// "tvk", "dat", "abf", "atf" and "edf". Any other extension is an error.
Result<Recording> readRecording(const std::filesystem::path& path);

// True for the extensions readRecording reads.
bool isRecordingExtension(const std::string& extension);

// The message for an extension no reader takes, e.g. File extension ".txt" unknown.
std::string unknownExtensionMessage(const std::string& extension);

}  // namespace vantrel
