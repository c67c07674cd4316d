// Reading ABF 1.x files into a fresh Recording: the header fields, the
// sampling-sequence indirection for names, units and scaling, 16-bit and
// float samples, and the messages the reading shows.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "core/recording.h"
#include "formats/abf_sweeps.h"
#include "formats/binary_file.h"

namespace vantrel {

// A message box: its title and its one-line text.
struct UserMessage {
  std::string title;
  std::string text;
  bool operator==(const UserMessage&) const = default;
};

// The reader's own texts, each with the title it is shown under.
inline constexpr const char* kAbfNotFound = "File not found.";                           // "Error!!!"
inline constexpr const char* kAbfHeaderProblem = "Problem opening header of the file.";  // "Error!!!"
inline constexpr const char* kAbfNotAbf = "This is not a ABF file.";                     // "Error"
inline constexpr const char* kAbfOldVersion = "Version of file is less than 1.5.";       // "Warning"
inline constexpr const char* kAbfHeaderSizeError = "file read error - fileHeader size";  // "Error"
inline constexpr const char* kAbfHeaderMallocError = "malloc error - fileHeader";        // "Error"
inline constexpr const char* kAbfHeaderReadError = "file read error - fileHeader";       // "Error"
inline constexpr const char* kAbfTooManyChannels =
    "Channels more than 11 are not supported by vantrel. Contact Programmer!!";     // "Error!!!"
inline constexpr const char* kAbfDataReadError = "File read error - data section";  // "Error"

// The file being read: LoadHeader finds where the samples start, and both
// steps add the messages they show, in order.
struct AbfSource {
  std::filesystem::path path;
  InputFile file;
  std::int64_t dataStart = 0;  // byte position of the first sample
  DeclaredSweeps sweeps;       // what the header declares; placed once the samples are read
  std::vector<UserMessage> messages;
};

// The calibration fields of one ADC entry as ABF 1 and ABF 2 headers hold
// them. A gain field of 0 means 1 (writers that do not use it leave it 0).
struct AdcCalibration {
  double instrumentScale = 1.0;
  double signalGain = 1.0;
  double programmableGain = 1.0;
  bool telegraphed = false;  // telegraph enabled, in a file whose version has it
  double telegraphGain = 1.0;
  double instrumentOffset = 0.0;
  double signalOffset = 0.0;
};

// Scale_factor and AdcOffset of recording channel i (named in the failure)
// from its ADC entry: the product of the instrument scale factor, the signal
// and programmable gains and, when telegraphed, the telegraphed gain; the
// instrument offset minus the signal offset (0 for float samples).
Status channelScaling(const AdcCalibration& cal, int i, bool floatSamples, double& scale, double& offset);

// Adds a failure of our own to the source's messages, titled "Error", naming
// the file: "<file>: <what>.". Returns 1.
int abfProblem(AbfSource& source, const std::string& what);

// Reads and checks the header into rec: NumChannels, Dt, Voltsperbit,
// FormatIsFloat, Specifications 3, 5 and 8 to 13, the panel texts, and per
// channel i (through ADC entry p = sampling-sequence entry i) the name, the
// unit, Scale_factor and AdcOffset. Scale_factor is the product of the
// instrument scale factor, the signal gain, the programmable gain and, in
// files of version 1.6 and later whose telegraph is enabled, the telegraphed
// gain (each 0 taken as 1); AdcOffset is the instrument offset minus the
// signal offset (0 for float samples, which the format stores in the
// channel's unit). Also the sweeps declared (source.sweeps): none for a
// gap-free recording; else the synch array's lengths, or without a synch
// array the header's episode count and samples per episode. A synch array
// that cannot be used (outside the file, an impossible length) is named in a
// warning and the header's episodes are taken instead. Returns 0, or 1
// after adding the failure's message.
int LoadHeader(AbfSource& source, Recording& rec);

// Reads channels * perChannel samples from source.dataStart into rec and
// sets Ch_size, Max_t_in_data and Specifications[5]; a file that ends first
// gives its whole frames and a warning in rec.readWarnings. 16-bit samples: Data
// holds them as read, value = raw * Voltsperbit / Scale_factor + AdcOffset.
// Float samples (format 1): value = sample. Their Data is built on a scale
// chosen per channel to span the channel's largest magnitude (see
// floatCountStep): Scale_factor becomes Voltsperbit / step and Data = value /
// step rounded, so that a save writes every value to within one count.
// Returns 0, or 1 after adding the failure's message.
int LoadABFData(std::int32_t format, int channels, std::int32_t perChannel, AbfSource& source,
                Recording& rec);

// The value of one count of Data for a float channel whose largest finite
// magnitude is maxAbs: the smallest step that keeps every value within 16
// bits, widened so that the units block of a Tavik file stores it exactly
// (its scale number 409.6 * 10000 * 0.00244141 / step is a whole number).
double floatCountStep(double maxAbs);

struct AbfOpenResult {
  int status = 1;  // 0 when the recording was read, 1 on failure
  Recording rec;   // the recording read; meaningful only when status is 0
  std::vector<UserMessage>
      messages;  // to show in this order, also the version warning of a read that succeeded
};

// Opens and reads the ABF file at path: "File not found." when it cannot be
// opened; by the signature, LoadHeader ("ABF ", and any other) or
// LoadAbf2Header ("ABF2"), a failure followed by "Problem opening header of
// the file."; then LoadABFData; then the declared sweeps are placed over the
// samples read (placeSweeps).
AbfOpenResult OpenAbfFile(const std::filesystem::path& path);

// OpenAbfFile for callers that show one error: the recording, or the failure
// messages joined by spaces. Warnings of a successful read are dropped.
Result<Recording> readAbf(const std::filesystem::path& path);

}  // namespace vantrel
