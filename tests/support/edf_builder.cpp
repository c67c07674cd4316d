/*
 * Builds the file image in memory as a fixed-width text header followed by the data records.
 * bytes() takes the header's counts from the signals unless a test has set a replacement text, and
 * such a text changes only what the header says, not the records written. The annotation helpers
 * make the TAL strings that bytes() copies into a signal's blocks.
 */
#include "support/edf_builder.h"

#include <cstdio>

namespace vantrel::test {

namespace {

// Cuts or pads the text to exactly width characters, since a field of another length would shift
// those after it.
void put(std::string& out, const std::string& text, std::size_t width) {
  std::string field = text.substr(0, width);
  field.resize(width, ' ');
  out += field;
}

std::string seconds(double s) {
  char text[32];
  std::snprintf(text, sizeof text, "%g", s);
  return text;
}

}  // namespace

// The longest signal sets the count; bytes() fills the records that a shorter one lacks with
// zeros.
int EdfImage::records() const {
  std::size_t n = 0;
  for (const EdfSignal& s : signals) n = std::max(n, std::max(s.samples.size(), s.tals.size()));
  return static_cast<int>(n);
}

std::vector<std::uint8_t> EdfImage::bytes() const {
  const std::size_t ns = signals.size();
  std::string h;
  put(h, version, 8);
  put(h, patient, 80);
  put(h, recording, 80);
  put(h, startDate, 8);
  put(h, startTime, 8);
  put(h, headerBytesField.value_or(std::to_string(256 * (ns + 1))), 8);
  put(h, reserved, 44);
  put(h, recordsField.value_or(std::to_string(records())), 8);
  put(h, recordDuration, 8);
  put(h, signalsField.value_or(std::to_string(ns)), 4);
  // Each field is written for all signals before the next field begins, 256 characters per signal
  // in total.
  for (const EdfSignal& s : signals) put(h, s.label, 16);
  for (std::size_t i = 0; i < ns; ++i) put(h, "", 80);
  for (const EdfSignal& s : signals) put(h, s.dimension, 8);
  for (const EdfSignal& s : signals) put(h, s.physicalMin, 8);
  for (const EdfSignal& s : signals) put(h, s.physicalMax, 8);
  for (const EdfSignal& s : signals) put(h, s.digitalMin, 8);
  for (const EdfSignal& s : signals) put(h, s.digitalMax, 8);
  for (std::size_t i = 0; i < ns; ++i) put(h, "", 80);
  for (const EdfSignal& s : signals) put(h, s.samplesField.value_or(std::to_string(s.samplesPerRecord)), 8);
  for (std::size_t i = 0; i < ns; ++i) put(h, "", 32);
  std::vector<std::uint8_t> out(h.begin(), h.end());
  for (int r = 0; r < records(); ++r) {
    for (const EdfSignal& s : signals) {
      const std::size_t bytes = 2 * static_cast<std::size_t>(s.samplesPerRecord);
      std::vector<std::uint8_t> block(bytes, 0);
      // TAL bytes win over samples when a record has both, and what exceeds the block is dropped.
      if (static_cast<std::size_t>(r) < s.tals.size()) {
        const std::string& t = s.tals[static_cast<std::size_t>(r)];
        for (std::size_t i = 0; i < t.size() && i < bytes; ++i) block[i] = static_cast<std::uint8_t>(t[i]);
      } else if (static_cast<std::size_t>(r) < s.samples.size()) {
        const auto& v = s.samples[static_cast<std::size_t>(r)];
        for (std::size_t i = 0; i < v.size() && 2 * i + 1 < bytes; ++i) {
          const auto u = static_cast<std::uint16_t>(v[i]);
          block[2 * i] = static_cast<std::uint8_t>(u & 0xFF);
          block[2 * i + 1] = static_cast<std::uint8_t>(u >> 8);
        }
      }
      out.insert(out.end(), block.begin(), block.end());
    }
  }
  out.insert(out.end(), trailing.begin(), trailing.end());
  return out;
}

std::string edfTal(const std::string& onset, const std::string& text, const std::string& duration) {
  std::string t = onset;
  if (!duration.empty()) t += '\x15' + duration;
  t += '\x14';
  t += text;
  t += '\x14';
  t += '\0';
  return t;
}

EdfSignal edfAnnotationSignal(int records, int samplesPerRecord, double durationS, const std::string& extra) {
  EdfSignal s;
  s.label = "EDF Annotations";
  s.dimension = "";
  s.physicalMin = "-1";
  s.physicalMax = "1";
  s.samplesPerRecord = samplesPerRecord;
  for (int r = 0; r < records; ++r) {
    // With durationS 0.5 the onsets run +0, +0.5, +1. The TAL for +0 takes 5 bytes of the block.
    std::string t = edfTal("+" + seconds(r * durationS), "");
    if (r == 0) t += extra;
    s.tals.push_back(t);
  }
  return s;
}

}  // namespace vantrel::test
