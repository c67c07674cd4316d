// The status bar's texts: numbers written for reading (grouped counts, a
// true minus, no "-0"), trimmed units and where a save wrote.
#include "formats/status_texts.h"

#include <gtest/gtest.h>

#include "support/scratch_dir.h"

namespace vantrel {
namespace {

// UTF-8 for U+2212, the minus sign, which is three bytes long and not the ASCII hyphen.
const std::string kMinus = "\xE2\x88\x92";

// The name becomes the last part of the test's name, so it must be unique and hold only letters,
// digits or underscores.
struct NumberCase {
  const char* name;
  double value;
  std::string text;
};

class DisplayNumber : public ::testing::TestWithParam<NumberCase> {};

TEST_P(DisplayNumber, KeepsThreeSignificantDigits) {
  EXPECT_EQ(displayNumber(GetParam().value), GetParam().text);
}

INSTANTIATE_TEST_SUITE_P(
    StatusTexts, DisplayNumber,
    ::testing::Values(NumberCase{"NegativeThreshold", -18.6047, kMinus + "18.6"},
                      NumberCase{"SmallValue", 0.001234, "0.00123"},
                      NumberCase{"LargeValueHasNoDecimals", 1234.6, "1235"}, NumberCase{"Zero", 0.0, "0"},
                      NumberCase{"NegativeZero", -0.0, "0"},
                      NumberCase{"TinyNegativeRoundsToZeroWithoutSign", -1e-9, "0.000000"},
                      NumberCase{"WholeVolt", 5.0, "5.00"}),
    [](const auto& info) { return std::string(info.param.name); });

// Four digits stay together, so 4000 has no gap but 40000 does; the sign does not count as a
// digit.
TEST(StatusTexts, CountsGroupTheirThousandsFromFiveDigits) {
  EXPECT_EQ(groupedCount(0), "0");
  EXPECT_EQ(groupedCount(4000), "4000");
  EXPECT_EQ(groupedCount(40000), "40 000");
  EXPECT_EQ(groupedCount(1250000), "1 250 000");
  EXPECT_EQ(groupedCount(-12000), kMinus + "12 000");
}

// Spaces and NULs go from the ends, while the space inside "m V" stays. The explicit length 4 is
// needed, as a string built from the bare literal would end at its first NUL.
TEST(StatusTexts, UnitsLoseTheirPaddingOnly) {
  EXPECT_EQ(trimmedText(" V"), "V");
  EXPECT_EQ(trimmedText(std::string("mV\0\0", 4)), "mV");
  EXPECT_EQ(trimmedText(" m V "), "m V");
  EXPECT_EQ(trimmedText("   "), "");
}

// The argument is in milliseconds: 950 stays in them, 4500 becomes 4.5 s. Trailing zeros are not
// written, unlike in displayNumber.
TEST(StatusTexts, DurationsInMillisecondsOrSeconds) {
  EXPECT_EQ(durationText(950), "950 ms");
  EXPECT_EQ(durationText(0.5), "0.5 ms");
  EXPECT_EQ(durationText(4500), "4.5 s");
  EXPECT_EQ(durationText(40000), "40 s");
}

// A count of exactly 1 takes the singular, for channels and samples separately. The summary and
// the opened text take their duration in milliseconds, so 40000 reads as 40 s.
TEST(StatusTexts, SavesNameTheFileAndHowMuchWasWritten) {
  EXPECT_EQ(savedText("demo_range.tvk", 4, 40000), "Saved demo_range.tvk (4 channels of 40 000 samples)");
  EXPECT_EQ(savedText("one.abf", 1, 1), "Saved one.abf (1 channel of 1 sample)");
  EXPECT_EQ(appendedText("data.tvk", 2, 12000), "Appended 2 channels of 12 000 samples to data.tvk");
  EXPECT_EQ(resultsWrittenText("demospike1.txt"), "Results written to demospike1.txt");
  EXPECT_EQ(recordingSummary("demo.tvk", 40000, 4), "demo.tvk \xE2\x80\x94 40 s, 4 channels");
  EXPECT_EQ(openedText("a.abf", 950, 1), "Opened a.abf (1 channel, 950 ms)");
}

TEST(StatusTexts, AFileBesideTheRecordingIsNamedPlainlyOthersByTheirPath) {
  test::ScratchDir dir;
  std::filesystem::create_directory(dir / "other");
  EXPECT_EQ(shownPath(dir.path(), dir / "x.tvk"), "x.tvk");
  EXPECT_EQ(shownPath(dir.path(), dir / "other" / "x.tvk"), (dir / "other" / "x.tvk").string());
  // With no recording folder to compare against, the full path is shown.
  EXPECT_EQ(shownPath({}, dir / "x.tvk"), (dir / "x.tvk").string());
}

}  // namespace
}  // namespace vantrel
