// ATF import and export: round trips through our writer and reader, the
// variants other programs write, what the reader refuses, and a file written
// by biosig-tools (save2gdf) from a real ABF recording.

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <sstream>

#include "formats/abf_reader.h"
#include "formats/atf_reader.h"
#include "formats/atf_writer.h"
#include "formats/recording_io.h"
#include "support/paths.h"
#include "support/python_oracle.h"
#include "support/run_command.h"
#include "support/biosig_copy.h"
#include "support/scratch_dir.h"

namespace vantrel {
namespace {

// A recording of value channels as a reader of a value format leaves it.
Recording valueRecording(const std::vector<std::vector<double>>& channels, double dtMs) {
  // This fills in values in Ch_in_mV and puts no counts in Data. Units, names and the sweep table
  // keep their defaults, so a test sets what it needs afterwards.
  Recording rec;
  rec.NumChannels = static_cast<std::int16_t>(channels.size());
  // The length is taken from the first channel alone, so callers pass at least one channel and
  // give them all the same number of samples.
  rec.Ch_size = static_cast<std::int32_t>(channels.front().size());
  rec.Dt = dtMs;
  // The end time lies one interval past the last sample: 5 samples at 0.05 ms give 0.25 ms, while
  // the last sample is at 0.2 ms.
  rec.Max_t_in_data = rec.Ch_size * dtMs;
  for (std::size_t c = 0; c < channels.size(); ++c) rec.Ch_in_mV[c] = channels[c];
  return rec;
}

// Binary mode keeps line ends as they are on disk. A file that cannot be opened gives an empty
// string, so the caller's text search fails rather than this helper.
std::string readText(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// The samples mix magnitudes from 1e-9 to 3.0e7 and include 0.30000000000000004, which needs 17
// significant digits. A writer that printed fewer digits would fail the exact comparison. Negative
// zero compares equal to zero, so its sign is not checked.
TEST(AtfRoundTrip, ValuesNamesUnitsAndCommentComeBackExactly) {
  Recording rec =
      valueRecording({{-65.25, 1e-9, 3.0e7, -0.0, 12.5}, {0.1, 0.2, 0.30000000000000004, -1, 2}}, 0.05);
  // A double quote would end a quoted ATF title early, so the name is expected back with single
  // quotes in its place.
  rec.texts.names[0] = "Vm \"soma\"";
  // An empty name comes back as a default built from the channel index, which counts from zero:
  // "Channel 1" is the second channel.
  rec.texts.names[1] = "";
  rec.Units[0] = "mV";
  // The label holds a UTF-8 micro sign. It must survive in the shown unit, while Units[1] comes
  // back as the plain "uV".
  rec.unitLabel[1] = "\xC2\xB5V";
  // A header record is one line of tab-separated fields, so the line break and the tab are both
  // expected back as spaces.
  rec.texts.comment = "first line\nsecond\tline";
  test::ScratchDir dir;
  const auto path = dir / "r.atf";
  const std::vector<int> channels = {0, 1};
  ASSERT_TRUE(writeAtfFile(rec, rec.texts, channels, {0, rec.Ch_size}, path).ok());

  const Result<Recording> back = readRecording(path);
  ASSERT_TRUE(back.ok()) << back.error;
  const Recording& r = back.value;
  EXPECT_TRUE(r.readWarnings.empty());
  ASSERT_EQ(r.NumChannels, 2);
  ASSERT_EQ(r.Ch_size, 5);
  EXPECT_DOUBLE_EQ(r.Dt, 0.05);
  for (int c = 0; c < 2; ++c) EXPECT_EQ(r.Ch_in_mV[c], rec.Ch_in_mV[c]) << "channel " << c;
  EXPECT_EQ(r.texts.names[0], "Vm 'soma'");
  EXPECT_EQ(r.texts.names[1], "Channel 1");
  EXPECT_EQ(r.shownUnit(0), "mV");
  EXPECT_EQ(r.shownUnit(1), "\xC2\xB5V");
  EXPECT_EQ(r.Units[1], "uV");
  EXPECT_EQ(r.texts.comment, "first line second line");
  EXPECT_TRUE(r.sweepTable.empty());
  // Data holds counts that stand for the values to within one count.
  for (int c = 0; c < 2; ++c) {
    const double step = r.Voltsperbit / r.Scale_factor[c];
    // Data interleaves the channels, two per sample time here, so sample 3 of channel 1 is at
    // index 3 * 2 + 1 = 7.
    for (int j = 0; j < r.Ch_size; ++j)
      EXPECT_NEAR(r.Data[static_cast<std::size_t>(j * 2 + c)] * step, r.Ch_in_mV[c][j], step)
          << c << " " << j;
  }
}

// Two channels of three 2-sample sweeps become one time column and six data columns over two rows.
// Reading must undo this: it joins the columns of a channel end to end and rebuilds the same sweep
// table.
TEST(AtfRoundTrip, SweepsBecomeColumnsAndComeBackAsSweeps) {
  Recording rec = valueRecording({{1, 2, 3, 4, 5, 6}, {10, 20, 30, 40, 50, 60}}, 1.0);
  rec.texts.names[0] = "A";
  rec.texts.names[1] = "A";  // the same name twice still gives two channels
  // An entry is the index of a sweep's first sample and its number of samples.
  rec.sweepTable = {{0, 2}, {2, 2}, {4, 2}};
  test::ScratchDir dir;
  const std::vector<int> both = {0, 1};
  ASSERT_TRUE(writeAtfFile(rec, rec.texts, both, {0, 6}, dir / "s.atf").ok());
  const std::string text = readText(dir / "s.atf");
  // The columns run through the channels of sweep 1 before sweep 2 begins. The repeated name gets
  // a suffix, "A 1", because the reader could not tell two channels called "A" from further sweeps
  // of one.
  EXPECT_NE(text.find("\"Time (ms)\"\t\"A #1 (V)\"\t\"A 1 #1 (V)\"\t\"A #2 (V)\""), std::string::npos)
      << text;

  const Result<Recording> back = readRecording(dir / "s.atf");
  ASSERT_TRUE(back.ok()) << back.error;
  EXPECT_EQ(back.value.sweepTable, rec.sweepTable);
  EXPECT_EQ(back.value.Ch_in_mV[0], rec.Ch_in_mV[0]);
  EXPECT_EQ(back.value.Ch_in_mV[1], rec.Ch_in_mV[1]);

  // A window of an episodic recording is one continuous stretch.
  ASSERT_TRUE(writeAtfFile(rec, rec.texts, both, {1, 5}, dir / "w.atf").ok());
  const Result<Recording> window = readRecording(dir / "w.atf");
  ASSERT_TRUE(window.ok()) << window.error;
  EXPECT_TRUE(window.value.sweepTable.empty());
  // The range is half open: {1, 5} takes samples 1 to 4, cutting into the first and last sweeps,
  // so the sweep table no longer fits it.
  EXPECT_EQ(window.value.Ch_in_mV[1], (std::vector<double>{20, 30, 40, 50}));

  // Sweeps side by side share one time column and so need equal lengths. The message counts sweeps
  // from 1.
  rec.sweepTable = {{0, 2}, {2, 4}};
  const Status unequal = writeAtfFile(rec, rec.texts, both, {0, 6}, dir / "u.atf");
  EXPECT_NE(unequal.error.find("sweep 1 has 2 samples and sweep 2 has 4"), std::string::npos)
      << unequal.error;
  // A refused export must not leave a partial or empty file behind.
  EXPECT_FALSE(std::filesystem::exists(dir / "u.atf"));
}

// One accepted file: its full text, the interval expected in ms, and the values expected in the
// last channel, with its sweeps joined in order.
struct AtfText {
  const char* name;
  const char* text;
  double dtMs;
  std::vector<double> lastChannel;
};

// The interval follows from the time column and its unit: a step of 20 in us is 0.02 ms, and a
// bare "Time" counts as seconds, so a step of 2 is 2000 ms. In the Signals= case both data columns
// belong to "IN 0", so they are two sweeps of one channel and give 1, 2, 3, 4.
TEST(AtfReader, AcceptsWhatOtherProgramsWrite) {
  const std::vector<AtfText> cases = {
      {"tabs, seconds, quoted",
       "ATF\t1.0\n0\t2\n\"Time (s)\"\t\"I (pA)\"\n0\t1.5\n0.001\t-2\n",
       1.0,
       {1.5, -2}},
      {"commas and CR LF",
       "ATF,1.0\r\n0,3\r\n\"Time (ms)\",\"a (mV)\",\"b (mV)\"\r\n0,1,2\r\n0.5,3,4\r\n",
       0.5,
       {2, 4}},
      {"bare titles, trailing tab", "ATF\t1.0\n0\t2\nTime (us)\tV (mV)\t\n0\t7\t\n20\t8\t\n", 0.02, {7, 8}},
      {"more records than declared, blank lines",
       "ATF\t1.0\n1\t2\n\"A=1\"\n\"B=x, y\"\n\n\"Time\"\t\"x\"\n0\t1\n2\t+2e1\n\n",
       2000.0,
       {1, 20}},
      {"Signals= record naming two columns of one signal",
       "ATF\t1.0\n1\t3\n\"Signals=\"\t\"IN 0\"\t\"IN 0\"\n\"Time (ms)\"\t\"Trace #1 (pA)\"\t\"Trace #2 "
       "(pA)\"\n0\t1\t3\n1\t2\t4\n",
       1.0,
       {1, 2, 3, 4}},
  };
  test::ScratchDir dir;
  for (const AtfText& c : cases) {
    SCOPED_TRACE(c.name);
    // The temporary stream is closed at the end of this statement, so the text is on disk before
    // the reader opens it. Opening it also empties the file left by the previous case.
    std::ofstream(dir / "a.atf", std::ios::binary) << c.text;
    const Result<Recording> r = readAtf(dir / "a.atf");
    ASSERT_TRUE(r.ok()) << r.error;
    EXPECT_NEAR(r.value.Dt, c.dtMs, 1e-12);
    // Checking the last channel suits files of one or two channels and shows that columns after
    // the first are split correctly.
    EXPECT_EQ(r.value.Ch_in_mV[r.value.NumChannels - 1], c.lastChannel);
  }
}

TEST(AtfReader, RefusesWhatItCannotMapNamingTheProblem) {
  const std::vector<std::pair<const char*, const char*>> cases = {
      {"", "is not an ATF file"},
      {"ABF\t1.0\n", "is not an ATF file"},
      {"ATF\t2.0\n0\t2\n", "ATF version \"2.0\" is not read"},
      {"ATF\t1.0\nx\n", "line 2: the header-record and column counts are missing"},
      {"ATF\t1.0\n0\t2\n\"A=1\"\n", "has no column titles"},
      {"ATF\t1.0\n0\t2\n\"Volt (mV)\"\t\"x\"\n0\t1\n1\t2\n", "line 3: the first column is not a time column"},
      {"ATF\t1.0\n0\t2\n\"Time (min)\"\t\"x\"\n0\t1\n1\t2\n", "the time unit \"min\" is not s, ms or us"},
      {"ATF\t1.0\n0\t1\n\"Time (s)\"\n0\n", "a time column and at least one data column are needed"},
      {"ATF\t1.0\n0\t3\n\"Time\"\t\"a\"\t\"b\"\n0\t1\t2\n1\t2\n", "line 5: 2 fields where the titles give 3"},
      {"ATF\t1.0\n0\t2\n\"Time\"\t\"a\"\n0\t1\n1\t1,5\n", "line 5: column 2 (\"1,5\") is not a number"},
      {"ATF\t1.0\n0\t2\n\"Time\"\t\"a\"\n0\t1\n", "holds 1 rows of samples; at least two are needed"},
      {"ATF\t1.0\n0\t2\n\"Time\"\t\"a\"\n0\t1\n0\t1\n", "the times do not increase"},
      {"ATF\t1.0\n0\t2\n\"Time\"\t\"a\"\n0\t1\n1\t1\n3\t1\n", "the times are not evenly spaced (row 2"},
      {"ATF\t1.0\n0\t13\n\"Time\"\t1\t2\t3\t4\t5\t6\t7\t8\t9\t10\t11\t12\n",
       "12 channels; at most 11 are held"},
      {"ATF\t1.0\n1\t4\n\"Signals=\"\t\"a\"\t\"a\"\t\"b\"\n\"Time\"\tx\ty\tz\n",
       "signal \"b\" has 1 sweeps and \"a\" 2; every signal needs the same number"},
  };
  test::ScratchDir dir;
  for (const auto& [text, expected] : cases) {
    SCOPED_TRACE(text);
    std::ofstream(dir / "bad.atf", std::ios::binary) << text;
    // Going through readRecording rather than readAtf also checks that the general entry point
    // passes the message on, with the file name in it.
    const Result<Recording> r = readRecording(dir / "bad.atf");
    ASSERT_FALSE(r.ok());
    EXPECT_NE(r.error.find(expected), std::string::npos) << r.error;
    EXPECT_NE(r.error.find("bad.atf"), std::string::npos) << r.error;
  }
}

// stfio's reading of our ATF file: the interval in ms, then per channel its
// largest difference from the values written (raw doubles, channel after
// channel). Debian's stfio fails to open ATF files for reading ("file ... is
// read only" from its ATF layer); the test then skips with that reason.
TEST(AtfOracle, StfioReadsOurFileToTheSameValues) {
  if (const std::string missing = test::pythonModulesMissing("stfio, numpy"); !missing.empty())
    GTEST_SKIP() << missing;
  Recording rec = valueRecording({{-65.25, -64.5, -63.0, 10.125}, {0.5, 1.5, 2.5, -3.5}}, 0.1);
  rec.texts.names[0] = "Vm";
  rec.texts.names[1] = "Im";
  test::ScratchDir dir;
  const std::vector<int> both = {0, 1};
  ASSERT_TRUE(writeAtfFile(rec, rec.texts, both, {0, rec.Ch_size}, dir / "o.atf").ok());
  std::vector<double> all = rec.Ch_in_mV[0];
  all.insert(all.end(), rec.Ch_in_mV[1].begin(), rec.Ch_in_mV[1].end());
  // The channels are stored one after the other, so reshape(2, -1) in the script gives one row per
  // channel.
  test::writeDoubles(dir / "want.bin", all);
  // The shell takes the script in single quotes, so its Python strings use double quotes. Standard
  // error is merged into the output so that a failure can be quoted in the skip message.
  const test::CommandRun run =
      test::runCommand(std::string(test::kPython) +
                       " -c '\n"
                       "import stfio, numpy as np\n"
                       "want = np.fromfile(\"" +
                       (dir / "want.bin").string() +
                       "\").reshape(2, -1)\n"
                       "r = stfio.read(\"" +
                       (dir / "o.atf").string() +
                       "\", ftype=\"atf\")\n"
                       "print(r.dt)\n"
                       "for i in range(2): print(np.max(np.abs(np.asarray(r[i][0]) - want[i])))\n' 2>&1");
  // A failing script skips the test, since the failure may lie in the installed stfio. Line breaks
  // are replaced to keep the reason on one line.
  if (run.status != 0) {
    std::string why = run.output.substr(0, 300);
    std::replace(why.begin(), why.end(), '\n', ' ');
    GTEST_SKIP() << "stfio cannot read ATF here: " << why;
  }
  // The script prints the interval and then one largest difference per channel, which makes three
  // lines.
  const auto lines = test::numberLines(run.output);
  ASSERT_GE(lines.size(), 3u) << run.output;
  EXPECT_NEAR(lines[0][0], 0.1, 1e-9);
  EXPECT_LE(lines[1][0], 1e-6);
  EXPECT_LE(lines[2][0], 1e-6);
}

TEST(AtfReader, ReadsTheAtfThatBiosigWritesFromAnAbfRecording) {
  test::ScratchDir dir;
  const auto atf = dir / "biosig.atf";
  const std::string why = test::writeWithBiosig("ATF", atf);
  // An empty string means the file was written, a text starting with "failed:" is a real failure,
  // and other text is a reason to skip. The failure has to be tested first, or it would pass as a
  // skip.
  ASSERT_FALSE(why.starts_with("failed:")) << why;
  if (!why.empty()) GTEST_SKIP() << why;

  const Result<Recording> ours = readAtf(atf);
  ASSERT_TRUE(ours.ok()) << ours.error;
  // The reference is the ABF file that biosig converted, read by our own ABF reader, so both
  // recordings should hold the same samples.
  const Result<Recording> reference = readAbf(test::biosigSourceAbf());
  ASSERT_TRUE(reference.ok()) << reference.error;
  const Recording& a = ours.value;
  const Recording& b = reference.value;
  ASSERT_EQ(a.NumChannels, b.NumChannels);
  ASSERT_EQ(a.Ch_size, b.Ch_size);
  EXPECT_NEAR(a.Dt, b.Dt, 1e-9);
  for (int c = 0; c < a.NumChannels; ++c) {
    EXPECT_EQ(a.shownUnit(c), b.shownUnit(c));
    const double largest = test::largestDifference(a, b, c);
    // save2gdf prints each value with about 6 significant digits.
    EXPECT_LT(largest, 1e-4) << "channel " << c;
  }
}

}  // namespace
}  // namespace vantrel
