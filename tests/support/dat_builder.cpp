/*
 * Turns a DatImage into file bytes: the header numbers, the texts and then the samples that
 * addStretch() gathered, whose lengths are not compared with the header.
 */
#include "support/dat_builder.h"

namespace vantrel::test {

void DatImage::addStretch(const std::vector<std::vector<std::int16_t>>& perChannel) {
  for (const auto& channel : perChannel) body.insert(body.end(), channel.begin(), channel.end());
}

std::vector<std::uint8_t> DatImage::bytes() const {
  std::vector<std::uint8_t> out;
  auto put16 = [&](std::int16_t v) {
    out.push_back(static_cast<std::uint8_t>(v & 0xFF));
    // Going through the unsigned type keeps the bit pattern, so -2 is stored as FE FF.
    out.push_back(static_cast<std::uint8_t>((static_cast<std::uint16_t>(v) >> 8) & 0xFF));
  };
  for (std::int16_t v : header) put16(v);
  auto putText = [&](const std::string& s) {
    out.insert(out.end(), s.begin(), s.end());
    out.push_back('`');
  };
  for (const std::string& n : names) putText(n);
  for (const std::string& l : commentLines) putText(l);
  putText(recordingName);
  for (std::int16_t v : body) put16(v);
  return out;
}

}  // namespace vantrel::test
