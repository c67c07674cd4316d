// `vantrel-cli export --format atf|edf` and `vantrel-cli info` on the files
// they write: the channels asked for come back with their values, an EDF+
// export carries the annotations the recording was read with, and a bad
// file is one error line with status 1.
#include <gtest/gtest.h>

#include <cmath>

#include "formats/recording_io.h"
#include "support/abf_builder.h"
#include "support/edf_builder.h"
#include "support/paths.h"
#include "support/run_command.h"
#include "support/scratch_dir.h"

namespace vantrel {
namespace {

// Runs the program from inside the scratch directory, so tests can use bare file names and the
// messages name files the same way. Standard error is merged into the output, which lets a test
// compare an error line exactly. The tests build small recordings, export them through this
// helper, and then check the results with both `info` and the readers.
test::CommandRun cli(const test::ScratchDir& dir, const std::string& arguments) {
  return test::runCommand("cd '" + dir.path().string() + "' && '" + test::cliPath().string() + "' " +
                          arguments + " 2>&1");
}

TEST(CliExchange, ExportsAtfAndEdfThatInfoAndTheReadersOpen) {
  test::ScratchDir dir;
  test::AbfImage image;
  image.channels = 3;
  image.names = {"Vm", "Im", "stim"};
  image.units = {"mV", "pA", "V"};
  // Samples are interleaved, so value k belongs to channel k % 3 and each channel gets 500. The
  // formula gives counts from -4000 to 3999.
  for (int k = 0; k < 3 * 500; ++k)
    image.samples.push_back(static_cast<std::int16_t>((k * 211) % 8000 - 4000));
  test::writeBytes(dir / "rec.abf", image.bytes());
  const Result<Recording> source = readRecording(dir / "rec.abf");
  ASSERT_TRUE(source.ok()) << source.error;

  for (const std::string format : {"atf", "edf"}) {
    SCOPED_TRACE(format);
    // The channels are listed as 2,0 but come out in recording order, Vm before stim: the list
    // selects channels and does not reorder them.
    const test::CommandRun run =
        cli(dir, "export rec.abf --format " + format + " out." + format + " --channels 2,0");
    ASSERT_EQ(run.status, 0) << run.output;
    const test::CommandRun info = cli(dir, "info out." + format);
    ASSERT_EQ(info.status, 0) << info.output;
    EXPECT_NE(info.output.find("\"NumChannels\": 2"), std::string::npos) << info.output;
    EXPECT_NE(info.output.find("\"names\": [\"Vm\", \"stim\"]"), std::string::npos) << info.output;

    const Result<Recording> back = readRecording(dir / ("out." + format));
    ASSERT_TRUE(back.ok()) << back.error;
    // EDF stores samples in data records, so this also checks that no padding is left at the end
    // of the signal.
    ASSERT_EQ(back.value.Ch_size, source.value.Ch_size);
    for (int c : {0, 1}) {
      // Channel 0 of the export is source channel 0, and channel 1 is source channel 2.
      const auto& want = source.value.Ch_in_mV[c == 0 ? 0 : 2];
      const double largest = *std::max_element(want.begin(), want.end());
      const double smallest = *std::min_element(want.begin(), want.end());
      // The tolerance is one step of a 16-bit scale spread over the channel's own range, which is
      // the resolution EDF can offer. ATF is held to the same bound.
      for (std::size_t j = 0; j < want.size(); ++j)
        ASSERT_NEAR(back.value.Ch_in_mV[c][j], want[j], (largest - smallest) / 65535.0 + 1e-12)
            << c << " " << j;
    }
  }
}

TEST(CliExchange, EdfExportKeepsTheAnnotationsAndBadFilesGiveOneError) {
  test::ScratchDir dir;
  test::EdfImage image;
  test::EdfSignal fp1;
  // The inner lists are data records: two records of four samples, eight samples in all.
  fp1.samples = {{1, 2, 3, 4}, {5, 6, 7, 8}};
  // The onset is written in seconds, so "+1.25" must appear as 1250 ms in the JSON. No duration is
  // given, which reads as 0.
  image.signals = {fp1, test::edfAnnotationSignal(2, 15, 1.0, test::edfTal("+1.25", "Arousal"))};
  test::writeBytes(dir / "in.edf", image.bytes());
  ASSERT_EQ(cli(dir, "export in.edf --format edf out.edf").status, 0);
  const test::CommandRun info = cli(dir, "info out.edf");
  ASSERT_EQ(info.status, 0) << info.output;
  EXPECT_NE(
      info.output.find("\"annotations\": [{\"onsetMs\": 1250, \"durationMs\": 0, \"text\": \"Arousal\"}]"),
      std::string::npos)
      << info.output;

  // Nothing but this field changes from the image that was exported above, so the refusal must
  // come from the EDF+D mark.
  image.reserved = "EDF+D";
  test::writeBytes(dir / "bad.edf", image.bytes());
  const test::CommandRun bad = cli(dir, "info bad.edf");
  EXPECT_EQ(bad.status, 1);
  // Comparing the whole output shows that there is one line and no partial JSON before it.
  EXPECT_EQ(bad.output,
            "error: bad.edf: EDF+D (discontinuous) recordings are not read; only EDF and EDF+C.\n");
}

}  // namespace
}  // namespace vantrel
