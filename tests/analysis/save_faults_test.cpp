// Every save meeting a disk that fills up midway: the process's file-size
// limit makes writes past it fail (EFBIG), as a full disk would. The save
// reports the failure, leaves the destination absent or the previous file
// as it was, and leaves no partial file behind; a failed append leaves a
// file that checks and reads as before.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <csignal>
#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "analysis/results.h"
#include "formats/abf_writer.h"
#include "formats/ascii_export.h"
#include "formats/recording_io.h"
#include "formats/tvk_writer.h"
#include "support/scratch_dir.h"
#include "support/tvk_builder.h"

namespace vantrel::test {
namespace {

constexpr int kChannels = 4;
constexpr int kFrames = 20000;  // 160 KB of counts, megabytes of text
constexpr rlim_t kLimit = 64 * 1024;

// Writes past `bytes` fail while this lives (SIGXFSZ ignored, so the write
// returns EFBIG instead of ending the process).
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes) {
    previousSignal_ = std::signal(SIGXFSZ, SIG_IGN);
    getrlimit(RLIMIT_FSIZE, &previous_);
    rlimit limit = previous_;
    limit.rlim_cur = bytes;
    setrlimit(RLIMIT_FSIZE, &limit);
  }
  FileSizeLimit(const FileSizeLimit&) = delete;
  FileSizeLimit& operator=(const FileSizeLimit&) = delete;
  ~FileSizeLimit() {
    setrlimit(RLIMIT_FSIZE, &previous_);
    std::signal(SIGXFSZ, previousSignal_);
  }

 private:
  rlimit previous_{};
  void (*previousSignal_)(int) = nullptr;
};

TvkImage fourChannels() {
  TvkImage image;
  image.channels = kChannels;
  image.names = {"a", "b", "c", "d"};
  for (int j = 0; j < kFrames; ++j) {
    for (int c = 0; c < kChannels; ++c) image.samples.push_back(static_cast<std::int16_t>((j * 31 + c * 977) % 3000 - 1500));
  }
  return image;
}

std::vector<std::filesystem::path> filesIn(const std::filesystem::path& dir) {
  std::vector<std::filesystem::path> out;
  for (const auto& e : std::filesystem::directory_iterator(dir)) out.push_back(e.path().filename());
  std::sort(out.begin(), out.end());
  return out;
}

struct Save {
  const char* name;
  const char* file;
  std::function<Status(const Recording&, const std::filesystem::path&)> run;
};

const Save kSaves[] = {
    {"TavikWhole", "out.tvk", [](const Recording& r, const auto& p) { return write_tvk_file_all(r, r.texts, p); }},
    {"TavikRange", "out.tvk",
     [](const Recording& r, const auto& p) {
       const std::vector<int> channels{0, 1, 3};
       return write_tvk_file_range(r, r.texts, p, channels, SampleRange{100, kFrames - 100});
     }},
    {"Abf", "out.abf", [](const Recording& r, const auto& p) { return save_abf_all(r, r.texts, p); }},
    {"Ascii", "out.txt", [](const Recording& r, const auto& p) { return writeAsciiAll(r, p); }},
    {"AsciiChannel", "out.txt", [](const Recording& r, const auto& p) { return writeAsciiChannel(r, 2, p); }},
    {"TextResult", "out.txt", [](const Recording&, const auto& p) { return writeTextFile(p, std::string(1 << 20, 'x')); }},
    {"Averages", "avg.tvk",
     [](const Recording& r, const auto& p) {
       TriggerAverages averages;
       averages.Num_pts_in_window = kFrames;
       for (int c = 0; c < kChannels; ++c) averages.Spike_average[static_cast<std::size_t>(c)] = r.Ch_in_mV[static_cast<std::size_t>(c)];
       return SaveSpikeAverage(r, r.texts, averages, p, p.parent_path() / "avg-listing.txt");
     }},
};

class SaveOnAFullDisk : public ::testing::TestWithParam<Save> {};

TEST_P(SaveOnAFullDisk, FailsLeavingTheDestinationAbsentOrAsItWas) {
  const Save& save = GetParam();
  ScratchDir dir;
  writeBytes(dir / "rec.tvk", fourChannels().bytes());
  Result<Recording> read = readRecording(dir / "rec.tvk");
  ASSERT_TRUE(read.ok()) << read.error;
  const Recording& rec = read.value;
  const auto target = dir / save.file;

  // No file there yet: none afterwards.
  Status status;
  {
    FileSizeLimit limit(kLimit);
    status = save.run(rec, target);
  }
  EXPECT_FALSE(status.ok());
  EXPECT_NE(status.error.find(target.filename().string()), std::string::npos) << status.error;
  EXPECT_EQ(filesIn(dir.path()), std::vector<std::filesystem::path>{"rec.tvk"});

  // A complete earlier file there: it stays, byte for byte.
  const std::vector<std::uint8_t> previous(1000, 0x5A);
  writeBytes(target, previous);
  {
    FileSizeLimit limit(kLimit);
    status = save.run(rec, target);
  }
  EXPECT_FALSE(status.ok());
  EXPECT_EQ(readBytes(target), previous);
  EXPECT_EQ(filesIn(dir.path()).size(), 2u);

  // With room on the disk the same save succeeds.
  EXPECT_TRUE(save.run(rec, target).ok());
}

INSTANTIATE_TEST_SUITE_P(Writers, SaveOnAFullDisk, ::testing::ValuesIn(kSaves),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(SpikeResultsOnAFullDisk, LeaveNoPartialFile) {
  ScratchDir dir;
  Result<std::filesystem::path> saved;
  {
    FileSizeLimit limit(kLimit);
    saved = saveSpikeResults(dir.path(), "rec.tvk", std::string(1 << 20, '1'));
  }
  EXPECT_FALSE(saved.ok());
  EXPECT_NE(saved.error.find("recspike.txt"), std::string::npos) << saved.error;
  EXPECT_TRUE(filesIn(dir.path()).empty());
}

TEST(AppendOnAFullDisk, LeavesAFileThatChecksAndReadsAsBefore) {
  ScratchDir dir;
  const TvkImage image = fourChannels();
  writeBytes(dir / "rec.tvk", image.bytes());
  writeBytes(dir / "target.tvk", image.bytes());
  Result<Recording> read = readRecording(dir / "rec.tvk");
  ASSERT_TRUE(read.ok()) << read.error;
  const auto before = std::filesystem::file_size(dir / "target.tvk");

  Status status;
  {
    FileSizeLimit limit(before + 1000);  // the samples start going in, then the disk is full
    status = AppendRange(read.value, dir / "target.tvk", SampleRange{0, kFrames});
  }
  EXPECT_FALSE(status.ok());
  EXPECT_NE(status.error.find("target.tvk"), std::string::npos) << status.error;
  EXPECT_EQ(std::filesystem::file_size(dir / "target.tvk"), before);
  EXPECT_EQ(readBytes(dir / "target.tvk"), image.bytes());
  std::int32_t points = 0;
  EXPECT_EQ(checkHeader(read.value, dir / "target.tvk", points), 0);
  Result<Recording> back = readRecording(dir / "target.tvk");
  ASSERT_TRUE(back.ok()) << back.error;
  EXPECT_EQ(back.value.Data, read.value.Data);
  EXPECT_TRUE(back.value.readWarnings.empty());
}

}  // namespace
}  // namespace vantrel::test
