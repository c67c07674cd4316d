// The sweeps the ABF readers find (synch array, header episodes, none for
// gap-free files; files whose sweeps disagree with their data), and the
// command waveforms rebuilt from the ABF epoch tables, against the real
// files and an independent reader.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>

#include "formats/abf_protocol.h"
#include "formats/abf_reader.h"
#include "formats/recording_io.h"
#include "support/abf2_builder.h"
#include "support/abf_builder.h"
#include "support/json_lite.h"
#include "support/paths.h"
#include "support/python_oracle.h"
#include "support/run_command.h"
#include "support/scratch_dir.h"
#include "support/tvk_builder.h"

namespace vantrel {
namespace {

namespace fs = std::filesystem;
using test::Json;
using test::ScratchDir;

std::vector<std::int64_t> lengthsOf(const Recording& rec) {
  std::vector<std::int64_t> out;
  for (const Sweep& s : rec.sweeps()) out.push_back(s.length);
  return out;
}

// Sweeps lie end to end from sample 0.
void expectEndToEnd(const Recording& rec) {
  std::int64_t at = 0;
  for (const Sweep& s : rec.sweeps()) {
    EXPECT_EQ(s.start, at);
    at = s.end();
  }
  EXPECT_LE(at, rec.Ch_size);
}

// Every real ABF file: the sweeps are the independent reader's segments,
// except for the ABF 1 episodic file without a synch array, which that
// reader gives as one segment but whose header gives the episodes.
TEST(SweepFixtures, MatchTheIndependentReaderAndTheHeader) {
  const fs::path root = test::fixturesDir();
  if (!fs::exists(root / "abf") || !fs::exists(root / "abf2"))
    GTEST_SKIP() << "the shared fixtures folder " << root << " is absent";
  int files = 0, fromHeader = 0;
  for (const char* folder : {"abf", "abf2"}) {
    for (const auto& entry : fs::directory_iterator(root / folder)) {
      if (entry.path().extension() != ".abf") continue;
      ++files;
      SCOPED_TRACE(entry.path().filename().string());
      const Json fx = Json::load(entry.path().string() + ".json");
      std::vector<std::int64_t> want;
      if (std::string(folder) == "abf2") {
        for (std::size_t k = 0; k < fx["sweep_lengths"].size(); ++k)
          want.push_back(static_cast<std::int64_t>(fx["sweep_lengths"][k].number));
      } else {
        const Json& extra = fx["extra_header_struct"];
        const auto channels = static_cast<std::int64_t>(fx["neo"]["n_channels"].number);
        if (extra["96_synch_array_size_i32"].number == 0) {
          // The independent reader's one segment holds all episodes back to back.
          ++fromHeader;
          EXPECT_EQ(fx["neo"]["n_segments_sweeps"].number, 1);
          const auto episodes = static_cast<std::int64_t>(extra["16_actual_episodes_i32"].number);
          const auto length = static_cast<std::int64_t>(extra["138_samples_per_episode_i32"].number) / channels;
          EXPECT_EQ(episodes * length, fx["neo"]["segment_lengths"][0].number);
          want.assign(static_cast<std::size_t>(episodes), length);
        } else {
          for (std::size_t k = 0; k < fx["neo"]["segment_lengths"].size(); ++k)
            want.push_back(static_cast<std::int64_t>(fx["neo"]["segment_lengths"][k].number));
        }
      }
      const Result<Recording> r = readRecording(entry.path());
      ASSERT_TRUE(r.ok()) << r.error;
      EXPECT_TRUE(r.value.readWarnings.empty()) << r.value.readWarnings.front();
      EXPECT_EQ(lengthsOf(r.value), want);
      expectEndToEnd(r.value);
      std::int64_t joined = 0;
      for (std::int64_t n : want) joined += n;
      EXPECT_EQ(r.value.Ch_size, joined);  // the joined channels hold every sweep, nothing more
    }
  }
  EXPECT_EQ(files, 12);
  EXPECT_EQ(fromHeader, 1);  // 130618-1-12.abf
}

// A recording that is not episodic is one sweep of every sample.
TEST(SweepModel, OtherRecordingsAreOneSweep) {
  ScratchDir dir;
  test::TvkImage image;
  image.channels = 2;
  for (int j = 0; j < 40; ++j) image.samples.push_back(static_cast<std::int16_t>(j));
  test::writeBytes(dir / "rec.tvk", image.bytes());
  const Result<Recording> r = readRecording(dir / "rec.tvk");
  ASSERT_TRUE(r.ok()) << r.error;
  EXPECT_EQ(r.value.sweeps(), (std::vector<Sweep>{{0, 20}}));

  // A table entry past the samples held is never handed out.
  Recording rec;
  rec.Ch_size = 10;
  rec.sweepTable = {{0, 4}, {4, 4}, {8, 4}};
  EXPECT_EQ(rec.sweeps(), (std::vector<Sweep>{{0, 4}, {4, 4}}));
}

// ABF 1 files built byte by byte: operation mode, synch array and header
// episodes, and files whose sweeps disagree with their data.
TEST(SweepAbf1, TakesSweepsFromSynchArrayOrHeader) {
  struct Case {
    std::string name;
    std::int16_t mode;
    std::vector<std::int32_t> synch;  // lengths (all channels); no synch array when empty
    std::int32_t episodes, perEpisode;
    std::size_t cutBytes;  // removed from the end of the samples
    std::vector<std::int64_t> want;
    std::string warning;  // part of the one warning expected; empty for none
  };
  // Two channels, 60 frames.
  const std::vector<Case> cases = {
      {"gap-free", 3, {}, 3, 40, 0, {60}, ""},
      {"episodic, synch array", 5, {40, 40, 40}, 0, 0, 0, {20, 20, 20}, ""},
      {"variable-length sweeps", 1, {20, 80, 20}, 0, 0, 0, {10, 40, 10}, ""},
      {"episodic, header episodes", 5, {}, 3, 40, 0, {20, 20, 20}, ""},
      {"header episodes beyond the data", 5, {}, 4, 40, 0, {20, 20, 20}, "4 sweeps hold 160 samples but the file holds 120"},
      {"header episode count absurd", 5, {}, 2147483647, 40, 0, {20, 20, 20}, "the file holds 120; the 3 complete"},
      {"file cut inside the last sweep", 5, {}, 3, 40, 24, {20, 20},
       "3 sweeps hold 120 samples but the file holds 108; the 2 complete sweeps are kept"},
      {"sweeps shorter than the data", 5, {40, 40}, 0, 0, 0, {20, 20}, "belong to no sweep"},
      {"sweep length not whole frames", 5, {41, 39, 40}, 0, 0, 0, {60}, "sweep 1 of the synch array is 41"},
      {"empty sweep, header episodes", 5, {40, 0, 80}, 2, 60, 0, {30, 30}, "sweep 2 of the synch array is 0"},
  };
  ScratchDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::AbfImage image;
    image.channels = 2;
    image.operationMode = c.mode;
    for (int k = 0; k < 120; ++k) image.samples.push_back(static_cast<std::int16_t>(k));
    std::vector<std::uint8_t> b = image.bytes();
    b.resize(b.size() - c.cutBytes);
    test::putI32(b, 16, c.episodes);
    test::putI32(b, 138, c.perEpisode);
    if (!c.synch.empty()) {
      b.resize((b.size() + 511) / 512 * 512, 0);
      test::putI32(b, 92, static_cast<std::int32_t>(b.size() / 512));
      test::putI32(b, 96, static_cast<std::int32_t>(c.synch.size()));
      for (std::int32_t length : c.synch) {
        test::putI32(b, b.size(), 0);
        test::putI32(b, b.size(), length);
      }
    }
    test::writeBytes(dir / "ep.abf", b);
    const AbfOpenResult r = OpenAbfFile(dir / "ep.abf");
    ASSERT_EQ(r.status, 0) << r.messages.front().text;
    EXPECT_EQ(lengthsOf(r.rec), c.want);
    expectEndToEnd(r.rec);
    // The file's whole frames stay joined as before.
    EXPECT_EQ(r.rec.Ch_size, (120 - static_cast<std::int32_t>(c.cutBytes) / 2) / 2);
    std::vector<std::string> sweepWarnings;
    for (const std::string& w : r.rec.readWarnings) {
      if (w.find("sweep") != std::string::npos) sweepWarnings.push_back(w);
    }
    if (c.warning.empty()) {
      EXPECT_TRUE(sweepWarnings.empty()) << sweepWarnings.front();
    } else {
      ASSERT_EQ(sweepWarnings.size(), 1u);
      EXPECT_NE(sweepWarnings[0].find(c.warning), std::string::npos) << sweepWarnings[0];
      EXPECT_EQ(sweepWarnings[0].rfind((dir / "ep.abf").string() + ": ", 0), 0u) << sweepWarnings[0];
    }
  }
}

// A synch array that lies past the end of the file (as when the file was
// cut short) is never read: the header's episodes give the sweeps.
TEST(SweepAbf1, SkipsASynchArrayBeyondTheFile) {
  ScratchDir dir;
  test::AbfImage image;
  image.operationMode = 5;
  image.samples.assign(30, 7);
  std::vector<std::uint8_t> b = image.bytes();
  test::putI32(b, 92, 1 << 20);
  test::putI32(b, 96, 3);
  test::putI32(b, 16, 3);
  test::putI32(b, 138, 10);
  test::writeBytes(dir / "far.abf", b);
  const AbfOpenResult r = OpenAbfFile(dir / "far.abf");
  ASSERT_EQ(r.status, 0) << r.messages.front().text;
  EXPECT_EQ(lengthsOf(r.rec), (std::vector<std::int64_t>{10, 10, 10}));
  ASSERT_EQ(r.rec.readWarnings.size(), 1u);
  EXPECT_NE(r.rec.readWarnings[0].find("beyond the end of the file"), std::string::npos) << r.rec.readWarnings[0];
}

// ABF 2: lengths that do not add up to the data section open what is
// complete with a warning naming both counts; gap-free files have one sweep.
TEST(SweepAbf2, OpensWhatIsCompleteWhenTheSynchArrayDisagrees) {
  struct Case {
    std::string name;
    std::int16_t mode;
    std::vector<std::int32_t> synch;
    std::vector<std::int64_t> want;
    std::string warning;
  };
  // Two channels, 8 frames.
  const std::vector<Case> cases = {
      {"episodic", 5, {8, 8}, {4, 4}, ""},
      {"sweeps shorter than the data", 1, {4, 2}, {2, 1}, "2 sweeps hold 6 samples but the file holds 16"},
      {"sweeps past the data", 5, {8, 8, 8}, {4, 4}, "3 sweeps hold 24 samples but the file holds 16; the 2 complete"},
      {"gap-free with a synch array", 3, {8, 8}, {8}, ""},
  };
  ScratchDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::Abf2Image image;
    image.channels = {test::Abf2Channel{}, test::Abf2Channel{"IN 1", "pA"}};
    image.operationMode = c.mode;
    image.sweeps = c.synch;
    for (int k = 0; k < 16; ++k) image.samples.push_back(static_cast<std::int16_t>(k));
    test::writeBytes(dir / "two.abf", image.bytes());
    const AbfOpenResult r = OpenAbfFile(dir / "two.abf");
    ASSERT_EQ(r.status, 0) << r.messages.front().text;
    EXPECT_EQ(r.rec.Ch_size, 8);
    EXPECT_EQ(lengthsOf(r.rec), c.want);
    expectEndToEnd(r.rec);
    if (c.warning.empty()) {
      EXPECT_TRUE(r.rec.readWarnings.empty());
    } else {
      ASSERT_EQ(r.rec.readWarnings.size(), 1u);
      EXPECT_NE(r.rec.readWarnings[0].find(c.warning), std::string::npos) << r.rec.readWarnings[0];
    }
  }
}

