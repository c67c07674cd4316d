// The recording model: one recording held wholly in memory (or mapped), with the
// calibration, the mirror of its file header and the texts its reader found
// (comment, channel names, date, time). Readers build a fresh Recording and
// the caller swaps it in only when the read succeeded.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "core/channel_values.h"
#include "core/raw_samples.h"
#include "core/value_buffer.h"

namespace vantrel {

inline constexpr int kMaxTavikChannels = 8;    // a Tavik header names at most 8 channels
inline constexpr int kHeaderMirrorWords = 32;  // header words mirrored in Specifications
inline constexpr int kBlockSlots = 15;         // Flags and Header_len entries

// Volts per count of the 12-bit converters of ordinary Tavik and legacy files.
inline constexpr double kTwelveBitVoltsPerCount = 0.00244141;
// Volts per count of 16-bit dynamic-clamp and phase-response recordings.
inline constexpr double kSixteenBitVoltsPerCount = 0.000152587890625;

// What a reader found besides the samples: the texts the main panel shows.
struct PanelTexts {
  std::string comment;
  PerChannel<std::string> names;  // channel names, one per channel box
  std::string filename;           // the file-name field (for .dat files: the name read from the file)
  std::string date;
  std::string time;
  double samplingRateKHz = 0.0;  // shown on the main panel in kilohertz
  int activeChannel = 0;
};

// One sweep of an episodic recording: where it starts in the joined
// channels and how long it is, both in samples of one channel.
struct Sweep {
  std::int64_t start = 0;
  std::int64_t length = 0;
  std::int64_t end() const { return start + length; }
  bool operator==(const Sweep&) const = default;
};

// A time-stamped note on a recording, e.g. a detected spike or an annotation
// read from a file: onset from the first sample, ms; duration 0 for an instant.
struct Annotation {
  double onsetMs = 0.0;
  double durationMs = 0.0;
  std::string text;  // UTF-8
  bool operator==(const Annotation&) const = default;
};

struct Recording {
  // Size and timing.
  std::int16_t NumChannels = 0;
  std::int32_t Ch_size = 0;    // samples per channel
  double Dt = 0.0;             // sampling interval of one channel, ms
  double Max_t_in_data = 0.0;  // Ch_size * Dt, ms

  // Samples: converted values per channel (a channel still converting in the
  // background is waited for on access), and the raw interleaved counts
  // (entry j * NumChannels + i is sample j of channel i), often a private
  // mapping of the file itself.
  ChannelValues Ch_in_mV;
  RawSamples Data;

  // Per-channel calibration.
  PerChannel<std::int32_t> GainList{};
  PerChannel<double> Scale_factor{};
  PerChannel<std::string> Units;  // at most 2 characters
  // The whole unit text (UTF-8) where the file's is longer than Units holds
  // or not plain ASCII (ABF 2: "deg C", a micro sign); empty otherwise. Shown in
  // place of Units; the writers store Units.
  PerChannel<std::string> unitLabel;

  // Conversion constants.
  double ConversionFactor = kTwelveBitVoltsPerCount;
  double Voltsperbit = 0.0;        // ABF: ADC range / ADC resolution
  std::int32_t FormatIsFloat = 0;  // ABF: 0 = 16-bit integers, 1 = 32-bit floats
  // ABF: the file's converter (Voltsperbit = AdcRange / AdcResolution; both 0
  // for other recordings) and each channel's offset, added after scaling
  // (value = raw * Voltsperbit / Scale_factor + AdcOffset). An ABF export
  // writes them back so that the values read back unchanged.
  double AdcRange = 0.0;
  std::int32_t AdcResolution = 0;
  PerChannel<double> AdcOffset{};

