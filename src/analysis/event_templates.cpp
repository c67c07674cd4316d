/*
 * Builds templates of an event's shape from a formula, from text or by averaging events in the
 * data, and answers questions about a finished template. The builders return either the values or
 * an error message, and the file reader hands its content to the text parser. templateProblem
 * checks a template against the length of the data it will be used on. The sign and the baseline
 * length both follow from the position of the largest absolute value.
 */
#include "analysis/event_templates.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <fstream>
#include <sstream>

namespace vantrel {

namespace {

constexpr std::size_t kMinTemplateLength = 3;

Result<std::vector<double>> templateValue(std::vector<double> values) {
  Result<std::vector<double>> r;
  r.value = std::move(values);
  return r;
}

bool allZero(std::span<const double> v) {
  return std::all_of(v.begin(), v.end(), [](double x) { return x == 0.0; });
}

// Carriage returns are stripped too, so files with Windows line ends parse. The result is a view
// into the caller's text, not a copy.
std::string_view trimmed(std::string_view s) {
  const auto first = s.find_first_not_of(" \t\r");
  if (first == std::string_view::npos) return {};
  const auto last = s.find_last_not_of(" \t\r");
  return s.substr(first, last - first + 1);
}

}  // namespace

// The curve starts at 0 and is not scaled to a peak of 1. With rise 1 ms and decay 4 ms it peaks
// at ln 5 = 1.61 ms with a height of about 0.53.
Result<std::vector<double>> biexponentialTemplate(double riseMs, double decayMs, double lengthMs, double dtMs,
                                                  EventPolarity polarity) {
  using R = Result<std::vector<double>>;
  if (!(std::isfinite(riseMs) && riseMs > 0.0))
    return R::failure("the rise time constant must be above 0 ms");
  if (!(std::isfinite(decayMs) && decayMs > 0.0))
    return R::failure("the decay time constant must be above 0 ms");
  if (riseMs == decayMs) return R::failure("the rise and decay time constants must differ");
  if (!(std::isfinite(dtMs) && dtMs > 0.0)) return R::failure("the sampling interval must be above 0 ms");
  // The limit is 2.5 samples because the length is rounded below: 5 ms at 2 ms per sample is 2.5,
  // which rounds to the minimum of 3.
  if (!std::isfinite(lengthMs) || lengthMs / dtMs < static_cast<double>(kMinTemplateLength) - 0.5)
    return R::failure("the template must be at least 3 samples long");
  // This has to come before the rounding and the allocation, which a huge ratio would overflow or
  // exhaust.
  if (lengthMs / dtMs > 1e9) return R::failure("the template is too long");
  const auto length = static_cast<std::size_t>(std::llround(lengthMs / dtMs));
  const double sign = polarity == EventPolarity::Negative ? -1.0 : 1.0;
  std::vector<double> t(length);
  for (std::size_t i = 0; i < length; ++i) {
    const double time = static_cast<double>(i) * dtMs;
    t[i] = sign * (1.0 - std::exp(-time / riseMs)) * std::exp(-time / decayMs);
  }
  return templateValue(std::move(t));
}

// Reads one number per line. Blank lines and lines starting with # are skipped but still counted,
// so the line number in a message matches the file.
Result<std::vector<double>> templateFromText(std::string_view text) {
  using R = Result<std::vector<double>>;
  std::vector<double> values;
  std::size_t lineNumber = 0;
  while (!text.empty()) {
    const auto end = text.find('\n');
    const std::string_view line = trimmed(text.substr(0, end));
    // The last line may lack a newline; the rest then becomes empty and the loop ends.
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    ++lineNumber;
    if (line.empty() || line.front() == '#') continue;
    double v = 0.0;
    const char* first = line.data();
    // std::from_chars does not accept a leading plus sign, so it is stepped over.
    if (*first == '+') ++first;
    const auto [ptr, ec] = std::from_chars(first, line.data() + line.size(), v);
    // The whole line must be used up, so "1,5" and "1.5 mV" are refused. std::from_chars does
    // parse "inf" and "nan", hence the separate test for finite values.
    if (ec != std::errc() || ptr != line.data() + line.size() || !std::isfinite(v))
      return R::failure("line " + std::to_string(lineNumber) + " is not a number: '" + std::string(line) +
                        "'");
    values.push_back(v);
  }
  if (values.size() < kMinTemplateLength) return R::failure("a template needs at least 3 values");
  if (allZero(values)) return R::failure("the template is all zero");
  return templateValue(std::move(values));
}

Result<std::vector<double>> readTemplateFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return Result<std::vector<double>>::failure("cannot read the template file " + path.string());
  std::ostringstream text;
  // An empty file leaves the text empty, and the parser then reports too few values.
  text << in.rdbuf();
  Result<std::vector<double>> r = templateFromText(text.str());
  if (!r.ok()) r.error = path.filename().string() + ": " + r.error;
  return r;
}