// The rebuild rules on a small protocol: pre-sweep holding of length / 64,
// steps and ramps with per-sweep increments of level and duration, the
// return to the holding level, or "use last level".
TEST(CommandLevels, FollowTheEpochTable) {
  OutputProtocol p;
  p.holdingLevel = -70.0;
  p.epochsOn = true;
  p.epochs = {{0, kEpochStep, -80.0, 10.0, 2, 1}, {1, kEpochRamp, 0.0, 0.0, 4, 0}, {2, kEpochOff, 99.0, 0, 5, 0}};
  const std::vector<std::int64_t> lengths = {128, 128};
  const Result<std::vector<std::vector<double>>> r = commandLevels(p, lengths);
  ASSERT_TRUE(r.ok()) << r.error;
  ASSERT_EQ(r.value.size(), 2u);
  // Sweep 0: 2 holding samples, 2 at -80, a ramp -80 -> 0 over 4, then holding.
  const std::vector<double> head0 = {-70, -70, -80, -80, -60, -40, -20, 0, -70, -70};
  EXPECT_EQ(std::vector<double>(r.value[0].begin(), r.value[0].begin() + 10), head0);
  // Sweep 1: the step is 3 samples at -70, the ramp runs from -70.
  const std::vector<double> head1 = {-70, -70, -70, -70, -70, -52.5, -35, -17.5, 0, -70};
  EXPECT_EQ(std::vector<double>(r.value[1].begin(), r.value[1].begin() + 10), head1);
  EXPECT_EQ(r.value[1].back(), -70.0);

  p.useLastLevel = true;
  const Result<std::vector<std::vector<double>>> last = commandLevels(p, lengths);
  ASSERT_TRUE(last.ok());
  EXPECT_EQ(last.value[0].back(), 0.0);
  EXPECT_EQ(last.value[1][0], 0.0);  // the next sweep starts from the last level

  // Epochs longer than the sweep are cut at its end; switched-off outputs hold.
  p.useLastLevel = false;
  p.epochs = {{0, kEpochStep, 5.0, 0.0, 1000, 0}};
  const Result<std::vector<std::vector<double>>> cut = commandLevels(p, {64});
  ASSERT_TRUE(cut.ok());
  EXPECT_EQ(cut.value[0], (std::vector<double>{-70, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5,
                                               5,   5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5,
                                               5,   5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5}));
  p.epochsOn = false;
  const Result<std::vector<std::vector<double>>> off = commandLevels(p, {64});
  ASSERT_TRUE(off.ok());
  EXPECT_EQ(off.value[0], std::vector<double>(64, -70.0));
}

