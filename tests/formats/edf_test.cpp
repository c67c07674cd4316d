// EDF and EDF+ import and export: the range and record-length rules of the
// writer, round trips through our writer and reader, MNE reading our files
// (values within one quantisation step, annotations), files built by hand
// per the standard and written by biosig-tools read by us, and the table of
// bad headers.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <limits>

#include "formats/abf_reader.h"
#include "formats/edf_reader.h"
#include "formats/edf_writer.h"
#include "formats/recording_io.h"
#include "support/edf_builder.h"
#include "support/paths.h"
#include "support/python_oracle.h"
#include "support/run_command.h"
#include "support/biosig_copy.h"
#include "support/scratch_dir.h"

namespace vantrel {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

TEST(EdfScale, RangeIsWidenedToHoldEveryValueInEightCharacters) {
  // The range is compared as text because the header stores it in fields of eight characters, and
  // it is that text a reader scales by.
  struct Case {
    std::vector<double> values;
    const char* minText;
    const char* maxText;
  };
  // Limits are rounded outwards: -61.81513 becomes -61.8152 and 36.4950612 becomes 36.49507. A
  // constant channel gets a range from zero to twice its value, since equal limits would give a
  // step of zero, and a channel of zeros or without finite values gets -1 to 1. NaN and infinity
  // are passed over when the limits are sought. Very small values end at 0.000001, the finest
  // plain decimal that fits.
  const std::vector<Case> cases = {
      {{-61.81513, 36.4950612, 0.0}, "-61.8152", "36.49507"},
      {{0.0, 0.0}, "-1", "1"},
      {{5.0}, "0", "10"},
      {{-3.0, -3.0}, "-6", "0"},
      {{kNaN, kNaN}, "-1", "1"},
      {{kNaN, 2.5, -std::numeric_limits<double>::infinity(), 3.5}, "2.5", "3.5"},
      {{1e-9, 2e-9}, "0", "0.000001"},
      {{-1234567.89, 98765432.1}, "-1234568", "98765433"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.minText);
    const Result<EdfScale> s = edfScaleFor(c.values, 0, static_cast<std::int64_t>(c.values.size()));
    ASSERT_TRUE(s.ok()) << s.error;
    EXPECT_EQ(s.value.minText, c.minText);
    EXPECT_EQ(s.value.maxText, c.maxText);
    for (double v : c.values) {
      if (std::isfinite(v)) {
        // Rounding to the nearest would fail here: -61.8151 lies above the value -61.81513, which
        // would then be outside the range.
        EXPECT_TRUE(v >= s.value.physicalMin && v <= s.value.physicalMax) << v;
      }
    }
  }
  // 150000000 needs nine characters, so no range can be written and the call has to fail.
  const std::vector<double> huge = {0.0, 1.5e8};
  EXPECT_FALSE(edfScaleFor(huge, 0, 2).ok());
}

TEST(EdfRecordLength, DividesTheRecordingWithAnExactDuration) {
  // The first three fields are the input; expected is the samples per record for one channel, and
  // duration is that record's length in seconds.
  struct Case {
    std::int64_t samples;
    int channels;
    double dtMs;
    std::int64_t expected;
    const char* duration;
  };
  // In the first row 7500 samples of 4 channels at 2 bytes make 60000 bytes; the next larger
  // divisor of 600000, 8000, would make 64000 and pass the limit. In the 1/3 ms row 3000 samples
  // last exactly one second. In the 1024 row one second would be 50 samples, so the minimum of 256
  // decides and the record lasts 5.12 s.
  const std::vector<Case> cases = {
      {600000, 4, 0.1, 7500, "0.75"},          // 61440 bytes bound the record
      {600000, 1, 0.1, 10000, "1"},            // one second
      {9973, 2, 0.1, 9973, "0.9973"},          // prime: the whole recording
      {4, 1, 0.1, 4, "0.0004"},                // shorter than 256 samples
      {30000, 1, 1.0 / 3.0, 3000, "1"},        // 1/3 ms: only multiples of 3 are exact
      {1000003, 1, 0.1, 1000003, "100.0003"},  // prime and long: one record, beyond 1 s
      {1024, 1, 20.0, 256, "5.12"},
      {180, 1, 604000.0 / 6, 3, "302"},  // 100 s steps: the shortest exact record, beyond 1 s            //
                                         // 20 ms steps: 256 samples is the smallest useful
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.samples);
    const std::int64_t n = edfSamplesPerRecord(c.samples, c.channels, c.dtMs);
    EXPECT_EQ(n, c.expected);
    // A record length that divides the recording leaves no part-filled last record, so no padding
    // samples come back on reading.
    EXPECT_EQ(c.samples % n, 0);
    // The duration has to be exact as text, because a reader derives the sampling interval from
    // it.
    EXPECT_EQ(edfDurationText(n, c.dtMs), c.duration);
  }
}

