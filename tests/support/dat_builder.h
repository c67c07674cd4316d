// Byte images of legacy ".dat" recordings built from the format's rules: 12
// little-endian 16-bit header numbers, texts ended by backquotes, then
// stretches of P samples per channel, channel after channel.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace vantrel::test {

struct DatImage {
  // version, save status, channels, rate, ms per stretch, stretches, lines of text, 5 unused
  std::array<std::int16_t, 12> header{100, 0, 1, 1000, 100, 10, 3, 0, 0, 0, 0, 0};
  std::vector<std::string> names;         // one per channel
  std::vector<std::string> commentLines;  // as many as the file holds
  std::string recordingName = "9405171342 cell";
  std::vector<std::int16_t> body;  // samples after the texts, as stored

  // Appends one stretch: perChannel[i] holds the P samples of channel i.
  void addStretch(const std::vector<std::vector<std::int16_t>>& perChannel);
  std::vector<std::uint8_t> bytes() const;
};

}  // namespace vantrel::test