TEST(CommandLevels, RefusesEpochTablesItCannotRebuild) {
  struct Case {
    std::string name;
    Epoch epoch;
    std::string about;
  };
  const std::vector<Case> cases = {
      {"pulse train", {0, 3, 1.0, 0.0, 10, 0}, "type 3"},
      {"epoch beyond the table", {50, kEpochStep, 1.0, 0.0, 10, 0}, "epoch number 50"},
      {"level increment overflowing", {0, kEpochStep, 3e38, 3e38, 10, 0}, "out of range"},
      {"duration increment overflowing", {0, kEpochStep, 1.0, 0.0, 2147483647, 2147483647}, "duration"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    OutputProtocol p;
    p.dac = 1;
    p.epochsOn = true;
    p.epochs = {c.epoch};
    const Result<std::vector<std::vector<double>>> r = commandLevels(p, {100, 100});
    ASSERT_FALSE(r.ok());
    EXPECT_NE(r.error.find(c.about), std::string::npos) << r.error;
    EXPECT_NE(r.error.find("analog output 1"), std::string::npos) << r.error;
  }
}

// Runs of equal values, "value x count" joined by spaces: a compact form of
// a command sweep that both sides print.
std::string runs(const std::vector<double>& v) {
  std::ostringstream out;
  for (std::size_t i = 0; i < v.size();) {
    std::size_t j = i;
    while (j < v.size() && v[j] == v[i]) ++j;
    out << (i ? " " : "") << v[i] << "x" << (j - i);
    i = j;
  }
  return out.str();
}

// The independent reader's protocol rebuild, as lines "dac sweep runs".
// It takes every epoch as a step and sizes every sweep from the protocol's
// sweep length, so it is compared on outputs of steps in files of sweeps of
// one length.
constexpr const char* kProtocolScript = R"(import sys
from neo.rawio import AxonRawIO
r = AxonRawIO(filename=sys.argv[1])
r.parse_header()
sweeps, names, units = r.read_raw_protocol()
for d in range(len(names)):
    print("output", d, names[d] + "|" + units[d])
for k, sigs in enumerate(sweeps):
    for d, sig in enumerate(sigs):
        out = []
        i = 0
        while i < len(sig):
            j = i
            while j < len(sig) and sig[j] == sig[i]:
                j += 1
            out.append("%g" % sig[i] + "x" + str(j - i))
            i = j
        print(d, k, " ".join(out))
)";

