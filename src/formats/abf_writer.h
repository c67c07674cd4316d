// Writing a recording as an ABF 1.x file: a 2048-byte header describing
// 16-bit samples, then the raw samples of Data, channels interleaved. The
// file is written beside the target under a temporary name and renamed over
// it only when complete.
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <vector>

#include "core/recording.h"
#include "formats/tvk_writer.h"

namespace vantrel {

// The save dialog of the ABF export.
inline constexpr const char* kAbfSaveTitle = "Select abf filename";
inline constexpr const char* kAbfSavePattern = "*.abf";
inline constexpr const char* kAbfSaveTypes = "*.*";

// Converter written for recordings that did not come from an ABF file: the
// 12-bit, 10 V converter of Tavik recordings.
inline constexpr float kTavikAdcRange = 10.0f;
inline constexpr std::int32_t kTavikAdcResolution = 4096;
// Converter written when every channel came from the 16-bit clamp converter
// (5 / 32768 volts per count).
inline constexpr float kClampAdcRange = 5.0f;
inline constexpr std::int32_t kClampAdcResolution = 32768;

// Writes the 16 channel-name entries (offset 442) of a header: the name box
// of each written channel cut to 10 characters and zero-filled, 10 spaces for
// an empty name, zero bytes for the unused entries.
void set_channel_name(std::span<std::uint8_t> header, const PanelTexts& texts, std::span<const int> channels);

// The 2048-byte header for `frames` samples of each of `channels` (channel
// numbers of the recording, in order). Recordings from ABF files keep their
// ADC range, resolution and offsets; clamp recordings whose every written
// channel is 16-bit get 5 V and 32768 steps; others 10 V and 4096 steps. The
// instrument scale factor of each channel is the divisor its reader used
// (Scale_factor * GainList for ordinary Tavik recordings, the gain or 1 for
// clamp channels, 16 times that for 16-bit channels in a 12-bit file), so
// that the reader's value raw * range / resolution / factor + offset is the
// value the recording shows.
Result<std::vector<std::uint8_t>> abfHeader(const Recording& rec, const PanelTexts& texts,
                                            std::span<const int> channels, std::int64_t frames);

// Writes `channels` over the sample range (clamped to the samples Data
// holds) as an ABF file at path.
Status writeAbfFile(const Recording& rec, const PanelTexts& texts, const std::filesystem::path& path,
                    std::span<const int> channels, SampleRange range);

// Every channel, every sample.
Status save_abf_all(const Recording& rec, const PanelTexts& texts, const std::filesystem::path& path);

}  // namespace vantrel
