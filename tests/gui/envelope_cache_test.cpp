// The display envelopes kept between runs: what is loaded draws exactly as
// what was stored, and a cache file that belongs to another state of the
// recording (changed file, other conversions, cut short) is not used.
#include "ui/envelope_cache.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <fstream>
#include <random>
#include <vector>

#include "support/cache_home.h"
#include "support/scratch_dir.h"

namespace vantrel::ui {
namespace {

namespace fs = std::filesystem;

class EnvelopeCache : public testing::Test {
 protected:
  void SetUp() override {
    std::mt19937 rng(5);
    std::uniform_int_distribution<int> count(-32768, 32767);
    counts.resize(kFrames * kChannels);
    for (std::int16_t& x : counts) x = static_cast<std::int16_t>(count(rng));
    recording = dir / "long.tvk";
    std::ofstream(recording, std::ios::binary)
        .write(reinterpret_cast<const char*>(counts.data()), static_cast<std::streamsize>(counts.size() * 2));
  }
  std::vector<std::shared_ptr<const MinMaxPyramid>> load(std::span<const CountConversion> c) {
    return loadCachedEnvelopes(recording, counts.data(), kFrames, kChannels, c);
  }

  static constexpr std::size_t kFrames = 100'003;
  static constexpr int kChannels = 3;
  test::ScratchDir dir;
  const test::CacheHome cacheHome{dir / "cache"};
  std::vector<std::int16_t> counts;
  fs::path recording;
  const std::vector<CountConversion> conversions{{0.01, 0.0}, {-0.3, 5.0}, {2.0, -1.0}};
};

TEST_F(EnvelopeCache, LoadsWhatWasStoredAndNothingStale) {
  EXPECT_TRUE(load(conversions).empty());  // nothing stored yet
  const auto built = MinMaxPyramid::fromCounts(counts.data(), kFrames, kChannels, conversions);
  ASSERT_TRUE(storeCachedEnvelopes(recording, built, conversions));
  EXPECT_EQ(envelopeCachePath(recording).parent_path(), dir / "cache" / "vantrel");

  const auto loaded = load(conversions);
  ASSERT_EQ(loaded.size(), built.size());
  for (std::size_t c = 0; c < built.size(); ++c) {
    SCOPED_TRACE(c);
    EXPECT_EQ(loaded[c]->overall().min, built[c]->overall().min);
    EXPECT_EQ(loaded[c]->overall().max, built[c]->overall().max);
    EXPECT_EQ(loaded[c]->levelCount(), built[c]->levelCount());
    EXPECT_EQ(loaded[c]->samples()[kFrames - 1], built[c]->samples()[kFrames - 1]);
    for (double perColumn : {0.7, 5.0, 40.0, 700.0, 20'000.0}) {
      std::vector<Extremes> a(150), b(150);
      loaded[c]->columnExtremes(3.0, perColumn, a);
      built[c]->columnExtremes(3.0, perColumn, b);
      for (std::size_t k = 0; k < a.size(); ++k) {
        ASSERT_EQ(a[k].empty, b[k].empty) << k;
        if (!a[k].empty) {
          ASSERT_EQ(a[k].min, b[k].min) << k;
          ASSERT_EQ(a[k].max, b[k].max) << k;
        }
      }
    }
  }

  // Other conversions (a channel rescaled): not this cache.
  std::vector<CountConversion> other = conversions;
  other[1].factor = -0.31;
  EXPECT_TRUE(load(other).empty());
  // Fewer frames than stored: not this cache.
  EXPECT_TRUE(loadCachedEnvelopes(recording, counts.data(), kFrames - 1, kChannels, conversions).empty());

  // A cache file cut short: not used, no crash.
  const fs::path cache = envelopeCachePath(recording);
  const auto full = fs::file_size(cache);
  for (const auto size : {full - 1, full / 2, std::uintmax_t{20}}) {
    fs::resize_file(cache, size);
    EXPECT_TRUE(load(conversions).empty()) << size;
  }

  // Stored again, on a thread of its own as the window does after its first
  // paint, then the recording changes on disk: stale.
  storeCachedEnvelopesLater(recording, built, conversions);
  finishCachedEnvelopeStores();
  ASSERT_FALSE(load(conversions).empty());
  fs::last_write_time(recording, fs::last_write_time(recording) + std::chrono::seconds(2));
  EXPECT_TRUE(load(conversions).empty());
}

}  // namespace
}  // namespace vantrel::ui
