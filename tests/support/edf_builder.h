// Byte images of EDF and EDF+ files built straight from the standard's
// layout, independently of the program's writer: every header field is a
// text the test can set (so broken files are one assignment away), and the
// data records are built from each signal's 16-bit samples or, for an
// annotation signal, its TAL bytes.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace vantrel::test {

struct EdfSignal {
  std::string label = "Fp1";
  std::string dimension = "uV";
  std::string physicalMin = "-3276.8", physicalMax = "3276.7";
  std::string digitalMin = "-32768", digitalMax = "32767";
  int samplesPerRecord = 4;
  std::optional<std::string> samplesField;  // replaces the count in the header when set
  // Per record: the samples (ordinary signal) or the TAL bytes, zero-padded
  // to 2 * samplesPerRecord (annotation signal).
  std::vector<std::vector<std::int16_t>> samples;
  std::vector<std::string> tals;
};

struct EdfImage {
  std::string version = "0";
  std::string patient = "X X X X";
  std::string recording = "Startdate 02-MAR-2002 X X X";
  std::string startDate = "02.03.02", startTime = "13.14.15";
  std::optional<std::string> headerBytesField;  // 256 * (signals + 1) when unset
  std::string reserved = "EDF+C";
  std::optional<std::string> recordsField;  // the records built when unset
  std::string recordDuration = "1";
  std::optional<std::string> signalsField;  // the signals given when unset
  std::vector<EdfSignal> signals;
  std::vector<std::uint8_t> trailing;  // bytes after the last record

  int records() const;
  std::vector<std::uint8_t> bytes() const;
};

// An annotation signal for `records` records of `samplesPerRecord` samples:
// time-keeping TALs at 0, duration, 2 * duration ..., and `extra` TAL bytes
// appended to the first record.
EdfSignal edfAnnotationSignal(int records, int samplesPerRecord, double durationS,
                              const std::string& extra = {});

// "+onset\x14text\x14\0", with "\x15duration" after the onset when given.
std::string edfTal(const std::string& onset, const std::string& text, const std::string& duration = {});

}  // namespace vantrel::test
