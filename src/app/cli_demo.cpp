// `vantrel-cli demo OUT.tvk`: writes a synthetic but realistic recording for
// trying the program: 4 channels at 10 kHz for 60 s, always the same samples.
//   0 "Vm"    intracellular, mV: a bursting neuron, spikes riding on slow waves
//   1 "Nerve" extracellular, uV: units firing in rhythmic bursts behind it
//   2 "Im"    injected current, nA: steps with noise (board gain 10)
//   3 "Sine"  a slow reference sine, V
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <numbers>
#include <string>
#include <vector>

#include "app/cli_commands.h"
#include "formats/tvk_writer.h"

namespace vantrel::cli {

namespace {

constexpr int kRateHz = 10000;
constexpr int kSeconds = 60;
constexpr int kChannels = 4;
constexpr double kBurstPeriodS = 4.0;

// Deterministic generator (splitmix64) with normal deviates by Box-Muller,
// so the demo is the same on every machine and library.
class Noise {
 public:
  explicit Noise(std::uint64_t seed) : state_(seed) {}
  double uniform() {
    std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ULL);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    return static_cast<double>((z ^ (z >> 31)) >> 11) * 0x1.0p-53;
  }
  double normal() {
    const double u = uniform() + 1e-300;
    return std::sqrt(-2.0 * std::log(u)) * std::cos(2.0 * std::numbers::pi * uniform());
  }

 private:
  std::uint64_t state_;
};

// Slow wave of the neuron: a depolarised plateau in the first 35 % of each
// cycle, smooth edges, a slow repolarising ramp between bursts (mV).
double slowWave(double t) {
  const double phase = std::fmod(t, kBurstPeriodS) / kBurstPeriodS;
  const double up =
      1.0 / (1.0 + std::exp(-(phase - 0.03) / 0.01)) * (1.0 / (1.0 + std::exp((phase - 0.35) / 0.015)));
  return -62.0 + 4.0 * phase + 17.0 * up;
}

struct Signals {
  std::vector<double> vm, nerve, im, sine;
};

Signals makeSignals(Noise& noise) {
  const std::size_t n = static_cast<std::size_t>(kRateHz) * kSeconds;
  const double dt = 1.0 / kRateHz;
  Signals s;
  s.vm.resize(n);
  s.nerve.resize(n);
  s.im.resize(n);
  s.sine.resize(n);
  for (std::size_t j = 0; j < n; ++j) {
    const double t = static_cast<double>(j) * dt;
    s.vm[j] = slowWave(t) + 0.15 * noise.normal();
    s.nerve[j] = 8.0 * noise.normal();
    const int step = static_cast<int>(t / 10.0);
    s.im[j] = 0.1 * (step % 3) + 0.02 * std::sin(2 * std::numbers::pi * 0.7 * t) + 0.03 * noise.normal();
    s.sine[j] = 0.5 * std::sin(2 * std::numbers::pi * 0.25 * t);
  }
  auto addAt = [&](std::vector<double>& trace, double t0, double width, auto shape) {
    const auto first = static_cast<std::ptrdiff_t>((t0 - width) * kRateHz);
    const auto last = static_cast<std::ptrdiff_t>((t0 + 4 * width) * kRateHz);
    for (std::ptrdiff_t j = std::max<std::ptrdiff_t>(first, 0);
         j < std::min<std::ptrdiff_t>(last, static_cast<std::ptrdiff_t>(n)); ++j) {
      trace[static_cast<std::size_t>(j)] += shape(static_cast<double>(j) * dt - t0);
    }
  };
  for (double cycle = 0.0; cycle < kSeconds; cycle += kBurstPeriodS) {
    // Neuron: spikes through the plateau with adapting intervals.
    double t = cycle + 0.2 + 0.02 * noise.uniform();
    double isi = 0.022;
    const double end = cycle + 0.33 * kBurstPeriodS;
    while (t < end) {
      const double height = 78.0 - 400.0 * (isi - 0.022) + 2.0 * noise.normal();
      addAt(s.vm, t, 0.012, [&](double x) {
        const double peak = height * std::exp(-(x * x) / (2 * 0.00035 * 0.00035));
        const double ahp = x > 0 ? -9.0 * (1.0 - std::exp(-x / 0.0008)) * std::exp(-x / 0.006) : 0.0;
        return peak + ahp;
      });
      t += isi * (1.0 + 0.08 * noise.normal());
      isi *= 1.045;
    }
    // Nerve: three units of different sizes firing in a burst a little later.
    const double amplitude[3] = {160.0, 95.0, 55.0};
    const double rate[3] = {35.0, 60.0, 90.0};
    for (int unit = 0; unit < 3; ++unit) {
      double u = cycle + 0.35 + 0.05 * unit + 0.03 * noise.uniform();
      const double stop = cycle + 1.5 + 0.1 * unit;
      while (u < stop) {
        const double a = amplitude[unit] * (1.0 + 0.05 * noise.normal());
        addAt(s.nerve, u, 0.001, [&](double x) {
          const double w = 0.00025;
          return -a * std::exp(-(x * x) / (2 * w * w)) +
                 0.45 * a * std::exp(-((x - 0.0005) * (x - 0.0005)) / (2 * w * w * 4));
        });
        u += (1.0 / rate[unit]) * (0.6 + 0.8 * noise.uniform());
      }
    }
  }
  return s;
}

}  // namespace