// A recording with channels of very different ranges, as a reader of a value
// format leaves it.
Recording sampleRecording() {
  Recording rec;
  rec.NumChannels = 3;
  rec.Ch_size = 3000;
  rec.Dt = 0.1;
  rec.Max_t_in_data = 300.0;
  // Channel 0 swings about 40 around -65, channel 1 stays within 0.001 of zero, and channel 2
  // jumps in steps of 12000 up to 588000 with one NaN at sample 2000. One scale shared by the
  // three would flatten channel 1 to nothing.
  for (int j = 0; j < rec.Ch_size; ++j) {
    rec.Ch_in_mV[0].push_back(-65.0 + 40.0 * std::sin(j * 0.01) + 0.001 * (j % 7));
    rec.Ch_in_mV[1].push_back(1e-3 * std::cos(j * 0.37));
    rec.Ch_in_mV[2].push_back(j < 100 ? 2.5 : j == 2000 ? kNaN : 12000.0 * (j % 50));
  }
  // An empty name and a name with a two-byte UTF-8 letter test what the writer puts into labels,
  // which must be printable ASCII.
  rec.texts.names = {"Vm", "", "Stim \xC3\xA9"};
  rec.Units[0] = "mV";
  rec.unitLabel[1] = "\xC2\xB5V";
  rec.Units[2] = "pA";
  rec.texts.filename = "cell 7.tvk";
  // Entries 8 to 13 hold year, month, day, hour, minute and second, the same places the .dat
  // reader fills.
  rec.Specifications[8] = 2024;
  rec.Specifications[9] = 3;
  rec.Specifications[10] = 14;
  rec.Specifications[11] = 10;
  rec.Specifications[12] = 30;
  rec.Specifications[13] = 5;
  return rec;
}

// Each entry is onset and duration in milliseconds, then the text. The last onset, 299.9, falls on
// the final sample of the 300 ms recording.
const std::vector<Annotation> kAnnotations = {
    {12.3, 0.0, "Spike ch0"}, {150.0, 20.5, "Event \xC3\xA9t\xC3\xA9"}, {299.9, 0.0, "Peak max ch1"}};

// The largest difference between the values read back and those written,
// in quantisation steps of the written channel.
double largestStepError(const Recording& rec, const Recording& back, int c) {
  // The scale is worked out again over the whole channel, so the step matches the file's only if
  // the whole recording was written and not a window of it.
  const Result<EdfScale> scale = edfScaleFor(rec.Ch_in_mV[c], 0, rec.Ch_size);
  double worst = 0.0;
  for (int j = 0; j < rec.Ch_size; ++j) {
    const double v = rec.Ch_in_mV[c][j];
    // Samples are stored as integers, which cannot express NaN, so there is nothing to compare at
    // such a place.
    if (!std::isfinite(v)) continue;
    worst = std::max(worst, std::abs(back.Ch_in_mV[c][j] - v) / scale.value.step());
  }
  return worst;
}

