/*
 * Turns ATF text into a Recording. readAtf loads the whole file into one string, and parseAtf
 * walks it in file order: signature, counts, header records, titles, then rows. Columns are
 * grouped into channels before the first row is read, but the numbers first go into one flat
 * array, because the sampling interval and the samples per channel are known only after the last
 * row. The helpers pass views into the caller's text, so what the Recording keeps is copied into
 * strings of its own.
 */
#include "formats/atf_reader.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <new>
#include <optional>

#include "formats/abf2_reader.h"
#include "formats/binary_file.h"
#include "formats/value_recording.h"

namespace vantrel {

namespace {

// Lines of the text one at a time, without their LF or CR LF.
class Lines {
 public:
  // The text is not copied: the lines handed out are views into it and are valid only as long as
  // it is.
  explicit Lines(std::string_view text) : text_(text) {}
  std::optional<std::string_view> next() {
    if (at_ >= text_.size()) return std::nullopt;
    std::size_t end = text_.find('\n', at_);
    if (end == std::string_view::npos) end = text_.size();
    std::string_view line = text_.substr(at_, end - at_);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    // Steps past the LF. For "a\nb\n" the position after the second line is 4, the size of the
    // text, so the closing LF gives no extra empty line.
    at_ = end + 1;
    ++number_;
    return line;
  }
  // Number of the line last returned, counted from 1 with blank lines included, for use in
  // messages.
  int number() const { return number_; }

