// Writes the seed corpora of the fuzz targets: small files of every layout
// the readers take, built byte by byte, plus the head of each real ABF file
// in the shared fixtures when that folder exists.
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "support/abf_builder.h"
#include "support/dat_builder.h"
#include "support/edf_builder.h"
#include "support/tvk_builder.h"

namespace fs = std::filesystem;
using vantrel::test::AbfImage;
using vantrel::test::DatImage;
using vantrel::test::TvkImage;

namespace {

// Parent folders are created first because an output stream does not create them. An existing file
// of the same name is replaced.
void write(const fs::path& path, const std::vector<std::uint8_t>& bytes) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                               static_cast<std::streamsize>(bytes.size()));
}

// The channel count and the list of names are filled from the same argument, so they agree for any
// count. The version goes into the image unchanged.
TvkImage tvk(std::int32_t version, int channels) {
  TvkImage image;
  image.version = version;
  image.channels = channels;
  image.comment = "seed\n";
  for (int i = 0; i < channels; ++i) image.names.push_back("ch" + std::to_string(i));
  // Time is the outer loop, so samples are interleaved by channel: two channels give 0, -400, 50,
  // -350 and so on. With four channels the values run from -1200 to 1150, well inside 16 bits.
  for (int j = 0; j < 24; ++j) {
    for (int i = 0; i < channels; ++i) image.samples.push_back(static_cast<std::int16_t>(50 * j - 400 * i));
  }
  return image;
}

// Builds eight images: four versions, one with units, one with filters and two with a clamp block.
// main numbers them in this order, so an image inserted in the middle renames the seeds after it.
std::vector<std::vector<std::uint8_t>> tvkSeeds() {
  std::vector<std::vector<std::uint8_t>> seeds;
  for (std::int32_t version : {700, 713, 731, 735}) seeds.push_back(tvk(version, 2).bytes());
  TvkImage units = tvk(735, 3);
  // Both lists need one entry per channel, here three.
  units.units = vantrel::test::TvkUnits{{"mV", "nA", "V"}, {8192000, 4096000, 2048000}};
  seeds.push_back(units.bytes());
  // The first channel's filter is all zeros. The second has cut-offs of 300 Hz and 50 Hz, stored
  // as 12288000 and 2048000.
  TvkImage filtered = tvk(735, 2);
  // cut-offs are stored as Hz × 409.6 × 100
  filtered.filters = std::vector<vantrel::test::TvkFilter>{{0, 0, 0, 0, 0}, {1, 300 * 40960, 50 * 40960, 3, 11}};
  seeds.push_back(filtered.bytes());
  for (std::int32_t code : {1, 2}) {
    TvkImage clamp = tvk(700, 4);
    clamp.programCode = code;
    clamp.word22 = 16;
    // The block is 27 filler bytes followed by the 14 characters of the text, 41 bytes in all,
    // with no terminating zero.
    std::vector<std::uint8_t> block(27, 'h');
    for (char c : std::string("01g=2.5 E=-80;")) block.push_back(static_cast<std::uint8_t>(c));
    clamp.clampBlock = block;
    seeds.push_back(clamp.bytes());
  }
  return seeds;
}

}  // namespace

