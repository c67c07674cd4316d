// The filter panel's kernel: offset handling, the FIR path against numpy and
// scipy, normalising and the write-back of values into raw counts.
#include "dsp/filter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <numbers>
#include <random>
#include <sstream>

#include "core/value_buffer.h"
#include "support/counts_recording.h"
#include "support/python_oracle.h"
#include "support/cache_home.h"
#include "support/scratch_dir.h"

namespace vantrel {
namespace {

// Checks the filter kernels first on plain vectors against numpy and SciPy, then on interleaved
// 16-bit counts read block by block, which must give the same bits as the whole-channel functions.
// Those in turn serve as the reference for filterChannelInto() and normalizedInto(). The later
// tests follow a result back into a Recording: replaceChannel() stores the values and rewrites
// that channel's counts, while scaleChannel() changes values and leaves the counts alone. The last
// test does this with a channel long enough to live in a file-backed buffer.
constexpr double kPi = std::numbers::pi;

// The low-pass frequency comes before the high-pass one, so a band-pass from 200 to 900 Hz is
// written 900, 200. Windows 2, 3 and 4 are Hann, Hamming and Blackman in the cases below.
FilterSettings settings(FilterType type, FilterDesign design, double lowpass, double highpass, int order = 4,
                        int window = 3, int taps = 55) {
  FilterSettings s;
  s.type = type;
  s.design = design;
  s.lowpassHz = lowpass;
  s.highpassHz = highpass;
  s.order = order;
  s.window = window;
  s.taps = taps;
  return s;
}

TEST(FilterChannel, MatchesScipyOnTheOffsetFreeSignalWithTheOffsetAddedBack) {
  // Skipped, not failed, where the Python modules are not installed.
  if (const std::string missing = test::pythonModulesMissing("numpy, scipy.signal"); !missing.empty())
    GTEST_SKIP() << missing;
  const double Dt = 0.1;  // 10 kHz
  std::mt19937_64 rng(7);
  std::normal_distribution<double> noise(0.0, 0.5);
  std::vector<double> x(2000);
  // 0.03 cycles per sample at 10 kHz is 300 Hz, inside the band-passes tested here. The offset of
  // 40 would dominate the output if it were not taken off first.
  for (std::size_t i = 0; i < x.size(); ++i) x[i] = 40.0 + std::sin(2.0 * kPi * 0.03 * i) + noise(rng);
  test::ScratchDir dir;
  test::writeDoubles(dir / "x.bin", x);
  // python is an expression in the names the script sets up: u is the signal without its offset, m
  // the offset and n the length.
  struct Case {
    const char* name;
    FilterSettings s;
    const char* python;  // the expected output from x
  };
  // np.convolve gives n + taps - 1 values; keeping the first n makes the filter causal, so the
  // expected output is delayed instead of centred. The band-pass designs list the lower edge
  // first, the other way round from settings().
  const std::vector<Case> cases = {
      {"fir low-pass hamming 55", settings(FilterType::LowPass, FilterDesign::WindowedFir, 500, 0, 4, 3, 55),
       "np.convolve(firwin(55, 500, window=\"hamming\", fs=10000), u)[:n] + m"},
      {"fir high-pass blackman 31",
       settings(FilterType::HighPass, FilterDesign::WindowedFir, 0, 800, 4, 4, 31),
       "np.convolve(firwin(31, 800, window=\"blackman\", pass_zero=False, fs=10000), u)[:n] + m"},
      {"fir band-pass hann 101",
       settings(FilterType::BandPass, FilterDesign::WindowedFir, 900, 200, 4, 2, 101),
       "np.convolve(firwin(101, [200, 900], window=\"hann\", pass_zero=False, fs=10000), u)[:n] + m"},
      {"butterworth band-pass 3", settings(FilterType::BandPass, FilterDesign::Butterworth, 900, 200, 3),
       "sosfilt(butter(3, [200, 900], btype=\"bandpass\", fs=10000, output=\"sos\"), u) + m"},
      {"butterworth high-pass 2", settings(FilterType::HighPass, FilterDesign::Butterworth, 0, 50, 2),
       "sosfilt(butter(2, 50, btype=\"highpass\", fs=10000, output=\"sos\"), u) + m"},
  };
  std::ostringstream script;
  // The offset is the first sample, not the mean, so u starts at exactly 0 and a filter at rest
  // sees no jump.
  script << "import numpy as np\nfrom scipy.signal import butter, firwin, sosfilt\n"
         << "x = np.fromfile(\"" << (dir / "x.bin").string() << "\", dtype=np.float64)\n"
         << "n = len(x)\nm = x[0]\nu = x - m\n";
  for (const Case& c : cases) script << "print(*[repr(float(v)) for v in " << c.python << "])\n";
  const std::vector<std::vector<double>> expected = test::numberLines(test::runPython(script.str()));
  // Line k of the output belongs to case k, so the counts have to agree before the loop indexes
  // both.
  ASSERT_EQ(expected.size(), cases.size());
  for (std::size_t k = 0; k < cases.size(); ++k) {
    SCOPED_TRACE(cases[k].name);
    const Result<std::vector<double>> y = filterChannel(x, Dt, cases[k].s);
    ASSERT_TRUE(y.ok()) << y.error;
    ASSERT_EQ(y.value.size(), x.size());
    ASSERT_EQ(expected[k].size(), x.size());
    for (std::size_t i = 0; i < x.size(); ++i)
      ASSERT_NEAR(y.value[i], expected[k][i], 1e-9) << "sample " << i;
  }
}

TEST(FilterChannel, AFarOffsetStartMakesNoTransient) {
  std::vector<double> x(4000);
  // A filter starting from rest would see a step of 5000 here. With the first sample taken off and
  // added back, what remains is a 10 Hz ripple of 0.1, well below the 100 Hz cut-off, so 0.2 is
  // ample room.
  for (std::size_t i = 0; i < x.size(); ++i) x[i] = 5000.0 + 0.1 * std::sin(2.0 * kPi * i / 1000.0);
  for (FilterDesign design : {FilterDesign::Butterworth, FilterDesign::WindowedFir}) {
    const Result<std::vector<double>> y =
        filterChannel(x, 0.1, settings(FilterType::LowPass, design, 100, 0, 4));
    ASSERT_TRUE(y.ok());
    for (double v : y.value) ASSERT_NEAR(v, 5000.0, 0.2);
  }
}

TEST(FilterChannel, WindowedLowPassDelaysAStepByHalfTheTaps) {
  std::vector<double> x(400, 0.0);
  // The step is at sample 200, so its half-way point is due at 200 + 27 = 227.
  for (std::size_t i = 200; i < x.size(); ++i) x[i] = 1.0;
  const Result<std::vector<double>> y =
      filterChannel(x, 0.1, settings(FilterType::LowPass, FilterDesign::WindowedFir, 300, 0, 4, 3, 55));
  ASSERT_TRUE(y.ok());
  // The half-way point of the filtered step is (taps - 1) / 2 = 27 samples late.
  EXPECT_NEAR(y.value[227], 0.5, 0.05);
  // At the step itself only the first, tiny tap meets a non-zero sample.
  EXPECT_NEAR(y.value[200], 0.0, 0.01);
  // From sample 200 + 54 = 254 on, the 55 taps lie wholly on the step, and the output is their
  // sum, 1.
  EXPECT_NEAR(y.value[260], 1.0, 0.01);
}

TEST(FilterChannel, RefusesImpossibleSettingsAndPassesTypeNone) {
  struct Bad {
    const char* name;
    FilterSettings s;
  };
  // Dt = 0.1 ms puts half the sampling rate at 5000 Hz, which is refused. The high-pass row
  // carries a valid low-pass frequency, which does not make up for its own cut-off of 0.
  const std::vector<Bad> cases = {
      {"butterworth order 0", settings(FilterType::LowPass, FilterDesign::Butterworth, 100, 0, 0)},
      {"low-pass at nyquist", settings(FilterType::LowPass, FilterDesign::Butterworth, 5000, 0)},
      {"high-pass cut-off 0", settings(FilterType::HighPass, FilterDesign::WindowedFir, 100, 0)},
      {"band edges reversed", settings(FilterType::BandPass, FilterDesign::Butterworth, 100, 900)},
      {"taps 0", settings(FilterType::LowPass, FilterDesign::WindowedFir, 100, 0, 4, 3, 0)},
      {"unknown window", settings(FilterType::LowPass, FilterDesign::WindowedFir, 100, 0, 4, 9, 55)},
      {"unknown type", settings(static_cast<FilterType>(7), FilterDesign::Butterworth, 100, 0)},
  };
  const std::vector<double> x = {1.0, 2.0, 3.0};
  for (const Bad& c : cases) {
    SCOPED_TRACE(c.name);
    // The check and the filter must agree, so a panel that asks the check first meets no later
    // surprise.
    EXPECT_FALSE(filterSettingsError(c.s, 0.1).empty());
    EXPECT_FALSE(filterChannel(x, 0.1, c.s).ok());
  }
  // Type None passes the signal through before order or cut-offs count: the zeros here would be
  // refused for another type.
  const Result<std::vector<double>> none =
      filterChannel(x, 0.1, settings(FilterType::None, FilterDesign::Butterworth, 0, 0, 0));
  ASSERT_TRUE(none.ok());
  EXPECT_EQ(none.value, x);
  // An empty channel with valid settings gives an empty result.
  EXPECT_TRUE(
      filterChannel({}, 0.1, settings(FilterType::LowPass, FilterDesign::WindowedFir, 100, 0)).value.empty());
}

TEST(FilterChannelInto, CountsFilteredBlockByBlockGiveTheWholeChannelsValuesToTheLastBit) {
  // Channel 0 of 2 interleaved channels, two blocks and a bit, with an offset.
  const std::size_t n = 2 * ChannelSamples::kBlockSize + 11;
  std::vector<std::int16_t> frames(2 * n);
  std::mt19937_64 rng(17);
  std::uniform_int_distribution<int> counts(-2'000, 2'000);
  for (std::int16_t& v : frames) v = static_cast<std::int16_t>(counts(rng));
  // Starts at the first count and steps by 2, which selects channel 0; a value is count * 0.0125 -
  // 3.5.
  const ChannelSamples x{nullptr, frames.data(), 2, n, {0.0125, -3.5}};
  std::vector<double> values(n);
  // The same conversion done all at once gives the reference its input, so a difference can only
  // come from the filtering in blocks.
  x.copyTo(0, n, values.data());
  const std::vector<FilterSettings> cases = {
      settings(FilterType::LowPass, FilterDesign::Butterworth, 1000, 0, 4),
      settings(FilterType::HighPass, FilterDesign::Butterworth, 0, 20, 2),
      settings(FilterType::BandPass, FilterDesign::Butterworth, 3000, 100, 3),
      settings(FilterType::LowPass, FilterDesign::Butterworth, 2000, 0, 20),
      settings(FilterType::LowPass, FilterDesign::WindowedFir, 1000, 0),
      settings(FilterType::HighPass, FilterDesign::WindowedFir, 0, 500, 4, 2, 11),     // direct form
      settings(FilterType::BandPass, FilterDesign::WindowedFir, 3000, 200, 4, 4, 1201),  // FFT blocks
      settings(FilterType::None, FilterDesign::Butterworth, 0, 0),
  };
  for (const FilterSettings& s : cases) {
    SCOPED_TRACE(::testing::Message()
                 << static_cast<int>(s.type) << " " << static_cast<int>(s.design) << " " << s.order);
    const Result<std::vector<double>> whole = filterChannel(values, 0.05, s);
    ASSERT_TRUE(whole.ok());
    std::vector<double> out(n);
    // An empty string means success; otherwise the returned text is the error.
    EXPECT_EQ(filterChannelInto(x, 0.05, s, out), "");
    EXPECT_EQ(out, whole.value);
  }
  // One sample too few is refused with a message, for good settings as well as for the order of 0
  // tried next.
  std::vector<double> shorter(n - 1);
  EXPECT_NE(filterChannelInto(x, 0.05, cases[0], shorter), "");
  EXPECT_NE(filterChannelInto(x, 0.05, settings(FilterType::LowPass, FilterDesign::Butterworth, 100, 0, 0),
                              shorter),
            "");
}

TEST(Normalize, CountsInBlocksGiveTheWholeChannelsValuesToTheLastBit) {
  // Channel 1 of 2, two blocks and a bit; a constant channel gives zeros; a
  // conversion that makes non-finite values and values held go through the
  // whole-channel path.
  const std::size_t n = 2 * ChannelSamples::kBlockSize + 3;
  // Filled with 7 throughout; the loop below overwrites the odd places, so channel 0 stays
  // constant.
  std::vector<std::int16_t> frames(2 * n, 7);
  std::mt19937_64 rng(23);
  std::uniform_int_distribution<int> counts(-30'000, 30'000);
  for (std::size_t j = 0; j < n; ++j) frames[2 * j + 1] = static_cast<std::int16_t>(counts(rng));
  const std::vector<double> held = {1.0, std::nan(""), 3.0, 3.0};
  // The constant channel has the value 7 * 0.5 + 1 = 4.5. A factor of 1e308 overflows to infinity
  // for counts of 2 or more in size, and the negative factor turns the order of minimum and
  // maximum round.
  const std::vector<ChannelSamples> cases = {
      {nullptr, frames.data() + 1, 2, n, {0.0125, -60.0}}, {nullptr, frames.data() + 1, 2, n, {-3.0, 0.0}},
      {nullptr, frames.data(), 2, n, {0.5, 1.0}},  // constant
      {nullptr, frames.data() + 1, 2, n, {1e308, 0.0}},    ChannelSamples::of(held.data(), held.size()),
  };
  for (std::size_t k = 0; k < cases.size(); ++k) {
    SCOPED_TRACE(k);
    const ChannelSamples& x = cases[k];
    std::vector<double> values(x.size());
    x.copyTo(0, x.size(), values.data());
    const std::vector<double> expected = normalized(values);
    // 99.0 marks any sample the function leaves unwritten.
    std::vector<double> out(x.size(), 99.0);
    ASSERT_TRUE(normalizedInto(x, out));
    ASSERT_EQ(out.size(), expected.size());
    for (std::size_t i = 0; i < out.size(); ++i) {
      // NaN is unequal to itself, so such samples are checked by kind and the others by exact
      // value.
      if (std::isnan(expected[i])) {
        ASSERT_TRUE(std::isnan(out[i])) << i;
      } else {
        ASSERT_EQ(out[i], expected[i]) << i;
      }
    }
  }
  std::vector<double> shorter(n - 1);
  EXPECT_FALSE(normalizedInto(cases[0], shorter));
}

TEST(Normalize, ZeroMeanUnitPopulationSdAndZerosForAConstant) {
  // The squared distances from 5 add up to 32, and 32 / 8 = 4 gives the sd of 2; dividing by 7
  // would be the sample sd. The first value becomes (2 - 5) / 2 = -1.5.
  const std::vector<double> y = normalized(std::vector<double>{2, 4, 4, 4, 5, 5, 7, 9});  // mean 5, sd 2
  const std::vector<double> expected = {-1.5, -0.5, -0.5, -0.5, 0, 0, 1, 2};
  ASSERT_EQ(y.size(), expected.size());
  for (std::size_t i = 0; i < y.size(); ++i) EXPECT_DOUBLE_EQ(y[i], expected[i]);
  // A constant has sd 0; zeros are returned in place of a division by it.
  EXPECT_EQ(normalized(std::vector<double>(5, 3.25)), std::vector<double>(5, 0.0));
  // A constant whose sum rounds: its mean is not the constant to the last bit.
  EXPECT_EQ(normalized(std::vector<double>(2000, 0.1)), std::vector<double>(2000, 0.0));
  EXPECT_TRUE(normalized({}).empty());
}

TEST(ReplaceChannel, WritesSaturatedRawCountsIntoItsOwnColumn) {
  Recording rec;
  rec.NumChannels = 2;
  rec.Ch_size = 5;
  rec.Dt = 0.1;
  rec.Ch_in_mV[0].assign(5, 0.0);
  rec.Ch_in_mV[1].assign(5, 0.0);
  // 77 marks places that must stay untouched, above all those of channel 0.
  rec.Data.assign(10, 77);
  rec.GainList[1] = 10;
  rec.Scale_factor[1] = 0.5;
  // raw = trunc(409.6 * 0.5 * (v * 10)) = trunc(2048 v), saturated to 16 bits.
  const CountMapping mapping{1.0 / (409.6 * 0.5 * 10), 0.0};
  // In counts these are 2048, -1.024, 204800, -204800 and 32747.52. Truncation goes towards zero,
  // giving -1 and 32747, and the two large ones stop at the 16-bit limits.
  const std::vector<double> y = {1.0, -0.0005, 100.0, -100.0, 15.99};
  replaceChannel(rec, 1, y, mapping);
  // The values themselves are not clipped: 100.0 stays in the channel although its count
  // saturates.
  EXPECT_EQ(rec.Ch_in_mV[1], y);
  const std::vector<std::int16_t> expected = {77, 2048, 77, -1, 77, 32767, 77, -32768, 77, 32747};
  EXPECT_EQ(rec.Data, expected);

  // A raw buffer shorter than the channel is written only within its bounds.
  rec.Data.assign(3, 0);
  replaceChannel(rec, 1, y, mapping);
  EXPECT_EQ(rec.Data, (std::vector<std::int16_t>{0, 2048, 0}));
}

// Scaling a channel still counts makes it a replaced channel without
// converting it whole; replaced values and values held scale in place; the
// counts are left as they were.
TEST(ScaleChannel, CountsValuesAndReplacedValuesScaleToTheSameBits) {
  // The two recordings hold the same signal, one as raw counts and one as doubles, so one serves
  // as the reference for the other.
  test::CountsAndValues r = test::noisyCounts(ChannelSamples::kBlockSize + 7, 3, 0.05, 13);
  std::vector<double> held(r.values.Ch_in_mV[2].size());
  for (std::size_t j = 0; j < held.size(); ++j) held[j] = 0.25 * static_cast<double>(j);
  // Replacing channel 2 gives the loop both kinds: channels 0 and 1 still as counts, channel 2 as
  // values. The reference gets the same values next.
  ASSERT_EQ(replaceChannel(r.counts, 2, held, {1.0, 0.0}), "");
  r.values.Ch_in_mV[2] = held;
  const double* where = r.counts.Ch_in_mV.replaced(2).data();
  // Taken after replaceChannel(), which itself rewrites channel 2's counts; an earlier copy would
  // differ for that reason.
  const std::vector<std::int16_t> counts(r.counts.Data.begin(), r.counts.Data.end());
  for (int c = 0; c < 3; ++c) {
    SCOPED_TRACE(c);
    // Multiplying by -1.7 rounds, so equal bits show that both ways do the same arithmetic in the
    // same order.
    ASSERT_TRUE(scaleChannel(r.counts, c, -1.7).ok());
    ASSERT_TRUE(scaleChannel(r.values, c, -1.7).ok());
    // Fetched after scaling, because channels 0 and 1 only get an array of values through it.
    const ChannelSamples x = r.counts.samples(c);
    const std::vector<double>& expected = r.values.Ch_in_mV[static_cast<std::size_t>(c)];
    ASSERT_EQ(x.size(), expected.size());
    EXPECT_TRUE(std::equal(expected.begin(), expected.end(), x.values));
    EXPECT_EQ(r.counts.Ch_in_mV.replaced(static_cast<std::size_t>(c)).size(), expected.size());
  }
  EXPECT_EQ(r.counts.samples(2).values, where);  // in place
  EXPECT_EQ(r.counts.Data, counts);
}

// A channel of a recording whose values would take more than the spill
// threshold: replacing it keeps its values in the file-backed mapping they
// were filtered into (moved, not copied), right to the last bit, and its
// counts follow; a copy of the recording is independent of it.
TEST(ReplaceChannel, ALongChannelStaysInItsSpillFileAndCopiesAreIndependent) {
  test::ScratchDir dir;
  // Locals go in reverse order, so the recordings and their buffers are released first, then this,
  // then the scratch directory it was given.
  const test::CacheHome cacheHome(dir.path());
  {
    // The threshold is in bytes and a value takes sizeof(double), so this length is 1001 values
    // past it.
    const std::size_t n = kSpillBytes / sizeof(double) + 1'001;
    auto frames = std::make_shared<std::vector<std::int16_t>>(2 * n);
    std::mt19937_64 rng(29);
    std::uniform_int_distribution<int> counts(-2'000, 2'000);
    for (std::int16_t& v : *frames) v = static_cast<std::int16_t>(counts(rng));
    Recording rec;
    rec.NumChannels = 2;
    rec.Ch_size = static_cast<std::int32_t>(n);
    rec.Dt = 0.05;
    // The recording uses the counts in place and shares their ownership, which lets the test
    // compare addresses with frames later.
    rec.Data.view(frames, frames->data(), frames->size());
    PerChannel<CountConversion> conversions{};
    conversions[0] = {0.0125, 0.0};
    conversions[1] = {-0.5, 2.0};
    rec.convertInBackground(conversions);
    // Nothing has converted channel 0 to doubles yet; the filter has to work from the counts.
    ASSERT_FALSE(rec.Ch_in_mV.ready(0));

    const FilterSettings s = settings(FilterType::LowPass, FilterDesign::Butterworth, 1000, 0, 4);
    // Both filter runs read through this view before replaceChannel() rewrites channel 0's counts.
    const ChannelSamples x = rec.samples(0);
    std::vector<double> expected(n);
    ASSERT_EQ(filterChannelInto(x, rec.Dt, s, expected), "");
    std::string error;
    ValueBuffer y = ValueBuffer::zeros(n, error);
    ASSERT_EQ(error, "");
    // The rest of the test is about spilled values, so it stops here if the buffer stayed in
    // memory.
    ASSERT_TRUE(y.spilled());
    ASSERT_EQ(filterChannelInto(x, rec.Dt, s, y.span()), "");
    // Noted before the move; finding the same address in the recording afterwards proves that no
    // copy was made.
    const double* where = y.data();
    const CountMapping mapping{0.0125, 0.0};
    ASSERT_EQ(replaceChannel(rec, 0, std::move(y), mapping), "");

    EXPECT_TRUE(rec.Ch_in_mV.spilled(0));
    EXPECT_TRUE(rec.Ch_in_mV.ready(0));
    const ChannelSamples replaced = rec.samples(0);
    EXPECT_EQ(replaced.values, where);
    ASSERT_EQ(replaced.size(), n);
    EXPECT_TRUE(std::equal(expected.begin(), expected.end(), replaced.values));
    // Channel 0 sits at the even places, 2 * i. First, middle and last are checked for the counts,
    // while the values are compared in full.
    for (std::size_t i : {std::size_t{0}, n / 2, n - 1}) EXPECT_EQ(rec.Data[2 * i], rawCount(expected[i], mapping));
    EXPECT_FALSE(rec.Ch_in_mV.ready(1));  // the other channel is still counts

    // The copy gets its own spilled values at another address but shares the counts, which are not
    // changed by the write below.
    const Recording copy = rec;
    EXPECT_TRUE(copy.Ch_in_mV.spilled(0));
    EXPECT_NE(copy.samples(0).values, where);
    EXPECT_EQ(copy.samples(1).counts, frames->data() + 1);  // shares the counts
    // Written to the source after copying; the copy must still show the filtered value.
    rec.Ch_in_mV.replaced(0)[5] = 1e6;
    EXPECT_EQ(copy.samples(0)[5], expected[5]);
    // Sample 7 of channel 1 is count 2 * 7 + 1 = 15. Asking for the channel as doubles converts it
    // in the copy alone.
    EXPECT_EQ(copy.Ch_in_mV[1][7], -0.5 * (*frames)[15] + 2.0);
    EXPECT_FALSE(rec.Ch_in_mV.ready(1));  // copying converted nothing in the source

    // Asked for whole, the spilled values are copied onto the heap; a view
    // taken before stays readable.
    const Recording& constant = rec;
    EXPECT_EQ(constant.Ch_in_mV[0][n - 1], expected[n - 1]);
    // The view still shows the 1e6 written above, so the old mapping has to outlive the move to
    // the heap.
    EXPECT_EQ(replaced[5], 1e6);
    EXPECT_FALSE(rec.Ch_in_mV.spilled(0));
  }
}

}  // namespace
}  // namespace vantrel