TEST(EdfRoundTrip, ValuesWithinHalfAStepAnnotationsLabelsUnitsAndDateComeBack) {
  const Recording rec = sampleRecording();
  test::ScratchDir dir;
  const auto path = dir / "r.edf";
  const std::vector<int> channels = {0, 1, 2};
  // The pair is a half-open range of samples, here the whole recording.
  ASSERT_TRUE(writeEdfFile(rec, rec.texts, channels, {0, rec.Ch_size}, kAnnotations, path).ok());

  const Result<Recording> read = readRecording(path);
  ASSERT_TRUE(read.ok()) << read.error;
  const Recording& back = read.value;
  EXPECT_TRUE(back.readWarnings.empty());
  ASSERT_EQ(back.NumChannels, 3);
  ASSERT_EQ(back.Ch_size, 3000);
  EXPECT_DOUBLE_EQ(back.Dt, 0.1);
  // Rounding to the nearest integer costs at most half a step; the small extra allows for
  // floating-point error in the division.
  for (int c = 0; c < 3; ++c) EXPECT_LE(largestStepError(rec, back, c), 0.5 + 1e-6) << "channel " << c;
  EXPECT_EQ(back.texts.names[0], "Vm");
  // The unnamed channel gets a label made from its index. In the next name each of the two bytes
  // of the accented letter turns into its own question mark.
  EXPECT_EQ(back.texts.names[1], "Channel 1");
  EXPECT_EQ(back.texts.names[2], "Stim ??");
  // The micro sign is not ASCII either, but it is replaced by u and not by question marks, so the
  // unit keeps its meaning.
  EXPECT_EQ(back.shownUnit(1), "uV");
  EXPECT_EQ(back.shownUnit(2), "pA");
  EXPECT_EQ(back.texts.date, "2024-03-14");
  EXPECT_EQ(back.texts.time, "10:30:05");
  // The source file name travels in the recording identification, where spaces separate the parts;
  // its own space therefore becomes an underscore.
  EXPECT_EQ(back.texts.comment, "Startdate 14-MAR-2024 cell_7.tvk X X");
  ASSERT_EQ(back.annotations.size(), kAnnotations.size());
  for (std::size_t i = 0; i < kAnnotations.size(); ++i) {
    EXPECT_NEAR(back.annotations[i].onsetMs, kAnnotations[i].onsetMs, 1e-9);
    EXPECT_NEAR(back.annotations[i].durationMs, kAnnotations[i].durationMs, 1e-9);
    // Unlike labels, annotation texts keep their UTF-8 letters.
    EXPECT_EQ(back.annotations[i].text, kAnnotations[i].text);
  }

  // A window keeps the annotations inside it, timed from its start.
  ASSERT_TRUE(writeEdfFile(rec, rec.texts, channels, {1000, 2000}, kAnnotations, dir / "w.edf").ok());
  const Result<Recording> window = readEdf(dir / "w.edf");
  ASSERT_TRUE(window.ok()) << window.error;
  ASSERT_EQ(window.value.annotations.size(), 1u);
  EXPECT_NEAR(window.value.annotations[0].onsetMs, 50.0, 1e-9);
}

TEST(EdfRoundTrip, ManyAnnotationsInOneRecordAreSpreadOverTheRecords) {
  Recording rec = sampleRecording();
  std::vector<Annotation> spikes;
  // All 2000 onsets lie between 299.0 and 299.9995 ms, within the time of ten samples. If each
  // record had to reserve room for the fullest one, such a crowd would inflate the file.
  for (int i = 0; i < 2000; ++i) spikes.push_back({299.0 + i * 0.0005, 0.0, "Spike ch0"});
  test::ScratchDir dir;
  const std::vector<int> one = {0};
  // One channel makes 6000 bytes of samples, and the size limit below comes to 86000 bytes with
  // the annotations and a margin.
  ASSERT_TRUE(writeEdfFile(rec, rec.texts, one, {0, rec.Ch_size}, spikes, dir / "s.edf").ok());
  const Result<Recording> back = readEdf(dir / "s.edf");
  ASSERT_TRUE(back.ok()) << back.error;
  ASSERT_EQ(back.value.annotations.size(), spikes.size());
  EXPECT_NEAR(back.value.annotations.back().onsetMs, spikes.back().onsetMs, 1e-9);
  // The file stays of the order of its samples plus its annotations.
  EXPECT_LT(std::filesystem::file_size(dir / "s.edf"), 2u * 3000 + 2000u * 30 + 20000);
}

// MNE's reading of an EDF file: per channel the largest difference from the
// values in `expected` (raw doubles, channel after channel) in units of the
// step MNE's own scaling gives, then one line per annotation.
std::string mneReport(const std::filesystem::path& edf, const std::filesystem::path& expected, int channels) {
  // The script prints nothing but numbers, three to a line, so that numberLines can parse it; for
  // this reason an annotation's text is given as its length. MNE returns volts, which the scale
  // table turns back into mV or uV, and other units such as pA are left as they are. np.fromfile
  // reads 64-bit floats by default, matching the raw doubles, and samples whose expected value is
  // not finite are left out.
  return test::runPython(
      "import mne, numpy as np\n"
      "raw = mne.io.read_raw_edf(\"" +
      edf.string() +
      "\", preload=True, verbose=\"error\")\n"
      "data = raw.get_data()\n"
      "want = np.fromfile(\"" +
      expected.string() + "\").reshape(" + std::to_string(channels) +
      ", -1)\n"
      "scale = {\"mV\": 1e3, \"uV\": 1e6, \"\\u00b5V\": 1e6}\n"
      "for i, name in enumerate(raw.ch_names):\n"
      "    got = data[i] * scale.get(raw._orig_units.get(name, \"\"), 1.0)\n"
      "    ok = np.isfinite(want[i])\n"
      "    step = (got.max() - got.min()) / 65535 if got.max() > got.min() else 1.0\n"
      "    print(raw.info[\"sfreq\"], np.max(np.abs(got[ok] - want[i][ok])) / (np.ptp(want[i][ok]) / 65535 "
      "if np.ptp(want[i][ok]) > 0 else 1.0), np.max(np.abs(got[ok] - want[i][ok])))\n"
      "for a in raw.annotations:\n"
      "    print(a[\"onset\"], a[\"duration\"], len(a[\"description\"]))\n");
}