int main(int argc, char** argv) {
  // Both arguments are required, but the fixtures folder need not exist: the last loop skips a
  // missing one.
  if (argc != 3) {
    std::fprintf(stderr, "usage: make_seeds CORPUS_ROOT SHARED_FIXTURES\n");
    return 1;
  }
  const fs::path root = argv[1];
  const fs::path fixtures = argv[2];

  // The targets for reading, appending and round trips all take a Tavik file as input, so each
  // image goes into all three corpora under one name.
  int n = 0;
  for (const auto& bytes : tvkSeeds()) {
    const std::string name = "seed" + std::to_string(n++);
    for (const char* target : {"tvk", "append", "roundtrip"}) write(root / target / name, bytes);
  }
  // The names, comment and sample formula must stay equal to those in appendSourceBytes in
  // fuzz_targets.cpp, or this seed is no longer the recording that target appends.
  TvkImage appendSource;  // the append target's own source recording
  appendSource.names = {"Vm"};
  appendSource.comment = "append source";
  for (int i = 0; i < 16; ++i) appendSource.samples.push_back(static_cast<std::int16_t>(100 * i));
  write(root / "append" / "source", appendSource.bytes());

  DatImage dat;
  dat.names = {"V1"};
  dat.commentLines = {"seed"};
  dat.addStretch({std::vector<std::int16_t>(10, 7)});
  write(root / "dat" / "seed0", dat.bytes());
  // Three channels, three stretches, a rate and stretch length of their own.
  DatImage dats;
  dats.header[2] = 3;
  dats.header[3] = 2000;
  dats.header[4] = 5;
  dats.header[5] = 3;
  dats.names = {"V1", "I2", "X3"};
  dats.commentLines = {"three", "channels", "here"};
  dats.recordingName = "0512311259 slice";
  // Each stretch holds one vector per channel, unlike the interleaved Tavik samples. Stretch 2,
  // channel 1, sample 4 is 200 - 7 + 4 = 197.
  for (int s = 0; s < 3; ++s) {
    std::vector<std::vector<std::int16_t>> stretch(3);
    for (int c = 0; c < 3; ++c)
      for (int k = 0; k < 10; ++k) stretch[static_cast<std::size_t>(c)].push_back(static_cast<std::int16_t>(s * 100 - c * 7 + k));
    dats.addStretch(stretch);
  }
  write(root / "dat" / "seed1", dats.bytes());

  AbfImage abf;
  abf.channels = 2;
  abf.names[0] = "IN 0";
  abf.names[1] = "IN 1";
  abf.units[0] = "mV";
  abf.units[1] = "pA";
  abf.samples.assign(64, 12);
  write(root / "abf" / "seed16", abf.bytes());
  // The copy keeps the channels, names and units. The integer samples are cleared so that only the
  // float array holds data.
  AbfImage floats = abf;
  floats.dataFormat = 1;
  floats.samples.clear();
  floats.floatSamples.assign(64, -61.5f);
  write(root / "abf" / "seedfloat", floats.bytes());

  // ATF texts: tabs and commas, quoted and bare titles, sweeps by signal.
  const std::vector<std::string> atfSeeds = {
      "ATF\t1.0\n2\t3\n\"AcquisitionMode=Gap Free\"\n\"Comment=seed\"\n\"Time (ms)\"\t\"Vm (mV)\"\t\"I "
      "(pA)\"\n"
      "0\t-65.5\t1e-3\n0.1\t-65.25\t2.5\n0.2\t-64\t-3\n",
      "ATF,1.0\r\n0,2\r\nTime (s),x (V)\r\n0,1\r\n0.001,nan\r\n0.002,-inf\r\n",
      "ATF\t1.0\n1\t5\n\"Signals=\"\t\"a\"\t\"b\"\t\"a\"\t\"b\"\n\"Time (us)\"\t\"a #1 (mV)\"\t\"b #1 "
      "(\xC2\xB5V)\"\t\"a #2 (mV)\"\t"
      "\"b #2 (\xC2\xB5V)\"\n0\t1\t2\t3\t4\n50\t5\t6\t7\t8\n",
  };
  // The braces pick the vector's iterator constructor, so the text is copied byte for byte without
  // a terminating zero.
  for (std::size_t i = 0; i < atfSeeds.size(); ++i)
    write(root / "atf" / ("seed" + std::to_string(i)), {atfSeeds[i].begin(), atfSeeds[i].end()});

  // EDF and EDF+ files: one signal with annotations, two signals, plain EDF.
  vantrel::test::EdfImage edf;
  vantrel::test::EdfSignal fp1;
  // The values include both ends of the 16-bit range.
  fp1.samples = {{0, 123, -456, 32767}, {-32768, 1, 2, 3}};
  edf.signals = {
      fp1, vantrel::test::edfAnnotationSignal(2, 15, 1.0, vantrel::test::edfTal("+0.5", "Blink", "0.25"))};
  write(root / "edf" / "seed0", edf.bytes());
  // The copy keeps fp1's samples, so 32767 and -32768 lie outside the digital range of -2048 to
  // 2047 set below.
  vantrel::test::EdfSignal ecg = fp1;
  ecg.label = "ECG";
  ecg.dimension = "mV";
  ecg.physicalMin = "-5";
  ecg.physicalMax = "5";
  ecg.digitalMin = "-2048";
  ecg.digitalMax = "2047";
  // Inserting at position 1 puts the ECG between fp1 and the annotation signal. seed0 has to be
  // written before this, since the same image is changed.
  edf.signals.insert(edf.signals.begin() + 1, ecg);
  write(root / "edf" / "seed1", edf.bytes());
  vantrel::test::EdfImage plain;
  plain.reserved = "";
  plain.recordDuration = "0.004";
  plain.signals = {fp1};
  write(root / "edf" / "seed2", plain.bytes());

  // Heads of the real files: headers and section maps with some samples.
  for (const char* dir : {"abf", "abf2"}) {
    // Both folders feed one corpus, so for a file name present in both, the bytes from abf2
    // remain.
    if (!fs::is_directory(fixtures / dir)) continue;
    for (const auto& entry : fs::directory_iterator(fixtures / dir)) {
      if (entry.path().extension() != ".abf") continue;
      std::ifstream in(entry.path(), std::ios::binary);
      std::vector<std::uint8_t> head(16384);
      in.read(reinterpret_cast<char*>(head.data()), static_cast<std::streamsize>(head.size()));
      // A file shorter than 16384 bytes fills only part of the buffer. Cutting to the count
      // actually read keeps the zero padding out of the seed: a 5000-byte file gives 5000 bytes.
      head.resize(static_cast<std::size_t>(in.gcount()));
      write(root / "abf" / entry.path().filename(), head);
    }
  }
  return 0;
}