 private:
  std::string_view text_;
  std::size_t at_ = 0;
  int number_ = 0;
};

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// The fields of a line split at `separator` outside double quotes, each
// trimmed and without its surrounding quotes.
std::vector<std::string_view> splitFields(std::string_view line, char separator) {
  std::vector<std::string_view> fields;
  std::size_t start = 0;
  bool quoted = false;
  // Runs one step past the end so that the last field is closed too. A line therefore gives at
  // least one field, which lets callers use front() unchecked; "a,,b" gives three, the middle one
  // empty.
  for (std::size_t i = 0; i <= line.size(); ++i) {
    if (i < line.size() && line[i] == '"') quoted = !quoted;
    if (i == line.size() || (line[i] == separator && !quoted)) {
      std::string_view field = trim(line.substr(start, i - start));
      // The size test keeps a field that is a single quote character from matching as both its
      // opening and closing quote.
      if (field.size() >= 2 && field.front() == '"' && field.back() == '"')
        field = field.substr(1, field.size() - 2);
      fields.push_back(field);
      start = i + 1;
    }
  }
  return fields;
}

// A tab anywhere decides for tabs. A line with neither separator gets the comma and comes out of
// splitFields as one field.
char separatorOf(std::string_view line) { return line.find('\t') != std::string_view::npos ? '\t' : ','; }

bool blank(std::string_view line) { return trim(line).empty(); }

// The whole field must be a number: "1.5x" gives none. from_chars does not depend on the locale,
// but it refuses a leading plus sign, so that is removed first.
std::optional<double> number(std::string_view field) {
  if (!field.empty() && field.front() == '+') field.remove_prefix(1);
  double value = 0.0;
  const auto [end, ec] = std::from_chars(field.data(), field.data() + field.size(), value);
  if (ec != std::errc() || end != field.data() + field.size() || field.empty()) return std::nullopt;
  return value;
}

// "Name (unit)" into its name and unit; no unit without the parentheses.
std::pair<std::string, std::string> nameAndUnit(std::string_view title) {
  // The last opening parenthesis counts, so a name may hold parentheses itself: "I (1) (pA)" gives
  // "I (1)" and "pA".
  const std::size_t open = title.rfind('(');
  if (title.empty() || title.back() != ')' || open == std::string_view::npos) return {std::string(title), {}};
  return {std::string(trim(title.substr(0, open))),
          std::string(trim(title.substr(open + 1, title.size() - open - 2)))};
}

// Milliseconds per unit of the time column, none for a unit we do not know.
std::optional<double> timeUnitMs(const std::string& unit) {
  // A title without a unit means seconds. An unknown unit gives none rather than a default, since
  // a wrong factor would silently rescale all times.
  if (unit.empty() || unit == "s") return 1000.0;
  if (unit == "ms") return 1.0;
  if (unit == "us" || unit == "\xC2\xB5s" || unit == "\xCE\xBCs") return 0.001;
  return std::nullopt;
}

std::string lowered(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  return out;
}

// "2024-03-01T14:05:09" (a space in place of the T too).
std::optional<DateTimeFields> parseDateTime(std::string_view text) {
  DateTimeFields d;
  // Copied into a string because sscanf needs a terminating zero. The date separator is matched
  // but not stored, so six conversions mean a full date and time; text after the seconds is
  // ignored.
  if (std::sscanf(std::string(text).c_str(), "%4d-%2d-%2d%*1[T ]%2d:%2d:%2d", &d.year, &d.month, &d.day,
                  &d.hours, &d.minutes, &d.seconds) != 6)
    return std::nullopt;
  return d;
}

}  // namespace

Result<Recording> parseAtf(std::string_view text, const std::string& name) {
  using R = Result<Recording>;
  const auto refuse = [&name](int line, const std::string& what) {
    return R::failure(name + ", line " + std::to_string(line) + ": " + what + ".");
  };
  Lines lines(text);
  const std::optional<std::string_view> first = lines.next();
  if (!first || !trim(*first).starts_with("ATF"))
    return R::failure(name + " is not an ATF file (no \"ATF\" on its first line).");
  // Skips the separators behind the three signature letters and cuts at the next one: "ATF\t1.0"
  // gives "1.0".
  std::string_view versionNumber = trim(*first).substr(3);
  while (!versionNumber.empty() &&
         (versionNumber.front() == ',' || versionNumber.front() == '\t' || versionNumber.front() == ' '))
    versionNumber.remove_prefix(1);
  versionNumber = versionNumber.substr(0, versionNumber.find_first_of(",\t "));
  if (!versionNumber.starts_with("1.") && versionNumber != "1")
    return refuse(1, "ATF version \"" + std::string(versionNumber) + "\" is not read (only 1.x)");

  const std::optional<std::string_view> counts = lines.next();
  std::vector<std::string_view> countFields;
  if (counts) {
    // The two counts may be parted by a tab, a comma or spaces, so each field is split again at
    // spaces and the empty pieces from repeated spaces are dropped.
    for (std::string_view f : splitFields(*counts, separatorOf(*counts)))
      for (std::string_view g : splitFields(f, ' '))
        if (!g.empty()) countFields.push_back(g);
  }
  // Both counts must be numbers, but neither steers the parsing: the header count is not used
  // again, and the column count is only compared with the titles.
  const std::optional<double> declaredColumns =
      countFields.size() == 2 ? number(countFields[1]) : std::nullopt;
  if (!declaredColumns || !number(countFields[0]))
    return refuse(2, "the header-record and column counts are missing");

  Recording rec;
  std::vector<std::string> signals;
  std::optional<DateTimeFields> when;
  std::optional<std::string_view> line;
  // Header records: lines whose first field is "key=value"; the first other
  // line holds the column titles.
  while ((line = lines.next())) {
    if (blank(*line)) continue;
    const std::vector<std::string_view> fields = splitFields(*line, separatorOf(*line));
    const std::size_t eq = fields.front().find('=');
    // Leaves the loop with the title line still in `line`. If the text ends first, `line` is
    // empty, which is what the test after the loop looks for.
    if (eq == std::string_view::npos) break;
    const std::string key = lowered(trim(fields.front().substr(0, eq)));
    const std::string_view value = fields.front().substr(eq + 1);
    if (key == "comment") {
      rec.texts.comment = std::string(value);
    } else if (key == "signals") {
      // A later Signals record replaces an earlier one. The first name may follow the equals sign
      // directly or stand in the next field.
      signals.clear();
      if (!value.empty()) signals.emplace_back(value);
      for (std::size_t i = 1; i < fields.size(); ++i)
        if (!fields[i].empty()) signals.emplace_back(fields[i]);
    } else if (key == "datetime") {
      when = parseDateTime(value);
    }
  }
  if (!line) return R::failure(name + " has no column titles.");
  const int titleLine = lines.number();
  const char separator = separatorOf(*line);
  std::vector<std::string_view> titles = splitFields(*line, separator);
  // A separator after the last title leaves one empty field, which is not a column.
  if (titles.size() > 1 && titles.back().empty()) titles.pop_back();
  const std::size_t columns = titles.size();
  if (columns < 2) return refuse(titleLine, "a time column and at least one data column are needed");
  const auto [timeName, timeUnit] = nameAndUnit(titles.front());
  if (!lowered(timeName).starts_with("time"))
    return refuse(titleLine,
                  "the first column is not a time column (\"" + std::string(titles.front()) + "\")");
  const std::optional<double> msPerUnit = timeUnitMs(timeUnit);
  if (!msPerUnit) return refuse(titleLine, "the time unit \"" + timeUnit + "\" is not s, ms or us");
  // The titles win over the declared count, so a mismatch is only a warning.
  if (*declaredColumns != static_cast<double>(columns)) {
    rec.readWarnings.push_back(name + ": line 2 declares " + std::string(countFields[1]) +
                               " columns; the titles give " + std::to_string(columns) + ", which are read.");
  }

  // Channels: the columns grouped by their signal, in order of first appearance.
  const std::size_t dataColumns = columns - 1;
  // The record is used only when it names every data column. Otherwise the names come from the
  // titles, without their units.
  const bool grouped = signals.size() == dataColumns;
  if (!grouped) {
    signals.clear();
    for (std::size_t i = 1; i < columns; ++i) signals.push_back(nameAndUnit(titles[i]).first);
  }
  std::vector<std::string> channelNames;
  std::vector<std::vector<std::size_t>> channelColumns;  // data column indices of each channel's sweeps
  for (std::size_t i = 0; i < dataColumns; ++i) {
    const auto it = std::find(channelNames.begin(), channelNames.end(), signals[i]);
    // Without a Signals= record every column is its own channel, whatever its title.
    if (it == channelNames.end() || !grouped) {
      // Stores data column indices, which leave out the time column; the matching title or field
      // is one further on.
      channelNames.push_back(signals[i]);
      channelColumns.push_back({i});
    } else {
      channelColumns[static_cast<std::size_t>(it - channelNames.begin())].push_back(i);
    }
  }
  if (channelNames.size() > static_cast<std::size_t>(kMaxChannels)) {
    return refuse(titleLine, std::to_string(channelNames.size()) + " channels; at most " +
                                 std::to_string(kMaxChannels) + " are held");
  }
  // Each channel must have as many columns as the first, because a single sweep count and length
  // serve the whole recording.
  const std::size_t sweepCount = channelColumns.front().size();
  for (std::size_t c = 0; c < channelColumns.size(); ++c) {
    if (channelColumns[c].size() != sweepCount) {
      return refuse(titleLine, "signal \"" + channelNames[c] + "\" has " +
                                   std::to_string(channelColumns[c].size()) + " sweeps and \"" +
                                   channelNames.front() + "\" " + std::to_string(sweepCount) +
                                   "; every signal needs the same number");
    }
  }

  // Rows: every field a number; a separator after the last column is allowed.
  std::vector<double> flat;
  std::size_t rows = 0;
  try {
    while ((line = lines.next())) {
      if (blank(*line)) continue;
      std::vector<std::string_view> fields = splitFields(*line, separator);
      // Only one surplus field is dropped, and only when empty; a surplus value still fails the
      // count below.
      if (fields.size() == columns + 1 && fields.back().empty()) fields.pop_back();
      if (fields.size() != columns) {
        return refuse(lines.number(), std::to_string(fields.size()) + " fields where the titles give " +
                                          std::to_string(columns));
      }
      for (std::size_t i = 0; i < columns; ++i) {
        const std::optional<double> v = number(fields[i]);
        if (!v) {
          return refuse(lines.number(), "column " + std::to_string(i + 1) + " (\"" +
                                            std::string(fields[i].substr(0, 40)) + "\") is not a number");
        }
        // Row after row, time first: field i of row j ends up at flat[j * columns + i].
        flat.push_back(*v);
      }
      ++rows;
    }
  } catch (const std::bad_alloc&) {
    return R::failure(name + ": there is not enough memory for its samples.");
  }
  if (rows < 2)
    return R::failure(name + " holds " + std::to_string(rows) +
                      " rows of samples; at least two are needed to give the sampling interval.");
  const std::size_t perChannel = rows * sweepCount;
  // Sweeps are laid end to end within a channel, so their total must fit the 32-bit Ch_size.
  if (perChannel > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max()))
    return R::failure(name + " holds more samples per channel than a recording can hold.");

