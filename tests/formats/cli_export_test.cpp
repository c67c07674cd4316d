// Runs the built `vantrel-cli export` and checks that each form reaches the
// writer it stands for.
#include <gtest/gtest.h>

#include <cmath>

#include "formats/abf_reader.h"
#include "formats/ascii_export.h"
#include "formats/recording_io.h"
#include "support/abf_builder.h"
#include "support/paths.h"
#include "support/run_command.h"
#include "support/scratch_dir.h"

namespace vantrel {
namespace {

using test::ScratchDir;

// The outcome of one export, with standard output and standard error kept apart so that the tests
// can match warnings and errors without other output mixed in. The status stays -1 until a run
// fills it in.
struct CliRun {
  int status = -1;
  std::string out, err;
};

// The command's output comes back through runCommand, while standard error goes through a file in
// the scratch directory. That file is removed after reading, so it does not remain among the
// exported files.
CliRun exportCli(const ScratchDir& dir, const std::string& arguments) {
  const std::filesystem::path errFile = dir / "stderr.txt";
  const std::string command = "cd '" + dir.path().string() + "' && '" + test::cliPath().string() +
                              "' export " + arguments + " 2>'" + errFile.string() + "'";
  const test::CommandRun ran = test::runCommand(command);
  CliRun r{ran.status, ran.output, {}};
  const std::vector<std::uint8_t> err = test::readBytes(errFile);
  r.err.assign(err.begin(), err.end());
  std::filesystem::remove(errFile);
  return r;
}

std::string text(const std::filesystem::path& path) {
  const std::vector<std::uint8_t> bytes = test::readBytes(path);
  return {bytes.begin(), bytes.end()};
}

// A 3-channel ABF recording of 200 samples per channel at 0.1 ms.
test::AbfImage source() {
  test::AbfImage image;
  image.channels = 3;
  // The ABF interval is the time between successive samples of the interleaved stream, so 100 us
  // per channel is divided by the three channels.
  image.intervalUs = 100.0f / 3.0f;
  image.names = {"Vm", "Im", "stim"};
  image.units = {"mV", "pA", "V"};
  // The scales differ so that a channel written with another one's conversion would give wrong
  // values.
  image.scale = {0.1f, 0.5f, 1.0f};
  for (int k = 0; k < 600; ++k) image.samples.push_back(static_cast<std::int16_t>((k * 211) % 8000 - 4000));
  return image;
}

// Text exports are compared byte for byte with the output of the library function that the
// arguments stand for. The binary forms are read back and compared by value instead.
TEST(CliExport, RunsTheWriterOfEachForm) {
  ScratchDir dir;
  test::writeBytes(dir / "rec.abf", source().bytes());
  const Recording rec = OpenAbfFile(dir / "rec.abf").rec;
  const double dt = rec.Dt;

  // Text: all channels, the listed channels, the listed channels over a window.
  struct AscCase {
    std::string arguments;
    // This writes the expected file by calling the library directly with the recording read above.
    std::function<Status(const std::filesystem::path&)> kernel;
  };
  // The library takes one flag per channel where the command line takes a list, so "2,0" becomes
  // {1, 0, 1} and the order of the list is lost. In the last case the window reaches far beyond
  // the 20 ms recording on both sides, and the flags stop after channel 1.
  const std::vector<AscCase> ascCases = {
      {"", [&](const auto& p) { return writeAsciiAll(rec, p); }},
      {"--channels 2,0",
       [&](const auto& p) {
         return writeAsciiChecked(rec, {1, 0, 1}, p);
       }},
      {"--from 2 --to 5.5",
       [&](const auto& p) {
         return writeAsciiCheckedRange(rec, {1, 1, 1}, 2.0, 5.5, p);
       }},
      {"--channels 1 --from -4 --to 1e6",
       [&](const auto& p) {
         return writeAsciiCheckedRange(rec, {0, 1}, -4, 1e6, p);
       }},
  };
  for (const AscCase& c : ascCases) {
    SCOPED_TRACE(c.arguments);
    // Every case writes the same out.asc, so the status is checked before the comparison;
    // otherwise a failed run could be judged by the previous file.
    const CliRun r = exportCli(dir, "rec.abf --format asc out.asc " + c.arguments);
    ASSERT_EQ(r.status, 0) << r.err;
    ASSERT_TRUE(c.kernel(dir / "want.asc").ok());
    EXPECT_EQ(text(dir / "out.asc"), text(dir / "want.asc"));
  }

  // ABF: the listed channels over the window, read back.
  CliRun r = exportCli(dir, "rec.abf --format abf part.abf --channels 0,2 --from 1 --to 3");
  ASSERT_EQ(r.status, 0) << r.err;
  const AbfOpenResult part = OpenAbfFile(dir / "part.abf");
  ASSERT_EQ(part.status, 0);
  ASSERT_EQ(part.rec.NumChannels, 2);
  // Both ends of the window are cut down to whole samples, as the expected length below is. With
  // Dt near 0.1 ms, 1 to 3 ms is about 20 samples starting near sample 10. Dt comes from a float
  // header field, so the indices are computed rather than written as constants.
  const auto first = static_cast<std::size_t>(1.0 / dt);
  ASSERT_EQ(part.rec.Ch_size, static_cast<std::int32_t>(3.0 / dt) - static_cast<std::int32_t>(first));
  for (std::size_t j = 0; j < static_cast<std::size_t>(part.rec.Ch_size); ++j) {
    // Channel 1 of the part is channel 2 of the source, and its sample 0 is the first one in the
    // window.
    EXPECT_NEAR(part.rec.Ch_in_mV[1][j], rec.Ch_in_mV[2][first + j], 1e-12);
  }
  EXPECT_EQ(part.rec.texts.names[1], "stim");

  // Tavik: the whole recording, read back by the Tavik reader.
  r = exportCli(dir, "rec.abf --format tvk whole.tvk");
  ASSERT_EQ(r.status, 0) << r.err;
  const Result<Recording> whole = readRecording(dir / "whole.tvk");
  ASSERT_TRUE(whole.ok()) << whole.error;
  ASSERT_EQ(whole.value.NumChannels, 3);
  ASSERT_EQ(whole.value.Ch_size, rec.Ch_size);
  for (std::size_t c = 0; c < 3; ++c) {
    for (std::size_t j = 0; j < static_cast<std::size_t>(rec.Ch_size); ++j) {
      // The tolerance is relative to the sample, with a tiny absolute part so that values at or
      // near zero can still match.
      ASSERT_NEAR(whole.value.Ch_in_mV[c][j], rec.Ch_in_mV[c][j],
                  1e-6 * std::abs(rec.Ch_in_mV[c][j]) + 1e-12);
    }
  }
}

// Status 2 means the command line itself is wrong, and status 1 that the work failed. Channel 11
// is thus refused with 2 whatever the file holds, while channel 3 gives 1 because this recording
// has channels 0 to 2.
TEST(CliExport, ReportsBadArgumentsAndFiles) {
  ScratchDir dir;
  test::writeBytes(dir / "rec.abf", source().bytes());
  test::AbfImage nine = source();
  nine.channels = 9;
  // The sample list is cut to a multiple of nine, giving ten whole samples per channel. The
  // recording is then refused by the Tavik export for its channel count.
  nine.samples.resize(9 * 10);
  test::writeBytes(dir / "nine.abf", nine.bytes());
  test::AbfImage broken = source();
  broken.signature = "ABX ";
  test::writeBytes(dir / "broken.abf", broken.bytes());

  struct Case {
    std::string arguments;
    int status;
    std::string message;  // part of the error line
  };
  const std::vector<Case> cases = {
      {"rec.abf out.asc", 2, "--format must be"},
      {"rec.abf --format csv out.csv", 2, "--format must be"},
      {"rec.abf --format asc", 2, "the recording file and the output file"},
      {"rec.abf --format asc out.asc --channels 0,x", 2, "--channels"},
      {"rec.abf --format asc out.asc --channels 11", 2, "--channels"},
      {"rec.abf --format asc out.asc --from 3", 2, "--from and --to go together"},
      {"rec.abf --format asc out.asc --to abc", 2, "--to needs a time"},
      {"rec.abf --format asc out.asc --channels 3", 1, "there is no channel 3"},
      {"rec.abf --format asc out.asc --channels 1,1", 1, "listed twice"},
      {"broken.abf --format asc out.asc", 1, "This is not a ABF file. Problem opening header of the file."},
      {"missing.abf --format asc out.asc", 1, "File not found."},
      {"nine.abf --format tvk out.tvk", 1, "8 channels"},
      {"rec.abf --format abf no/such/dir/out.abf", 1, "out.abf"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments);
    const CliRun r = exportCli(dir, c.arguments);
    EXPECT_EQ(r.status, c.status);
    EXPECT_NE(r.err.find("error: "), std::string::npos) << r.err;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    // All cases share one directory, so a file left by any earlier case would also be caught here.
    EXPECT_FALSE(std::filesystem::exists(dir / "out.asc"));
    EXPECT_FALSE(std::filesystem::exists(dir / "out.tvk"));
  }
}

// An old version is a warning and not an error: the export succeeds and writes its file. The exact
// comparison shows that nothing else reaches standard error.
TEST(CliExport, ShowsTheVersionWarning) {
  ScratchDir dir;
  test::AbfImage old = source();
  old.version = 1.3f;
  test::writeBytes(dir / "old.abf", old.bytes());
  const CliRun r = exportCli(dir, "old.abf --format asc out.asc");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "warning: Version of file is less than 1.5.\n");
  EXPECT_TRUE(std::filesystem::exists(dir / "out.asc"));
}

}  // namespace
}  // namespace vantrel