// Returns an empty string when it finds no problem, otherwise the first one found. The size test
// comes first because the flatness test reads templ[0].
std::string templateProblem(std::span<const double> templ, std::size_t samples) {
  if (templ.size() < kMinTemplateLength) return "a template needs at least 3 values";
  if (!std::all_of(templ.begin(), templ.end(), [](double v) { return std::isfinite(v); }))
    return "the template holds values that are not numbers";
  // An all-zero template is also flat, so this test precedes the flatness test to give the more
  // exact message.
  if (allZero(templ)) return "the template is all zero";
  if (std::all_of(templ.begin(), templ.end(), [&](double v) { return v == templ[0]; }))
    return "the template is flat: all its values are equal";
  if (templ.size() > samples) {
    return "the template (" + std::to_string(templ.size()) + " samples) is longer than the data (" +
           std::to_string(samples) + " samples)";
  }
  return {};
}

// The strict comparison keeps the first of equal peaks: {0, -3, 3, 1} gives index 1. An empty
// template gives 0, so a caller must check for that before using the index.
std::size_t templatePeakIndex(std::span<const double> templ) {
  std::size_t best = 0;
  for (std::size_t i = 1; i < templ.size(); ++i)
    if (std::abs(templ[i]) > std::abs(templ[best])) best = i;
  return best;
}

// The sign is that of the largest absolute value, so {0, -3, 3, 1} gives -1. An empty template
// counts as positive.
int templateSign(std::span<const double> templ) {
  return templ.empty() || templ[templatePeakIndex(templ)] >= 0.0 ? 1 : -1;
}

// A peak at index 12 gives 12 samples, while a peak at index 1 is raised to the minimum of 3.
std::size_t baselineSamples(std::span<const double> templ) {
  return std::max<std::size_t>(templatePeakIndex(templ), 3);
}

// Averages the windows that start at the onsets, after taking each event's own baseline away, so
// that slow shifts of the level between events do not enter the shape.
Result<std::vector<double>> templateFromEvents(std::span<const double> x, std::span<const std::size_t> onsets,
                                               std::size_t length, std::size_t baselineCount) {
  using R = Result<std::vector<double>>;
  if (length < kMinTemplateLength) return R::failure("a template needs at least 3 samples");
  std::vector<double> sum(length, 0.0);
  std::size_t used = 0;
  for (const std::size_t onset : onsets) {
    // The first test keeps the unsigned subtraction from wrapping. With 100 samples and length 20,
    // an onset at 80 is used and one at 81 is skipped.
    if (onset >= x.size() || x.size() - onset < length) continue;
    double base = x[onset];
    if (onset > 0 && baselineCount > 0) {
      // Near the start of the data fewer samples are averaged: onset 2 with baselineCount 5 uses
      // samples 0 and 1. An onset at 0, or a baselineCount of 0, takes the onset sample itself as
      // the baseline.
      const std::size_t from = onset >= baselineCount ? onset - baselineCount : 0;
      double s = 0.0;
      for (std::size_t i = from; i < onset; ++i) s += x[i];
      base = s / static_cast<double>(onset - from);
    }
    for (std::size_t i = 0; i < length; ++i) sum[i] += x[onset + i] - base;
    ++used;
  }
  if (used == 0) return R::failure("no chosen event lies with a whole template length inside the data");
  // The divisor is the number of events used, not the number of onsets passed in, since some may
  // have been skipped.
  for (double& v : sum) v /= static_cast<double>(used);
  if (allZero(sum)) return R::failure("the average of the chosen events is all zero");
  return templateValue(std::move(sum));
}

}  // namespace vantrel