TEST(CommandFixtures, MatchTheIndependentRebuildOfStepProtocols) {
  const fs::path dir = test::fixturesDir() / "abf2";
  if (!fs::exists(dir)) GTEST_SKIP() << "the shared fixtures folder " << dir << " is absent";
  if (const std::string why = test::pythonModulesMissing("neo"); !why.empty()) GTEST_SKIP() << why;
  ScratchDir scratch;
  const fs::path script = scratch / "protocol.py";
  std::ofstream(script) << kProtocolScript;
  int compared = 0;
  for (const auto& entry : fs::directory_iterator(dir)) {
    if (entry.path().extension() != ".abf") continue;
    SCOPED_TRACE(entry.path().filename().string());
    const Result<Recording> rec = readRecording(entry.path());
    ASSERT_TRUE(rec.ok()) << rec.error;
    const std::vector<std::int64_t> lengths = lengthsOf(rec.value);
    const Result<CommandWaveforms> ours = readCommandWaveforms(entry.path(), rec.value);
    ASSERT_TRUE(ours.ok()) << ours.error;
    EXPECT_TRUE(ours.value.warnings.empty()) << ours.value.warnings.front();
    if (rec.value.sweepTable.empty() ||
        std::adjacent_find(lengths.begin(), lengths.end(), std::not_equal_to<>()) != lengths.end())
      continue;  // gap-free or sweeps of different lengths
    const test::CommandRun run =
        test::runCommand(std::string(test::kPython) + " " + script.string() + " " + entry.path().string());
    ASSERT_EQ(run.status, 0) << run.output;
    std::map<std::pair<int, int>, std::string> theirs;
    std::istringstream lines(run.output);
    std::map<int, std::string> labels;  // "name|unit" of each output
    for (std::string line; std::getline(lines, line);) {
      std::istringstream in(line);
      if (line.starts_with("output ")) {
        std::string word, text;
        int d = 0;
        in >> word >> d;
        std::getline(in >> std::ws, text);
        labels[d] = text;
        continue;
      }
      int d = 0, k = 0;
      in >> d >> k;
      std::string rest;
      std::getline(in >> std::ws, rest);
      theirs[{d, k}] = rest;
    }
    for (const CommandOutput& o : ours.value.outputs) {
      ASSERT_EQ(o.sweeps.size(), lengths.size());
      // The other reader writes the micro sign as "u".
      std::string unit = o.unit;
      if (unit.starts_with("\xC2\xB5")) unit.replace(0, 2, "u");
      EXPECT_EQ(o.name + "|" + unit, labels[o.dac]);
      bool onlySteps = true;  // the other reader takes ramps as steps
      if (entry.path().filename() == "2015_09_10_0001.abf" && o.dac == 1) onlySteps = false;
      if (!onlySteps) continue;
      for (std::size_t k = 0; k < o.sweeps.size(); ++k) {
        SCOPED_TRACE("output " + std::to_string(o.dac) + " sweep " + std::to_string(k));
        const std::pair<int, int> key{o.dac, static_cast<int>(k)};
        EXPECT_EQ(runs(o.sweeps[k]), theirs[key]);
        ++compared;
      }
    }
  }
  EXPECT_GT(compared, 100);
}