int runDemo(const Args& args) {
  if (args.size() != 1) {
    return usageError("demo", args.empty() ? "give the file to write" : "unexpected argument '" + args[1] + "'");
  }
  Noise noise(20240314);
  const Signals signals = makeSignals(noise);
  const std::vector<double>* traces[kChannels] = {&signals.vm, &signals.nerve, &signals.im, &signals.sine};

  Recording rec;
  rec.Version = 735;
  rec.fromTavikFile = true;
  rec.NumChannels = kChannels;
  rec.Dt = 1000.0 / kRateHz;
  rec.Ch_size = kRateHz * kSeconds;
  rec.Max_t_in_data = rec.Ch_size * rec.Dt;
  rec.Specifications.fill(0);
  const std::int32_t words[][2] = {
      {1, 0},   {2, 735}, {3, kChannels}, {4, kRateHz}, {5, rec.Ch_size * kChannels}, {8, 2024}, {9, 3},
      {10, 14}, {11, 10}, {12, 30},       {13, 0}};
  for (const auto& [index, value] : words) rec.Specifications[static_cast<std::size_t>(index)] = value;
  // Units block: scale numbers chosen for a fine converter step per channel
  // (value = 0.00244141 * count / (number / 4096000) / gain).
  const std::int32_t scaleNumbers[kChannels] = {2000000, 200000, 10000000, 40960000};
  const std::int32_t gains[kChannels] = {1, 1, 10, 1};
  const char* units[kChannels] = {"mV", "uV", "nA", "V"};
  const char* names[kChannels] = {"Vm", "Nerve", "Im", "Sine"};
  rec.Flags[0] = 1;
  for (int i = 0; i < kChannels; ++i) {
    const auto c = static_cast<std::size_t>(i);
    rec.unitScaleNumbers[c] = scaleNumbers[i];
    rec.GainList[c] = gains[i];
    rec.Specifications[14 + c] = gains[i];
    rec.Units[c] = units[i];
    rec.Scale_factor[c] = scaleNumbers[i] / 409.6 / 10000.0;
    rec.texts.names[c] = names[i];
  }
  rec.texts.comment =
      "Demo recording (synthetic, seed 20240314)\n"
      "Vm: bursting neuron, spikes on slow waves; Nerve: extracellular units\n"
      "Im: injected current steps; Sine: 0.25 Hz reference\n";

  rec.Data.resize(static_cast<std::size_t>(rec.Ch_size) * kChannels);
  for (int i = 0; i < kChannels; ++i) {
    const double countsPerUnit =
        rec.Scale_factor[static_cast<std::size_t>(i)] * gains[i] / kTwelveBitVoltsPerCount;
    const std::vector<double>& trace = *traces[i];
    for (std::size_t j = 0; j < trace.size(); ++j) {
      const double count = std::clamp(std::round(trace[j] * countsPerUnit), -32768.0, 32767.0);
      rec.Data[j * kChannels + static_cast<std::size_t>(i)] = static_cast<std::int16_t>(count);
    }
  }
  const Status s = write_tvk_file_all(rec, rec.texts, args[0]);
  if (!s.ok()) {
    std::fprintf(stderr, "error: %s\n", s.error.c_str());
    return 1;
  }
  std::printf("wrote %s: %d channels, %d Hz, %d s\n", args[0].c_str(), kChannels, kRateHz, kSeconds);
  return 0;
}

}  // namespace vantrel::cli