TEST(EdfOracle, MneReadsOurFileWithinOneStepAndSeesTheAnnotations) {
  // Without Python, MNE or numpy there is nothing to compare with, so the test is skipped instead
  // of failing.
  if (const std::string missing = test::pythonModulesMissing("mne, numpy"); !missing.empty())
    GTEST_SKIP() << missing;
  const Recording rec = sampleRecording();
  test::ScratchDir dir;
  const std::vector<int> channels = {0, 1, 2};
  ASSERT_TRUE(writeEdfFile(rec, rec.texts, channels, {0, rec.Ch_size}, kAnnotations, dir / "m.edf").ok());
  std::vector<double> all;
  // Channels must follow one another whole, because the script reshapes the values into one row
  // per channel.
  for (int c = 0; c < 3; ++c) all.insert(all.end(), rec.Ch_in_mV[c].begin(), rec.Ch_in_mV[c].end());
  test::writeDoubles(dir / "want.bin", all);

  const auto lines = test::numberLines(mneReport(dir / "m.edf", dir / "want.bin", 3));
  // Three channel lines and three annotation lines are due. The count is checked first because the
  // loops below index into the lines.
  ASSERT_EQ(lines.size(), 3 + kAnnotations.size()) << "MNE gave no report";
  for (int c = 0; c < 3; ++c) {
    SCOPED_TRACE(c);
    ASSERT_EQ(lines[c].size(), 3u);
    // 0.1 ms between samples is 10000 Hz.
    EXPECT_DOUBLE_EQ(lines[c][0], 10000.0);
    // In steps of the written range (which is a little wider than the values' own).
    const double step = edfScaleFor(rec.Ch_in_mV[c], 0, rec.Ch_size).value.step();
    EXPECT_LE(lines[c][2], step) << "largest difference " << lines[c][2] << ", step " << step;
    std::printf("channel %d: step %.3g, largest difference %.3g\n", c, step, lines[c][2]);
  }
  for (std::size_t i = 0; i < kAnnotations.size(); ++i) {
    const auto& a = lines[3 + i];
    ASSERT_EQ(a.size(), 3u);
    // MNE gives seconds where annotations here are in milliseconds.
    EXPECT_NEAR(a[0], kAnnotations[i].onsetMs / 1000.0, 1e-9);
    EXPECT_NEAR(a[1], kAnnotations[i].durationMs / 1000.0, 1e-9);
  }
}

// A two-record EDF+ file with one ordinary signal (0.1 units per count) and
// an annotation signal.
test::EdfImage handBuilt() {
  test::EdfImage image;
  test::EdfSignal fp1;
  // Two records of four samples, with both ends of the 16-bit range among them.
  fp1.samples = {{0, 123, -456, 32767}, {-32768, 1, 2, 3}};
  // EDF+ gives annotation times in seconds, so +0.5 and 0.25 must come back as 500 and 250 ms.
  // This signal is not counted as a channel by the reader.
  image.signals = {fp1, test::edfAnnotationSignal(2, 15, 1.0, test::edfTal("+0.5", "Blink", "0.25"))};
  return image;
}

