// libFuzzer entry points for the readers, the Tavik writer and the ATF and
// EDF writers. One source
// builds every target; VANTREL_FUZZ_TARGET picks which one (see CMakeLists).
// Readers take paths, so each input is written to a private scratch file
// whose extension selects the reader.
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "formats/atf_writer.h"
#include "formats/edf_writer.h"
#include "formats/recording_io.h"
#include "formats/tvk_writer.h"
#include "support/tvk_builder.h"

namespace {

namespace fs = std::filesystem;

fs::path scratchDir() {
  static const fs::path dir = [] {
    fs::path d = fs::temp_directory_path() / ("vantrel-fuzz-" + std::to_string(getpid()));
    fs::create_directories(d);
    return d;
  }();
  return dir;
}

fs::path writeInput(const std::uint8_t* data, std::size_t size, const std::string& name) {
  const fs::path path = scratchDir() / name;
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  return path;
}

// Every value a reader accepted must be readable and the raw counts must
// stay inside the recording's arrays.
void touchRecording(const vantrel::Recording& rec) {
  volatile double sink = 0.0;
  for (int c = 0; c < rec.NumChannels; ++c) {
    for (double v : rec.Ch_in_mV[c]) sink = sink + v;
  }
  for (std::int16_t v : rec.Data) sink = sink + v;
}

void readOne(const std::uint8_t* data, std::size_t size, const char* name) {
  auto rec = vantrel::readRecording(writeInput(data, size, name));
  if (rec.ok()) touchRecording(rec.value);
}

// Read → write → read gives the same raw counts and values.
void roundTrip(const std::uint8_t* data, std::size_t size) {
  auto first = vantrel::readRecording(writeInput(data, size, "in.tvk"));
  if (!first.ok()) return;
  const vantrel::Recording& rec = first.value;
  const fs::path out = scratchDir() / "out.tvk";
  if (!vantrel::write_tvk_file_all(rec, rec.texts, out).ok()) return;
  auto second = vantrel::readRecording(out);
  if (!second.ok()) {
    std::fprintf(stderr, "written file refused: %s\n", second.error.c_str());
    std::abort();
  }
  const vantrel::Recording& back = second.value;
  if (back.NumChannels != rec.NumChannels || back.Ch_size != rec.Ch_size) std::abort();
  for (int c = 0; c < rec.NumChannels; ++c) {
    const auto& a = rec.Ch_in_mV[c];
    const auto& b = back.Ch_in_mV[c];
    if (a.size() != b.size()) std::abort();
    for (std::size_t i = 0; i < a.size(); ++i) {
      const double tolerance = 1e-9 * std::max(1.0, std::fabs(a[i]));
      if (!(std::fabs(a[i] - b[i]) <= tolerance) && !(std::isnan(a[i]) && std::isnan(b[i]))) std::abort();
    }
  }
}

// Read → write in the same format → read gives the same recording: ATF
// values exactly (NaN as NaN), EDF values within one step of the written
// range, and the annotations of an EDF file.
void exchangeRoundTrip(const std::uint8_t* data, std::size_t size, bool edf) {
  auto first = vantrel::readRecording(writeInput(data, size, edf ? "in.edf" : "in.atf"));
  if (!first.ok()) return;
  const vantrel::Recording& rec = first.value;
  touchRecording(rec);
  const fs::path out = scratchDir() / (edf ? "out.edf" : "out.atf");
  const std::vector<int> channels = vantrel::allChannels(rec);
  const vantrel::SampleRange all{0, rec.Ch_size};
  const vantrel::Status written =
      edf ? vantrel::writeEdfFile(rec, rec.texts, channels, all, rec.annotations, out)
          : vantrel::writeAtfFile(rec, rec.texts, channels, all, out);
  if (!written.ok()) return;
  auto second = vantrel::readRecording(out);
  if (!second.ok()) {
    std::fprintf(stderr, "written file refused: %s\n", second.error.c_str());
    std::abort();
  }
  const vantrel::Recording& back = second.value;
  if (back.NumChannels != rec.NumChannels || back.Ch_size != rec.Ch_size) std::abort();
  // The writer keeps the annotations within the recording.
  const auto inside = [](const vantrel::Recording& r) {
    return std::count_if(r.annotations.begin(), r.annotations.end(), [&r](const vantrel::Annotation& a) {
      return a.onsetMs >= 0.0 && a.onsetMs < r.Ch_size * r.Dt;
    });
  };
  if (edf && static_cast<std::size_t>(inside(rec)) != back.annotations.size()) std::abort();
  for (int c = 0; c < rec.NumChannels; ++c) {
    const auto& a = rec.Ch_in_mV[c];
    const auto& b = back.Ch_in_mV[c];
    if (a.size() != b.size()) std::abort();
    const double step = edf ? vantrel::edfScaleFor(a, 0, rec.Ch_size).value.step() : 0.0;
    for (std::size_t i = 0; i < a.size(); ++i) {
      if (!std::isfinite(a[i])) {
        if (!edf && !(std::isnan(a[i]) ? std::isnan(b[i]) : a[i] == b[i])) std::abort();
        continue;
      }
      if (!(std::fabs(a[i] - b[i]) <= step * (0.5 + 1e-6) + 1e-12 * std::fabs(a[i]))) {
        std::fprintf(stderr, "channel %d sample %zu: %.17g came back as %.17g (step %g)\n", c, i, a[i], b[i],
                     step);
        std::abort();
      }
    }
  }
}

// The small Tavik recording the append target appends; the seed corpus
// holds its bytes, so mutations of it reach past checkHeader.
const std::vector<std::uint8_t>& appendSourceBytes() {
  static const std::vector<std::uint8_t> bytes = [] {
    vantrel::test::TvkImage image;
    image.names = {"Vm"};
    image.comment = "append source";
    for (int i = 0; i < 16; ++i) image.samples.push_back(static_cast<std::int16_t>(100 * i));
    return image.bytes();
  }();
  return bytes;
}

// Appending the source to whatever file the input is: checkHeader decides; a
// refused append leaves the file as it was, an accepted one adds the samples.
void appendTo(const std::uint8_t* data, std::size_t size) {
  static const vantrel::Recording source = [] {
    const auto& bytes = appendSourceBytes();
    auto rec = vantrel::readRecording(writeInput(bytes.data(), bytes.size(), "source.tvk"));
    if (!rec.ok()) std::abort();
    return std::move(rec.value);
  }();
  const fs::path path = writeInput(data, size, "target.tvk");
  auto before = vantrel::readRecording(path);
  std::int32_t numPts = 0;
  if (vantrel::checkHeader(source, path, numPts) != 0) {
    if (fs::file_size(path) != size) std::abort();
    return;
  }
  const bool appended = vantrel::AppendRange(source, path, vantrel::SampleRange{0, source.Ch_size}).ok();
  if (!before.ok()) return;
  auto after = vantrel::readRecording(path);
  if (!after.ok()) std::abort();
  const std::int32_t expected = before.value.Ch_size + (appended ? source.Ch_size : 0);
  if (after.value.Ch_size != expected) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
#if VANTREL_FUZZ_TARGET == 1
  readOne(data, size, "in.tvk");
#elif VANTREL_FUZZ_TARGET == 2
  readOne(data, size, "in.dat");
#elif VANTREL_FUZZ_TARGET == 3
  readOne(data, size, "in.abf");
#elif VANTREL_FUZZ_TARGET == 4
  appendTo(data, size);
#elif VANTREL_FUZZ_TARGET == 5
  roundTrip(data, size);
#elif VANTREL_FUZZ_TARGET == 6
  exchangeRoundTrip(data, size, false);
#elif VANTREL_FUZZ_TARGET == 7
  exchangeRoundTrip(data, size, true);
#endif
  return 0;
}