  // Mirror of the header.
  std::array<std::int32_t, kHeaderMirrorWords> Specifications{};
  std::int32_t Version = 0;
  // Set by the Tavik readers: the header mirror, gains and blocks describe a
  // Tavik file. Version alone cannot say so, as a clamp file's version word
  // may be 0 like that of a recording from another format.
  bool fromTavikFile = false;
  // Samples a save writes were changed (a filter or normalising with
  // Replace) since the recording was read or last saved whole.
  bool samplesChanged = false;
  std::array<std::int32_t, kBlockSlots> Flags{};
  std::array<std::int32_t, kBlockSlots> Header_len{};  // 1-based byte positions of the blocks
  PerChannel<std::int32_t> Type{}, FreqLP{}, FreqHP{}, Window_type{}, Window_size{};
  // Optional blocks of the Tavik file as read, which a save carries over: the
  // units block's 8 scale numbers unchanged, the extra block and the
  // dynamic-clamp block byte for byte (empty when absent).
  std::array<std::int32_t, 8> unitScaleNumbers{};
  std::vector<std::uint8_t> extraBlock;
  std::vector<std::uint8_t> dynamicClampBlock;

  // Legacy .dat bookkeeping.
  std::int32_t Numst = 0;
  std::int32_t Ch_length = 0;
  std::int32_t Ch_short_size = 0;
  std::int32_t Textlines = 0;

  PanelTexts texts;

  // The sweeps of an episodic recording, in order, as its reader found them;
  // empty for a recording that is not episodic. The channels hold the sweeps
  // joined end to end; use sweeps() to read the table.
  std::vector<Sweep> sweepTable;

  // Annotations the file carried (EDF+ annotation lists), in file order; the
  // display marks them and the EDF writer writes them back.
  std::vector<Annotation> annotations;

  // What the reader skipped or found short while still reading the file
  // (a data region shorter than its header says, a recorded filter that
  // cannot be designed ...), one sentence each. The GUI shows them in a
  // "Warning" box after the open; vantrel-cli prints "warning: <message>".
  std::vector<std::string> readWarnings;

  Recording();
  // The state of the calibration and bookkeeping before every read.
  void clearParameters();
  // The unit text to show for channel c: unitLabel when set, else Units.
  const std::string& shownUnit(int c) const;
  // The sweeps of the recording: those of sweepTable that lie within the
  // Ch_size samples held, or one sweep of every sample when there are none.
  std::vector<Sweep> sweeps() const;
  // Channel c's samples (at most Ch_size of them) as a view that converts
  // counts on demand, never the channel whole; empty for a channel out of
  // range. The accessor of kernels that stream (see ChannelSamples).
  ChannelSamples samples(int c) const;
  // Before counts are written into Data: a view of more than spillBytes of
  // counts (a mapped file) becomes a copy of its own in a file-backed
  // mapping, and channels still counts read them there. Written in place, a
  // private mapping turns each page written into anonymous memory: every
  // page of the file for one channel. The file's mapping is kept while the
  // copy lives. Smaller views, counts of their own and a copy that finds no
  // room on disk are written in place.
  void ownCountsForWriting(std::size_t spillBytes = kSpillBytes);
  // Values of the channels at or above NumChannels are released.
  void releaseUnusedChannels();
  // Channels 0 .. NumChannels-1 of Ch_in_mV follow from Data, frame by frame,
  // through `conversions`; they are filled in the background once started
  // (Ch_in_mV.startConversion()) or when first asked for.
  void convertInBackground(const PerChannel<CountConversion>& conversions);
};

// A value or an error message for the user.
template <typename T>
struct Result {
  T value{};
  std::string error;  // empty on success
  bool ok() const { return error.empty(); }
  static Result failure(std::string message) {
    Result r;
    r.error = std::move(message);
    return r;
  }
};

// Success or an error message for the user, for operations without a value.
struct Status {
  std::string error;  // empty on success
  bool ok() const { return error.empty(); }
  static Status success() { return {}; }
  static Status failure(std::string message) { return Status{std::move(message)}; }
};

}  // namespace vantrel
