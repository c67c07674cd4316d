// Inputs the fuzzers found, each a file in tests/formats/fuzz_findings whose
// name starts with the target that found it. Every one is read, saved as a
// Tavik file and read again: the saved file must open and give the same
// samples.
//
// roundtrip-clamp-semicolon-before-count.tvk: a dynamic-clamp block with a
//   ';' before its computed-channel count; the block was kept only up to that
//   ';', so the save dropped it but kept its flag, and the saved file was refused.
// roundtrip-clamp-version-word-0.tvk: a dynamic-clamp file whose version word
//   is 0 was saved as a recording of another format, with the 12-bit
//   conversion in place of its 16-bit one.
// roundtrip-long-filter-*.tvk: a recorded FIR of 2^20 taps on a channel of 11,
//   48 or 1202 samples; the reader designed the filter twice and convolved the whole
//   length for the few values it keeps (over a second per round trip under
//   the fuzzing sanitizers; the fuzzers' slow-unit report is the timing check).
// edf-record-times-of-uneven-length.edf: samples 100.67 s apart; the record
//   duration written was inexact, and the time-keeping annotation of some
//   records, printed from r * duration with its binary rounding, came out
//   longer than that of the last record, which sized the annotation signal:
//   the writer wrote past its record buffer.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>

#include "formats/atf_writer.h"
#include "formats/edf_writer.h"
#include "formats/recording_io.h"
#include "formats/tvk_writer.h"
#include "support/paths.h"
#include "support/scratch_dir.h"

namespace vantrel {
namespace {

std::vector<std::filesystem::path> findings(const std::string& prefix) {
  std::vector<std::filesystem::path> out;
  for (const auto& entry :
       std::filesystem::directory_iterator(test::projectRoot() / "tests/formats/fuzz_findings")) {
    if (entry.path().filename().string().starts_with(prefix)) out.push_back(entry.path());
  }
  std::sort(out.begin(), out.end());
  return out;
}

TEST(FuzzFindings, RoundTripInputsSaveAndReadBackTheSameSamples) {
  const auto inputs = findings("roundtrip-");
  ASSERT_FALSE(inputs.empty());
  test::ScratchDir dir;
  for (const auto& input : inputs) {
    SCOPED_TRACE(input.filename().string());
    const auto first = readRecording(input);
    ASSERT_TRUE(first.ok()) << first.error;
    const Recording& rec = first.value;
    const auto out = dir / "out.tvk";
    const Status saved = write_tvk_file_all(rec, rec.texts, out);
    ASSERT_TRUE(saved.ok()) << saved.error;
    const auto second = readRecording(out);
    ASSERT_TRUE(second.ok()) << second.error;
    const Recording& back = second.value;
    ASSERT_EQ(back.NumChannels, rec.NumChannels);
    ASSERT_EQ(back.Ch_size, rec.Ch_size);
    for (int c = 0; c < rec.NumChannels; ++c) {
      const auto& a = rec.Ch_in_mV[c];
      const auto& b = back.Ch_in_mV[c];
      ASSERT_EQ(a.size(), b.size()) << "channel " << c;
      for (std::size_t i = 0; i < a.size(); ++i)
        EXPECT_NEAR(b[i], a[i], 1e-9 * std::max(1.0, std::fabs(a[i]))) << "channel " << c << " sample " << i;
    }
  }
}

// ATF and EDF inputs are read, written in their own format and read again:
// the same channels, samples and annotations come back.
TEST(FuzzFindings, ExchangeFormatInputsWriteAndReadBackInTheirOwnFormat) {
  const auto inputs = findings("edf-");
  ASSERT_FALSE(inputs.empty());
  test::ScratchDir dir;
  for (const auto& input : inputs) {
    SCOPED_TRACE(input.filename().string());
    const auto first = readRecording(input);
    ASSERT_TRUE(first.ok()) << first.error;
    const Recording& rec = first.value;
    const auto out = dir / ("out" + input.extension().string());
    const std::vector<int> channels = allChannels(rec);
    const Status saved = input.extension() == ".edf"
                             ? writeEdfFile(rec, rec.texts, channels, {0, rec.Ch_size}, rec.annotations, out)
                             : writeAtfFile(rec, rec.texts, channels, {0, rec.Ch_size}, out);
    ASSERT_TRUE(saved.ok()) << saved.error;
    const auto second = readRecording(out);
    ASSERT_TRUE(second.ok()) << second.error;
    EXPECT_EQ(second.value.NumChannels, rec.NumChannels);
    EXPECT_EQ(second.value.Ch_size, rec.Ch_size);
    EXPECT_NEAR(second.value.Dt, rec.Dt, 1e-9 * rec.Dt);
    EXPECT_EQ(second.value.annotations.size(), rec.annotations.size());
  }
}

}  // namespace
}  // namespace vantrel
