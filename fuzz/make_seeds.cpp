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
#include "support/tvk_builder.h"

namespace fs = std::filesystem;
using vantrel::test::AbfImage;
using vantrel::test::DatImage;
using vantrel::test::TvkImage;

namespace {

void write(const fs::path& path, const std::vector<std::uint8_t>& bytes) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                               static_cast<std::streamsize>(bytes.size()));
}

TvkImage tvk(std::int32_t version, int channels) {
  TvkImage image;
  image.version = version;
  image.channels = channels;
  image.comment = "seed\n";
  for (int i = 0; i < channels; ++i) image.names.push_back("ch" + std::to_string(i));
  for (int j = 0; j < 24; ++j) {
    for (int i = 0; i < channels; ++i) image.samples.push_back(static_cast<std::int16_t>(50 * j - 400 * i));
  }
  return image;
}

std::vector<std::vector<std::uint8_t>> tvkSeeds() {
  std::vector<std::vector<std::uint8_t>> seeds;
  for (std::int32_t version : {700, 713, 731, 735}) seeds.push_back(tvk(version, 2).bytes());
  TvkImage units = tvk(735, 3);
  units.units = vantrel::test::TvkUnits{{"mV", "nA", "V"}, {8192000, 4096000, 2048000}};
  seeds.push_back(units.bytes());
  TvkImage filtered = tvk(735, 2);
  // cut-offs are stored as Hz × 409.6 × 100
  filtered.filters = std::vector<vantrel::test::TvkFilter>{{0, 0, 0, 0, 0}, {1, 300 * 40960, 50 * 40960, 3, 11}};
  seeds.push_back(filtered.bytes());
  for (std::int32_t code : {1, 2}) {
    TvkImage clamp = tvk(700, 4);
    clamp.programCode = code;
    clamp.word22 = 16;
    std::vector<std::uint8_t> block(27, 'h');
    for (char c : std::string("01g=2.5 E=-80;")) block.push_back(static_cast<std::uint8_t>(c));
    clamp.clampBlock = block;
    seeds.push_back(clamp.bytes());
  }
  return seeds;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: make_seeds CORPUS_ROOT SHARED_FIXTURES\n");
    return 1;
  }
  const fs::path root = argv[1];
  const fs::path fixtures = argv[2];

  int n = 0;
  for (const auto& bytes : tvkSeeds()) {
    const std::string name = "seed" + std::to_string(n++);
    for (const char* target : {"tvk", "append", "roundtrip"}) write(root / target / name, bytes);
  }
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
  AbfImage floats = abf;
  floats.dataFormat = 1;
  floats.samples.clear();
  floats.floatSamples.assign(64, -61.5f);
  write(root / "abf" / "seedfloat", floats.bytes());

  // Heads of the real files: headers and section maps with some samples.
  for (const char* dir : {"abf", "abf2"}) {
    if (!fs::is_directory(fixtures / dir)) continue;
    for (const auto& entry : fs::directory_iterator(fixtures / dir)) {
      if (entry.path().extension() != ".abf") continue;
      std::ifstream in(entry.path(), std::ios::binary);
      std::vector<std::uint8_t> head(16384);
      in.read(reinterpret_cast<char*>(head.data()), static_cast<std::streamsize>(head.size()));
      head.resize(static_cast<std::size_t>(in.gcount()));
      write(root / "abf" / entry.path().filename(), head);
    }
  }
  return 0;
}