TEST(EdfReader, ReadsAHandBuiltFileOfTheStandard) {
  test::ScratchDir dir;
  test::writeBytes(dir / "h.edf", handBuilt().bytes());
  const Result<Recording> r = readRecording(dir / "h.edf");
  ASSERT_TRUE(r.ok()) << r.error;
  const Recording& rec = r.value;
  ASSERT_EQ(rec.NumChannels, 1);
  // Four samples in a record of one second are 250 ms apart.
  EXPECT_DOUBLE_EQ(rec.Dt, 250.0);
  const std::vector<double> expected = {0, 12.3, -45.6, 3276.7, -3276.8, 0.1, 0.2, 0.3};
  ASSERT_EQ(rec.Ch_in_mV[0].size(), expected.size());
  for (std::size_t j = 0; j < expected.size(); ++j) EXPECT_NEAR(rec.Ch_in_mV[0][j], expected[j], 1e-9);
  // Data keeps the stored count 123, while Ch_in_mV holds it scaled to 12.3.
  EXPECT_EQ(rec.Data[1], 123);
  EXPECT_EQ(rec.texts.names[0], "Fp1");
  EXPECT_EQ(rec.Units[0], "uV");
  EXPECT_EQ(rec.texts.date, "2002-03-02");
  ASSERT_EQ(rec.annotations.size(), 1u);
  EXPECT_EQ(rec.annotations[0], (Annotation{500.0, 250.0, "Blink"}));
}

// One change to the image from handBuilt and its outcome. A non-empty error means the file must be
// refused; otherwise it must open with the given warning.
struct BadHeader {
  const char* name;
  std::function<void(test::EdfImage&)> change;
  const char* error;    // empty when the file opens
  const char* warning;  // with the warning it must then give (may be empty)
};

TEST(EdfReader, BadHeadersGiveDefinedBehaviourAndAClearMessage) {
  // Damage that still leaves whole records readable gives a warning, while a header that cannot be
  // interpreted gives an error. Messages count signals and records from 1, so tals[1] is data
  // record 2. Where the header length is wrong, two signals need 256 + 2 * 256 = 768 bytes.
  const std::vector<BadHeader> cases = {
      {"records -1 while recording", [](test::EdfImage& e) { e.recordsField = "-1"; }, "",
       "gives the number of data records as -1 (still recording); the 2 whole records"},
      {"more records than bytes", [](test::EdfImage& e) { e.recordsField = "99999999"; }, "",
       "gives 99999999 data records but the file holds 2"},
      {"bytes past the last record",
       [](test::EdfImage& e) {
         e.trailing = {1, 2, 3};
       },
       "", "3 bytes after the last data record are ignored"},
      {"non-ASCII label", [](test::EdfImage& e) { e.signals[0].label = "Fp\xC3\xA9"; }, "",
       "signal label holds characters outside printable ASCII"},
      {"a TAL without its sign", [](test::EdfImage& e) { e.signals[1].tals[1] = "7\x14x\x14"; }, "",
       "an annotation list of data record 2 cannot be read"},
      {"channels of different rates",
       [](test::EdfImage& e) {
         // The copy goes in between Fp1 and the annotations. With eight samples in a one-second
         // record it runs at 8 Hz beside the 4 Hz of Fp1.
         test::EdfSignal ecg = e.signals[0];
         ecg.label = "ECG";
         ecg.samplesPerRecord = 8;
         e.signals.insert(e.signals.begin() + 1, ecg);
       },
       "different sampling rates (Fp1 4 Hz, ECG 8 Hz); one rate is held", ""},
      {"discontinuous", [](test::EdfImage& e) { e.reserved = "EDF+D"; },
       "EDF+D (discontinuous) recordings are not read", ""},
      {"not EDF",
       [](test::EdfImage& e) {
         // The literal is split because a hex escape takes in all hex digits that follow, and the
         // B of BIOSEMI would be read as part of it.
         e.version =
             "\xFF"
             "BIOSEMI";
       },
       "is not an EDF file", ""},
      {"signal count beyond the file", [](test::EdfImage& e) { e.signalsField = "9999"; },
       "the header describes 9999 signals, more than the file holds", ""},
      {"signal count not a number", [](test::EdfImage& e) { e.signalsField = "x"; }, "number of signals", ""},
      {"header length wrong", [](test::EdfImage& e) { e.headerBytesField = "256"; },
       "the header length field gives 256 bytes where 2 signals need 768", ""},
      {"records not a number", [](test::EdfImage& e) { e.recordsField = "\xB5"; },
       "number of data records is not a number", ""},
      {"duration zero", [](test::EdfImage& e) { e.recordDuration = "0"; }, "data-record duration \"0\"", ""},
      {"digital range empty", [](test::EdfImage& e) { e.signals[0].digitalMax = "-32768"; },
       "signal 1 (Fp1): the digital minimum is not below the digital maximum", ""},
      {"physical range empty", [](test::EdfImage& e) { e.signals[0].physicalMax = "-3276.8"; },
       "the physical minimum equals the physical maximum", ""},
      {"physical minimum not a number", [](test::EdfImage& e) { e.signals[0].physicalMin = "abc"; },
       "a physical or digital minimum or maximum is not a number", ""},
      {"samples per record beyond the file",
       [](test::EdfImage& e) { e.signals[0].samplesField = "99999999"; },
       "samples per data record are not a possible count", ""},
      {"only annotations", [](test::EdfImage& e) { e.signals.erase(e.signals.begin()); },
       "holds no signal other than annotations", ""},
      {"no whole record",
       [](test::EdfImage& e) {
         // The header still claims one record, but neither signal has any data behind it.
         e.recordsField = "1";
         e.signals[0].samples.clear();
         e.signals[1].tals.clear();
       },
       "holds no whole data record", ""},
  };
  test::ScratchDir dir;
  for (const BadHeader& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts from a fresh image, so changes do not add up.
    test::EdfImage image = handBuilt();
    c.change(image);
    test::writeBytes(dir / "bad.edf", image.bytes());
    const Result<Recording> r = readRecording(dir / "bad.edf");
    if (*c.error != '\0') {
      ASSERT_FALSE(r.ok());
      EXPECT_NE(r.error.find(c.error), std::string::npos) << r.error;
      // The message must name the file as well as the fault.
      EXPECT_NE(r.error.find("bad.edf"), std::string::npos) << r.error;
      continue;
    }
    ASSERT_TRUE(r.ok()) << r.error;
    // Despite the warning both whole records are kept, 2 * 4 samples.
    EXPECT_EQ(r.value.Ch_size, 8);
    std::string warnings;
    // The warnings are joined so that the expected one is found at whatever place it stands.
    for (const std::string& w : r.value.readWarnings) warnings += w + "\n";
    EXPECT_NE(warnings.find(c.warning), std::string::npos) << warnings;
  }
}