// The one ramp output of the real files: its step epochs hold their levels,
// each ramp ends on its level.
TEST(CommandFixtures, RampsEndOnTheirLevel) {
  const fs::path file = test::fixturesDir() / "abf2" / "2015_09_10_0001.abf";
  if (!fs::exists(file)) GTEST_SKIP() << file << " is absent";
  const Result<Recording> rec = readRecording(file);
  ASSERT_TRUE(rec.ok()) << rec.error;
  const Result<CommandWaveforms> ours = readCommandWaveforms(file, rec.value, 1);
  ASSERT_TRUE(ours.ok());
  ASSERT_EQ(ours.value.outputs.size(), 1u);
  // Sweep 2 of 9600 samples: 150 holding at 0, step 0 for 4000, a ramp of 60
  // (20 + 2 x 20) samples to 1 + 2 = 3, a step at 3 for 3000, a ramp of 60 down to 0.
  const std::vector<double>& s = ours.value.outputs[0].sweeps[2];
  ASSERT_EQ(s.size(), 9600u);
  EXPECT_EQ(s[4149], 0.0);
  EXPECT_DOUBLE_EQ(s[4150], 3.0 / 60);
  EXPECT_DOUBLE_EQ(s[4209], 3.0);
  EXPECT_DOUBLE_EQ(s[4210], 3.0);
  EXPECT_DOUBLE_EQ(s[7209], 3.0);
  EXPECT_DOUBLE_EQ(s[7210], 3.0 - 3.0 / 60);
  EXPECT_DOUBLE_EQ(s[7269], 0.0);
  EXPECT_EQ(ours.value.outputs[0].unit, "\xC2\xB5m");  // as the protocol names it
}

}  // namespace
}  // namespace vantrel