  // Evenly spaced times give the interval.
  const double t0 = flat[0];
  // The mean step over the whole file, which evens out rounding in the printed times: 0 to 0.9
  // over 10 rows gives 0.1.
  const double dtUnits = (flat[(rows - 1) * columns] - t0) / static_cast<double>(rows - 1);
  if (!(dtUnits > 0.0) || !std::isfinite(dtUnits)) return refuse(titleLine + 1, "the times do not increase");
  for (std::size_t j = 0; j < rows; ++j) {
    const double t = flat[j * columns];
    const double expected = t0 + static_cast<double>(j) * dtUnits;
    // Allows 1 % of a step plus a billionth of the time itself, for times printed with few digits.
    // Written as a negated comparison so that a NaN time is refused too.
    if (!(std::abs(t - expected) <= 0.01 * dtUnits + 1e-9 * std::abs(expected))) {
      return R::failure(name + ": the times are not evenly spaced (row " + std::to_string(j + 1) + " is at " +
                        std::to_string(t) + " " + (timeUnit.empty() ? std::string("s") : timeUnit) + ").");
    }
  }

  rec.NumChannels = static_cast<std::int16_t>(channelNames.size());
  rec.Ch_size = static_cast<std::int32_t>(perChannel);
  // Dt is in milliseconds: a step of 0.0001 s times 1000 gives 0.1.
  rec.Dt = dtUnits * *msPerUnit;
  // Scaling to milliseconds can overflow the total duration or round a tiny step down to zero;
  // both are refused here.
  if (!std::isfinite(rec.Dt * static_cast<double>(perChannel)) || !(rec.Dt > 0.0))
    return R::failure(name + ": the sampling interval " + std::to_string(dtUnits) + " " + timeUnit +
                      " is out of range.");
  rec.Max_t_in_data = static_cast<double>(perChannel) * rec.Dt;
  try {
    for (std::size_t c = 0; c < channelNames.size(); ++c) {
      std::vector<double>& out = rec.Ch_in_mV[c];
      out.resize(perChannel);
      // Sweep k fills out from k * rows. With signals A, B, A, B and 100 rows, channel A takes
      // fields 1 and 3 of each row, and its second sweep starts at out[100].
      for (std::size_t k = 0; k < sweepCount; ++k) {
        const std::size_t column = channelColumns[c][k] + 1;
        for (std::size_t j = 0; j < rows; ++j) out[k * rows + j] = flat[j * columns + column];
      }
      rec.texts.names[c] = channelNames[c];
      // The unit comes from the title of the channel's first column; units in its other sweeps'
      // titles are not compared.
      setChannelUnit(rec, static_cast<int>(c), nameAndUnit(titles[channelColumns[c].front() + 1]).second);
    }
    // Swapping with an empty vector gives the memory back, which clear() would not, before the
    // counts are made.
    std::vector<double>().swap(flat);
  } catch (const std::bad_alloc&) {
    return R::failure(name + ": there is not enough memory for its samples.");
  }
  // A single stretch gets no sweep table.
  if (sweepCount > 1) {
    for (std::size_t k = 0; k < sweepCount; ++k)
      rec.sweepTable.push_back({static_cast<std::int64_t>(k * rows), static_cast<std::int64_t>(rows)});
  }
  if (Status s = countsFromValues(rec); !s.ok()) return R::failure(name + ": " + s.error);
  rec.releaseUnusedChannels();
  // One over milliseconds is kHz: 0.1 ms gives 10.
  rec.texts.samplingRateKHz = 1.0 / rec.Dt;
  rec.texts.date = kUnknownDateText;
  rec.texts.time = kUnknownDateText;
  // Replaces the placeholder texts only when a DateTime record could be parsed.
  if (when) setRecordingDateTime(rec, *when);
  return R{std::move(rec), {}};
}

// An empty file passes the read and is refused by parseAtf for its missing signature.
Result<Recording> readAtf(const std::filesystem::path& path) {
  InputFile file;
  if (Status s = file.open(path); !s.ok()) return Result<Recording>::failure(s.error);
  std::string text;
  try {
    text.resize(static_cast<std::size_t>(file.size()));
  } catch (const std::bad_alloc&) {
    return Result<Recording>::failure(displayName(path) + ": there is not enough memory to read it.");
  }
  // A short read counts as a failure, so a partly read file is not parsed as if it were whole.
  if (file.readAt(0, {reinterpret_cast<std::uint8_t*>(text.data()), text.size()}) != text.size())
    return Result<Recording>::failure("Cannot read " + displayName(path) + ".");
  Result<Recording> r = parseAtf(text, displayName(path));
  if (r.ok()) r.value.texts.filename = path.filename().string();
  return r;
}

}  // namespace vantrel
