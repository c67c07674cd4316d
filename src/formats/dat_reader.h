// Reader of the legacy ".dat" recordings: a 12-number 16-bit header, texts
// ended by backquotes, then stretches of P samples per channel, channel after
// channel within each stretch.
#pragma once

#include <filesystem>

#include "core/recording.h"

namespace vantrel {

namespace dat {
inline constexpr int kHeaderNumbers = 12;
inline constexpr int kNumberVersion = 0;
inline constexpr int kNumberSaveStatus = 1;
inline constexpr int kNumberChannels = 2;
inline constexpr int kNumberRateHz = 3;
inline constexpr int kNumberMsPerStretch = 4;
inline constexpr int kNumberStretches = 5;
inline constexpr int kNumberTextLines = 6;
inline constexpr char kTextEnd = '`';
inline constexpr int kMaxTextLength = 599;
inline constexpr int kMinTextLines = 3;
}  // namespace dat

// Reads a legacy recording into a fresh Recording. Numst counts the stretches
// whose every channel block is in the file, at most the announced stretch
// count + 1. Data is built from the raw counts (interleaved by sample) so the
// recording can be saved like any other, and the start date and time of the
// header mirror come from the recording name's yymmddhhmm timestamp.
Result<Recording> Open_dat(const std::filesystem::path& path);

}  // namespace vantrel