namespace vantrel {
namespace {

// The indices where a command level changes.
std::vector<std::size_t> edgesOf(const std::vector<double>& levels) {
  std::vector<std::size_t> edges;
  for (std::size_t i = 1; i < levels.size(); ++i)
    if (levels[i] != levels[i - 1]) edges.push_back(i);
  return edges;
}

// ABF 1 files of version 1.6 and later: the header's epoch tables, checked
// against the header by hand and against the recorded response, whose
// capacitive transients stand at the command's steps. Older files have no
// outputs, with a warning.
TEST(CommandFixtures, Abf1StepsFollowTheHeaderAndTheRecordedResponse) {
  const fs::path dir = test::fixturesDir() / "abf";
  if (!fs::exists(dir)) GTEST_SKIP() << "the shared fixtures folder " << dir << " is absent";
  {
    // Output 0 holds -70 mV, steps to -80 mV for 1000 samples after 937 of
    // pre-sweep holding (60000 / 64) and a first epoch of 100 samples at -70.
    const fs::path file = dir / "05210017_vc_abf1.abf";
    const Result<Recording> rec = readRecording(file);
    ASSERT_TRUE(rec.ok()) << rec.error;
    const Result<CommandWaveforms> ours = readCommandWaveforms(file, rec.value);
    ASSERT_TRUE(ours.ok()) << ours.error;
    EXPECT_TRUE(ours.value.warnings.empty());
    ASSERT_EQ(ours.value.outputs.size(), 4u);
    const CommandOutput& o = ours.value.outputs[0];
    EXPECT_TRUE(o.stepped);
    EXPECT_EQ(o.unit, "mV");
    ASSERT_EQ(o.sweeps.size(), 6u);
    for (const std::vector<double>& s : o.sweeps) {
      ASSERT_EQ(s.size(), 60000u);
      EXPECT_EQ(edgesOf(s), (std::vector<std::size_t>{1037, 2037}));
      EXPECT_EQ(s[1036], -70.0);
      EXPECT_EQ(s[1037], -80.0);
      EXPECT_EQ(s[2037], -70.0);
    }
    // The two largest jumps of the recorded current in sweep 0 lie within
    // three samples of the command's edges.
    const std::vector<double>& x = rec.value.Ch_in_mV[0];
    std::vector<std::size_t> order(59999);
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
    std::partial_sort(order.begin(), order.begin() + 2, order.end(), [&](std::size_t a, std::size_t b) {
      return std::abs(x[a + 1] - x[a]) > std::abs(x[b + 1] - x[b]);
    });
    for (int k = 0; k < 2; ++k) {
      const std::size_t jump = order[static_cast<std::size_t>(k)] + 1;
      EXPECT_TRUE(std::abs(static_cast<double>(jump) - 1037.0) <= 3 || std::abs(static_cast<double>(jump) - 2037.0) <= 3)
          << "jump at " << jump;
    }
  }
  {
    // Two waveform outputs with one step each; the other two only hold.
    const fs::path file = dir / "pclamp11_4ch_abf1.abf";
    const Result<Recording> rec = readRecording(file);
    ASSERT_TRUE(rec.ok()) << rec.error;
    const Result<CommandWaveforms> ours = readCommandWaveforms(file, rec.value);
    ASSERT_TRUE(ours.ok()) << ours.error;
    ASSERT_EQ(ours.value.outputs.size(), 4u);
    const double holding[] = {-10.0, -20.0, 0.0, -40.0};
    const double step[] = {10.0, 20.0};
    for (int d = 0; d < 4; ++d) {
      SCOPED_TRACE("output " + std::to_string(d));
      const CommandOutput& o = ours.value.outputs[static_cast<std::size_t>(d)];
      EXPECT_EQ(o.dac, d);
      EXPECT_EQ(o.stepped, d < 2);
      ASSERT_EQ(o.sweeps.size(), 10u);
      const std::vector<double>& s = o.sweeps[9];
      ASSERT_EQ(s.size(), 4000u);
      EXPECT_EQ(s[0], holding[d]);
      EXPECT_EQ(s[3999], holding[d]);
      if (d < 2) {
        EXPECT_EQ(edgesOf(s), (std::vector<std::size_t>{62, 2062}));
        EXPECT_EQ(s[62], step[d]);
      } else {
        EXPECT_TRUE(edgesOf(s).empty());
      }
    }
  }
  {
    const fs::path file = dir / "130618-1-12.abf";  // version 1.3
    const Result<Recording> rec = readRecording(file);
    ASSERT_TRUE(rec.ok()) << rec.error;
    const Result<CommandWaveforms> ours = readCommandWaveforms(file, rec.value);
    ASSERT_TRUE(ours.ok()) << ours.error;
    EXPECT_TRUE(ours.value.outputs.empty());
    ASSERT_EQ(ours.value.warnings.size(), 1u);
    EXPECT_NE(ours.value.warnings[0].find("before version 1.6"), std::string::npos);
  }
}

}  // namespace
}  // namespace vantrel
