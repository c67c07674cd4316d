// Recordings whose counts stay in the file: a private mapping that a change
// never writes through, a file cut short while mapped, a file still being
// written, and saving over the mapped file.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "formats/binary_file.h"
#include "formats/recording_io.h"
#include "formats/tvk_writer.h"
#include "support/scratch_dir.h"
#include "support/tvk_builder.h"

namespace vantrel::test {
namespace {

constexpr int kChannels = 4;
constexpr int kFrames = 20000;  // 160 KB of counts: many pages

TvkImage fourChannels() {
  TvkImage image;
  image.channels = kChannels;
  image.gains = {1, 2, 4, 8, 1, 1, 1, 1};
  image.names = {"a", "b", "c", "d"};
  for (int j = 0; j < kFrames; ++j) {
    for (int c = 0; c < kChannels; ++c) image.samples.push_back(static_cast<std::int16_t>((j * 37 + c * 1001) % 4000 - 2000));
  }
  return image;
}

bool mapsFile(const std::filesystem::path& path) {
  std::ifstream maps("/proc/self/maps");
  std::string line;
  while (std::getline(maps, line)) {
    if (line.find(path.string()) != std::string::npos) return true;
  }
  return false;
}

double expected(const TvkImage& image, int frame, int channel) {
  return image.samples[static_cast<std::size_t>(frame * kChannels + channel)] * kTwelveBitVoltsPerCount /
         image.gains[static_cast<std::size_t>(channel)];
}

// The image written to path and read back.
Result<Recording> written(const std::filesystem::path& path, const TvkImage& image) {
  writeBytes(path, image.bytes());
  return readRecording(path);
}

TEST(MappedOpen, ACompleteFileIsMappedAndAChangedCountNeverReachesIt) {
  ScratchDir dir;
  const TvkImage image = fourChannels();
  const auto path = dir / "whole.tvk";
  Result<Recording> read = written(path, image);
  ASSERT_TRUE(read.ok()) << read.error;
  Recording& rec = read.value;
  EXPECT_TRUE(mapsFile(path));
  for (int c = 0; c < kChannels; ++c) {
    const std::vector<double>& v = rec.Ch_in_mV[static_cast<std::size_t>(c)];
    ASSERT_EQ(v.size(), static_cast<std::size_t>(kFrames));
    for (int j : {0, 1, kFrames / 2, kFrames - 1}) EXPECT_EQ(v[static_cast<std::size_t>(j)], expected(image, j, c));
  }
  rec.Data[0] = 1234;
  rec.Data[rec.Data.size() - 1] = -1234;
  EXPECT_EQ(readBytes(path), image.bytes());
}

// The file behind the mapping reads the same counts (zeros past a cut), and
// is no longer offered once a count may have been written.
TEST(MappedOpen, TheFileReadsTheMappedCountsUntilOneMayHaveChanged) {
  ScratchDir dir;
  const TvkImage image = fourChannels();
  const auto path = dir / "file.tvk";
  Result<Recording> read = written(path, image);
  ASSERT_TRUE(read.ok()) << read.error;
  Recording& rec = read.value;
  const CountFile* file = std::as_const(rec).Data.unchangedFile();
  ASSERT_NE(file, nullptr);
  std::vector<std::int16_t> counts(image.samples.size() - 5);
  file->read(5, counts);
  EXPECT_TRUE(std::equal(counts.begin(), counts.end(), image.samples.begin() + 5));
  EXPECT_EQ(Recording(rec).Data.unchangedFile(), nullptr);  // a copy owns its counts

  const std::size_t header = image.bytes().size() - image.samples.size() * 2;
  std::filesystem::resize_file(path, header + 4096);
  file->read(0, counts);
  EXPECT_EQ(counts[2047], image.samples[2047]);
  EXPECT_EQ(counts[2048], 0);
  EXPECT_EQ(counts.back(), 0);

  rec.Data[0] = 1234;
  EXPECT_EQ(std::as_const(rec).Data.unchangedFile(), nullptr);
}

TEST(MappedOpen, AFileCutShortWhileMappedReadsZerosPastItsNewEndInsteadOfCrashing) {
  ScratchDir dir;
  const TvkImage image = fourChannels();
  const auto path = dir / "cut.tvk";
  const std::vector<std::uint8_t> bytes = image.bytes();
  writeBytes(path, bytes);
  Result<Recording> read = readRecording(path);
  ASSERT_TRUE(read.ok()) << read.error;
  const Recording& rec = read.value;
  const std::size_t header = bytes.size() - image.samples.size() * 2;

  // Another program cuts the file down to its header and one page of counts.
  const int before = mappedPagesLostToTruncation();
  std::filesystem::resize_file(path, header + 4096);
  std::int64_t sum = 0;
  for (std::int16_t v : rec.Data) sum += v;
  const std::vector<double>& last = rec.Ch_in_mV[kChannels - 1];
  EXPECT_GT(mappedPagesLostToTruncation(), before);
  EXPECT_EQ(last.back(), 0.0);
  EXPECT_EQ(rec.Ch_in_mV[0][0], expected(image, 0, 0));  // inside the first page: still the file's
}

TEST(MappedOpen, AFileStillBeingWrittenIsCopiedNotMapped) {
  ScratchDir dir;
  TvkImage image = fourChannels();
  image.totalSamplesWord = static_cast<std::int32_t>(image.samples.size() + 4000);  // the header runs ahead
  const auto path = dir / "growing.tvk";
  Result<Recording> read = written(path, image);
  ASSERT_TRUE(read.ok()) << read.error;
  EXPECT_FALSE(mapsFile(path));
  ASSERT_EQ(read.value.readWarnings.size(), 1u);
  // The acquisition goes on writing; what was read stays as it was.
  std::ofstream(path, std::ios::binary | std::ios::in).write("\x7f\x7f\x7f\x7f", 4);
  EXPECT_EQ(read.value.Ch_in_mV[kChannels - 1][kFrames - 1], expected(image, kFrames - 1, kChannels - 1));
}

TEST(MappedOpen, SavingOverTheMappedFileKeepsTheOpenRecordingWhole) {
  ScratchDir dir;
  const TvkImage image = fourChannels();
  const auto path = dir / "same.tvk";
  Result<Recording> read = written(path, image);
  ASSERT_TRUE(read.ok()) << read.error;
  const Recording& rec = read.value;
  ASSERT_TRUE(write_tvk_file_all(rec, rec.texts, path).ok());
  ASSERT_TRUE(write_tvk_file_all(rec, rec.texts, path).ok());  // and again, over the file just written
  Result<Recording> again = readRecording(path);
  ASSERT_TRUE(again.ok()) << again.error;
  EXPECT_EQ(again.value.Data, rec.Data);
  for (int c = 0; c < kChannels; ++c) {
    EXPECT_EQ(again.value.Ch_in_mV[static_cast<std::size_t>(c)], rec.Ch_in_mV[static_cast<std::size_t>(c)]);
  }
}

}  // namespace
}  // namespace vantrel::test