TEST(EdfReader, ReadsTheEdfThatBiosigWritesFromAnAbfRecording) {
  test::ScratchDir dir;
  const auto edf = dir / "biosig.edf";
  const std::string why = test::writeWithBiosig("EDF", edf);
  // An empty text means the file was written, one starting with "failed:" is a real failure, and
  // other texts are reasons to skip. The failure has to be tested first, or it would pass as a
  // skip.
  ASSERT_FALSE(why.starts_with("failed:")) << why;
  if (!why.empty()) GTEST_SKIP() << why;

  const Result<Recording> ours = readEdf(edf);
  ASSERT_TRUE(ours.ok()) << ours.error;
  // The ABF recording that biosig converted, read by our own reader, supplies the expected values.
  const Result<Recording> reference = readAbf(test::biosigSourceAbf());
  ASSERT_TRUE(reference.ok()) << reference.error;
  const Recording& a = ours.value;
  const Recording& b = reference.value;
  ASSERT_EQ(a.NumChannels, b.NumChannels);
  ASSERT_EQ(a.Ch_size, b.Ch_size);
  EXPECT_NEAR(a.Dt, b.Dt, 1e-9);
  // save2gdf rounds the physical range it writes to 8 characters rather than
  // widening it, so its samples stand for the ABF values to within a step and
  // a little more.
  std::vector<double> all;
  for (int c = 0; c < a.NumChannels; ++c) {
    // One count expressed in the channel's own unit.
    const double step = a.Voltsperbit / a.Scale_factor[c];
    const double largest = test::largestDifference(a, b, c);
    EXPECT_LE(largest, 2 * step) << "channel " << c;
    all.insert(all.end(), a.Ch_in_mV[c].begin(), a.Ch_in_mV[c].end());
  }
  // MNE reads the same file to the same values.
  if (const std::string missing = test::pythonModulesMissing("mne, numpy"); !missing.empty())
    GTEST_SKIP() << missing;
  test::writeDoubles(dir / "ours.bin", all);
  const auto lines = test::numberLines(mneReport(edf, dir / "ours.bin", a.NumChannels));
  // At least, not exactly, this many lines: annotation lines may follow those of the channels.
  ASSERT_GE(lines.size(), static_cast<std::size_t>(a.NumChannels)) << "MNE gave no report";
  for (int c = 0; c < a.NumChannels; ++c) {
    ASSERT_EQ(lines[c].size(), 3u);
    // Both readers scale the same stored integers by the same header fields, so the limit is
    // floating-point error and not a quantisation step.
    EXPECT_LE(lines[c][2], 1e-9) << "channel " << c;
  }
}

}  // namespace
}  // namespace vantrel
