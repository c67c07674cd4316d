/*
 * Turns a legacy dat file into a Recording in one forward pass: header numbers, texts, then
 * samples. Some versions have header numbers replaced before sizes are derived from them. The
 * texts vary in length, so a cursor moves past each one, and where it stops the samples begin. The
 * bytes left from there limit the stretch count, which sizes both the volt arrays and the
 * interleaved counts. A failed step returns a message instead of a partly filled Recording.
 */
#include "formats/dat_reader.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <limits>
#include <string>
#include <vector>

#include "formats/binary_file.h"

namespace vantrel {

using namespace dat;

namespace {

// The year of a two-digit timestamp: 50..99 are 1900s, 00..49 2000s.
int fullYear(int yy) { return yy >= 50 ? 1900 + yy : 2000 + yy; }

int twoDigits(const std::string& s, std::size_t at) { return (s[at] - '0') * 10 + (s[at + 1] - '0'); }

}  // namespace

Result<Recording> Open_dat(const std::filesystem::path& path) {
  using R = Result<Recording>;
  const std::string name = displayName(path);
  auto fail = [&](const std::string& what) { return R::failure(name + ": " + what + "."); };

  InputFile file;
  if (Status s = file.open(path); !s.ok()) return R::failure(s.error);
  if (file.size() == 0) return fail("the file is empty");
  std::array<std::uint8_t, 2 * kHeaderNumbers> head{};
  if (file.readAt(0, head) != head.size()) return fail("the file is too short to hold a dat header");
  std::array<std::int16_t, kHeaderNumbers> number{};
  for (int i = 0; i < kHeaderNumbers; ++i) {
    number[static_cast<std::size_t>(i)] = static_cast<std::int16_t>(head[2 * i] | head[2 * i + 1] << 8);
  }

  const int version = number[kNumberVersion];
  const int channels = number[kNumberChannels];
  int rate = number[kNumberRateHz];
  int stretches = number[kNumberStretches];
  // Version 64 ignores the header's rate and stretch count, 644 only the stretch count. This has
  // to precede the checks and sizes below, which use the replaced numbers.
  if (version == 64) {
    rate = 3000;
    stretches = 120;
  } else if (version == 644) {
    stretches = 120;
  }
  if (channels < 1 || channels > kMaxChannels) {
    return fail("the header gives " + std::to_string(channels) + " channels (must be 1 to " +
                std::to_string(kMaxChannels) + ")");
  }
  if (rate <= 0) return fail("the sampling rate " + std::to_string(rate) + " Hz is not valid");
  const int msPerStretch = number[kNumberMsPerStretch];
  // Integer division drops a partial sample: 500 ms at 3000 Hz gives 1500, while 1 ms at 500 Hz
  // gives 0. Refusing 0 also keeps the later divisions by perStretch and stretchBytes valid.
  const int perStretch = msPerStretch * rate / 1000;
  if (perStretch <= 0) {
    return fail("the stretch length of " + std::to_string(msPerStretch) + " ms holds no samples");
  }
  // Only a count the header states is a promise of samples; the corrected
  // counts merely size the arrays.
  bool countFromHeader = version != 64 && version != 644;
  if (version < 64 && number[kNumberSaveStatus] == 3) {
    // One minute of samples expressed in stretches: at 3000 Hz with 1500 samples each, 180000 /
    // 1500 = 120.
    stretches = 60 * rate / perStretch;
    countFromHeader = false;
  }
  const int lines = std::max<int>(number[kNumberTextLines], kMinTextLines);

  // Texts: each ends at the next backquote, within the limit.
  std::int64_t cursor = 2 * kHeaderNumbers;
  std::string error;
  auto readText = [&](const std::string& what, std::string& out) {
    // One byte more than the longest text leaves room for its backquote. A window filled to 600
    // bytes without one therefore means the text is too long; a shorter window means the file
    // ended first.
    std::vector<std::uint8_t> window(kMaxTextLength + 1);
    window.resize(file.readAt(cursor, window));
    const auto end = std::find(window.begin(), window.end(), static_cast<std::uint8_t>(kTextEnd));
    if (end == window.end()) {
      error = window.size() <= kMaxTextLength
                  ? "the " + what + " has no closing backquote before the end of the file"
                  : "the " + what + " is longer than " + std::to_string(kMaxTextLength) + " characters";
      return false;
    }
    out.assign(window.begin(), end);
    // The extra 1 steps over the backquote, so the next read starts at the following text or,
    // after the last one, at the samples.
    cursor += (end - window.begin()) + 1;
    return true;
  };

  Recording rec;
  rec.NumChannels = static_cast<std::int16_t>(channels);
  rec.Dt = 1000.0 / rate;
  rec.Textlines = lines;
  rec.Ch_length = perStretch;
  rec.Ch_short_size = perStretch * channels * 2;
  PanelTexts& t = rec.texts;
  t.samplingRateKHz = 0.001 * rate;
  for (int i = 0; i < channels; ++i) {
    if (!readText("name of channel " + std::to_string(i), t.names[static_cast<std::size_t>(i)]))
      return fail(error);
  }
  for (int line = 0; line < lines; ++line) {
    std::string text;
    if (!readText("comment line " + std::to_string(line + 1), text)) return fail(error);
    t.comment += text;
    if (line + 1 < lines) t.comment += '\n';
  }
  std::string recordingName;
  if (!readText("recording name", recordingName)) return fail(error);
  t.filename = recordingName;
  // Gives an empty string past the end of a short recording name, where substr could throw; the
  // date or time then has gaps.
  auto chars = [&](std::size_t at, std::size_t count) {
    return at < recordingName.size() ? recordingName.substr(at, count) : std::string();
  };
  t.date = chars(0, 2) + "-" + chars(2, 2) + "-" + chars(4, 2);
  t.time = chars(6, 2) + ":" + chars(8, 2);

  // Only complete stretches count; there is room for the announced count + 1.
  const std::int64_t stretchBytes = static_cast<std::int64_t>(perStretch) * channels * 2;
  // The division drops a trailing partial stretch. The texts were read from the file, so cursor
  // does not exceed its size.
  const std::int64_t complete = (file.size() - cursor) / stretchBytes;
  const std::int64_t room = std::max<std::int64_t>(static_cast<std::int64_t>(stretches) + 1, 0);
  const std::int64_t numst = std::min(complete, room);
  if (numst == 0) return fail("the file holds no complete stretch of samples");
  // With 120 stretches announced, 80 held, 1500 samples per stretch and 2 channels, the warning
  // names 240000 of 360000 samples.
  if (countFromHeader && complete < stretches) {
    // An interrupted recording: its complete stretches are read, and the user is told.
    const std::int64_t perStretchAll = static_cast<std::int64_t>(perStretch) * channels;
    rec.readWarnings.push_back(truncationWarning(name, complete * perStretchAll, stretches * perStretchAll));
  }
  const std::int64_t size = numst * perStretch;
  if (size * channels > std::numeric_limits<std::int32_t>::max()) {
    return fail("the file holds more samples than a recording can hold");
  }

  rec.Data.allocateForFill(static_cast<std::size_t>(size * channels));
  for (int i = 0; i < channels; ++i)
    allocateForFill(rec.Ch_in_mV[static_cast<std::size_t>(i)], static_cast<std::size_t>(size));
  std::vector<std::int16_t> stretch(static_cast<std::size_t>(perStretch) *
                                    static_cast<std::size_t>(channels));
  const std::span<std::uint8_t> stretchBytesView(reinterpret_cast<std::uint8_t*>(stretch.data()),
                                                 stretch.size() * 2);
  for (std::int64_t s = 0; s < numst; ++s) {
    if (file.readAt(cursor + s * stretchBytes, stretchBytesView) != stretchBytesView.size()) {
      return fail("the samples cannot be read");
    }
    const std::size_t base = static_cast<std::size_t>(s * perStretch);
    for (int i = 0; i < channels; ++i) {
      const std::int16_t* raw =
          stretch.data() + static_cast<std::size_t>(i) * static_cast<std::size_t>(perStretch);
      double* values = rec.Ch_in_mV[static_cast<std::size_t>(i)].data() + base;
      for (int k = 0; k < perStretch; ++k) {
        values[k] = kTwelveBitVoltsPerCount * raw[k];
        // The file holds a stretch channel by channel, Data sample by sample. With 2 channels and
        // 3 samples per stretch, sample 2 of channel 1 in stretch 1 sits at buffer index 5 and
        // goes to Data[(3 + 2) * 2 + 1] = Data[11].
        rec.Data[(base + static_cast<std::size_t>(k)) * static_cast<std::size_t>(channels) +
                 static_cast<std::size_t>(i)] = raw[k];
      }
    }
  }

  rec.Numst = static_cast<std::int32_t>(numst);
  rec.Ch_size = static_cast<std::int32_t>(size);
  rec.Max_t_in_data = static_cast<double>(size) * rec.Dt;
  // Numbers 0 to 4 are copied as the file has them; word 5 then takes the total sample count of
  // all channels instead of the stretch count.
  for (int i = 0; i < kNumberStretches; ++i)
    rec.Specifications[static_cast<std::size_t>(i)] = number[static_cast<std::size_t>(i)];
  rec.Specifications[5] = static_cast<std::int32_t>(size * channels);
  // The size test comes first so that all_of stays inside the name. "0503121430" gives 2005, 3,
  // 12, 14, 30, with seconds 0 because the name has none. A name that does not begin with ten
  // digits leaves these words untouched.
  if (recordingName.size() >= 10 &&
      std::all_of(recordingName.begin(), recordingName.begin() + 10,
                  [](char c) { return std::isdigit(static_cast<unsigned char>(c)); })) {
    rec.Specifications[8] = fullYear(twoDigits(recordingName, 0));
    rec.Specifications[9] = twoDigits(recordingName, 2);
    rec.Specifications[10] = twoDigits(recordingName, 4);
    rec.Specifications[11] = twoDigits(recordingName, 6);
    rec.Specifications[12] = twoDigits(recordingName, 8);
    rec.Specifications[13] = 0;
  }
  return R{std::move(rec), {}};
}

}  // namespace vantrel
