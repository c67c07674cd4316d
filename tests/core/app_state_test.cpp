/*
 * Checks a recording's starting calibration and header words, that clearParameters() undoes
 * changes to them, and how a path is split into its parts. Each test builds its own object, so
 * they share no state and can run in any order.
 */
#include "core/app_state.h"

#include <gtest/gtest.h>

namespace vantrel {
namespace {

TEST(Recording, StartsWithDefaultCalibrationAndUnreadHeader) {
  Recording rec;
  for (int i = 0; i < kMaxChannels; ++i) {
    EXPECT_EQ(rec.Units[i], "V");
    EXPECT_EQ(rec.Scale_factor[i], 1.0);
    EXPECT_EQ(rec.GainList[i], 1);
  }
  for (int word : rec.Specifications) EXPECT_EQ(word, -1);
  EXPECT_EQ(rec.ConversionFactor, kTwelveBitVoltsPerCount);
}

TEST(Recording, ClearParametersResetsCalibrationAndBlocks) {
  Recording rec;
  // Entries other than the first are changed, so a reset that reached only element 0 would fail.
  rec.Units[3] = "mV";
  rec.Scale_factor[3] = 20.0;
  rec.GainList[3] = 100;
  rec.Flags[2] = 1;
  rec.Header_len[2] = 1025;
  rec.clearParameters();
  EXPECT_EQ(rec.Units[3], "V");
  EXPECT_EQ(rec.Scale_factor[3], 1.0);
  EXPECT_EQ(rec.GainList[3], 1);
  EXPECT_EQ(rec.Flags[2], 0);
  EXPECT_EQ(rec.Header_len[2], 0);
}

TEST(FileNames, SplitsPathIntoDirectoryBaseAndExtension) {
  FileNames names;
  names.set("/data/rec/cell01.tvk");
  EXPECT_EQ(names.Dir, std::filesystem::path("/data/rec"));
  EXPECT_EQ(names.Filename_san_path, "cell01.tvk");
  EXPECT_EQ(names.Filename_base, "cell01");
  EXPECT_EQ(names.Extension, "tvk");
}

}  // namespace
}  // namespace vantrel
