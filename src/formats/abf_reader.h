// Reading ABF 1.x files into a fresh Recording: the header fields, the
// sampling-sequence indirection for names, units and scaling, 16-bit and
// float samples, and the messages the reading shows.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "core/recording.h"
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
  std::vector<UserMessage> messages;
};

// Reads and checks the header into rec: NumChannels, Dt, Voltsperbit,
// FormatIsFloat, Specifications 3, 5 and 8 to 13, the panel texts, and per
// channel i (through ADC entry p = sampling-sequence entry i) the name, the
// unit, Scale_factor and AdcOffset. Scale_factor is the product of the
// instrument scale factor, the signal gain, the programmable gain and, in
// files of version 1.6 and later whose telegraph is enabled, the telegraphed
// gain (each 0 taken as 1); AdcOffset is the instrument offset minus the
// signal offset (0 for float samples, which the format stores in the
// channel's unit). Returns 0, or 1 after adding the failure's message.
int LoadHeader(AbfSource& source, Recording& rec);

// Reads channels * perChannel samples from source.dataStart into rec and
// sets Ch_size, Max_t_in_data and Specifications[5]; a file that ends first
// gives its whole frames and a warning in rec.readWarnings. 16-bit samples: Data
// holds them as read, value = raw * Voltsperbit / Scale_factor + AdcOffset.
// Float samples (format 1): value = sample; Data = value * Scale_factor /
// Voltsperbit truncated toward zero and held within 16 bits. Returns 0, or 1
// after adding the failure's message.
int LoadABFData(std::int32_t format, int channels, std::int32_t perChannel, AbfSource& source,
                Recording& rec);

struct AbfOpenResult {
  int status = 1;  // 0 when the recording was read, 1 on failure
  Recording rec;   // the recording read; meaningful only when status is 0
  std::vector<UserMessage>
      messages;  // to show in this order, also the version warning of a read that succeeded
};

// Opens and reads the ABF file at path: "File not found." when it cannot be
// opened, LoadHeader (its failure followed by "Problem opening header of the
// file."), then LoadABFData.
AbfOpenResult OpenAbfFile(const std::filesystem::path& path);

// OpenAbfFile for callers that show one error: the recording, or the failure
// messages joined by spaces. Warnings of a successful read are dropped.
Result<Recording> readAbf(const std::filesystem::path& path);

}  // namespace vantrel
