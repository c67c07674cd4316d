// vantrel-cli print: one print run of a whole recording into a multi-page
// PDF, laid out as the print page lays it out. The page is drawn by Qt on its
// offscreen platform, started inside this command only, so no display is
// needed and the other commands never start Qt.
#include <QApplication>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>

#include "app/cli_commands.h"
#include "core/panel_texts.h"
#include "formats/recording_io.h"
#include "panels/print/page_panel.h"
#include "print/continuous_print.h"
#include "ui/graph.h"
#include "window/display_state.h"

namespace vantrel::cli {

namespace {

struct PrintOptions {
  std::string file, out, comment;
  std::optional<double> strips, stripSeconds, timeUnit;
  bool fit = false, qtMessages = false;
  std::optional<std::string> channels;
};

std::string parse(const Args& args, PrintOptions& o) {
  std::vector<std::string> positional;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    const bool hasValue = i + 1 < args.size();
    auto number = [&](std::optional<double>& into) {
      into = hasValue ? parseNumber(args[i + 1]) : std::nullopt;
      ++i;
      return into.has_value();
    };
    if (a == "--out") {
      if (!hasValue) return "--out needs a PDF file";
      o.out = args[++i];
    } else if (a == "--strips") {
      if (!number(o.strips)) return "--strips needs a whole number of strips";
    } else if (a == "--strip-seconds") {
      if (!number(o.stripSeconds)) return "--strip-seconds needs a length in seconds";
    } else if (a == "--time-unit") {
      if (!number(o.timeUnit)) return "--time-unit needs a code from 0 to 4";
    } else if (a == "--fit") {
      o.fit = true;
    } else if (a == "--qt-messages") {
      o.qtMessages = true;
    } else if (a == "--comment") {
      if (!hasValue) return "--comment needs a text";
      o.comment = args[++i];
    } else if (a == "--channels") {
      if (!hasValue) return "--channels needs a list like 0,2";
      o.channels = args[++i];
    } else if (!a.starts_with("--")) {
      positional.push_back(a);
    } else {
      return "unexpected argument '" + a + "'";
    }
  }
  if (positional.size() != 1) return "give one recording file";
  o.file = positional[0];
  if (o.out.empty()) return "--out needs a PDF file";
  if (!o.strips) return "--strips is needed";
  if (*o.strips != std::trunc(*o.strips) || *o.strips < 1 || *o.strips > 1000)
    return "the number of strips must be a whole number from 1 to 1000";
  if (o.fit == o.stripSeconds.has_value()) return "give either --strip-seconds or --fit";
  if (o.timeUnit && (*o.timeUnit != std::trunc(*o.timeUnit) || *o.timeUnit < 0 || *o.timeUnit >= kTimeUnitCount))
    return "--time-unit must be 0, 1, 2, 3 or 4";
  return {};
}

// "0,2": the displayed channels in that order; without a list every channel
// of the recording, as the main window shows a freshly opened one.
std::optional<std::string> displayedChannels(const std::optional<std::string>& list, const Recording& rec,
                                             PageSource& source) {
  source.NumOfWindows = 0;
  if (!list) {
    for (int c = 0; c < rec.NumChannels && c < kMaxChannels; ++c) source.Chans[static_cast<std::size_t>(source.NumOfWindows++)] = c;
    return std::nullopt;
  }
  std::size_t at = 0;
  const std::string& text = *list;
  while (at < text.size()) {
    const std::size_t comma = std::min(text.find(',', at), text.size());
    const std::optional<int> channel = parseChannelNumber(text.substr(at, comma - at));
    if (!channel || *channel >= rec.NumChannels) return "--channels names a channel the recording does not have";
    if (source.NumOfWindows >= kMaxChannels) return "--channels names too many channels";
    source.Chans[static_cast<std::size_t>(source.NumOfWindows++)] = *channel;
    at = comma + 1;
  }
  return std::nullopt;
}

}  // namespace

int runPrint(const Args& args) {
  PrintOptions o;
  if (const std::string problem = parse(args, o); !problem.empty()) {
    return usageError("print", problem);
  }
  Result<Recording> read = readRecording(o.file);
  if (!read.ok()) return fail(read.error);
  const Recording& rec = read.value;

  PageSource source;
  source.rec = &rec;
  if (const auto problem = displayedChannels(o.channels, rec, source)) return fail(*problem);
  source.Colors = kInitialColors;
  for (std::size_t c = 0; c < source.names.size(); ++c) source.names[c] = shownName(rec.texts.names[c]);
  source.fileName = rec.texts.filename;

  PageSettings settings;
  settings.strips = static_cast<int>(*o.strips);
  settings.fit = o.fit;
  settings.stripSeconds = o.stripSeconds.value_or(0.0);
  settings.timeUnit = static_cast<int>(o.timeUnit.value_or(0.0));
  if (const std::string problem = pageSettingsProblem(settings, rec.Dt, rec.Ch_size, source.NumOfWindows);
      !problem.empty()) {
    return fail(problem);
  }

  // Qt only from here on, on its offscreen platform. Its console notices
  // (a missing XDG_RUNTIME_DIR, a painter that could not start) are not ours
  // to print: stderr carries only our error and warning lines, and failures
  // reach them through the results of the calls that failed. --qt-messages
  // lets them through, for finding out why a page looks wrong.
  if (!o.qtMessages) qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});
  qputenv("QT_QPA_PLATFORM", "offscreen");
  int qtArgc = 1;
  char name[] = "vantrel-cli";
  char* qtArgv[] = {name, nullptr};
  QApplication app(qtArgc, qtArgv);

  PrintState state;
  state.TimeUnit = settings.timeUnit;
  state.PrintComment = o.comment.substr(0, kMaxPrintComment);
  // Each slot's y range is the one the main window's graph would take:
  // autoscaled over the whole channel.
  for (int s = 0; s < source.NumOfWindows; ++s) {
    const auto c = static_cast<std::size_t>(source.Chans[static_cast<std::size_t>(s)]);
    ui::Graph probe;
    probe.plotWaveform(rec.Ch_in_mV.view(c), 0.0, rec.Dt, 0, ui::LineStyle::Thin, nullptr);
    const ui::AxisRange y = probe.yRange();
    state.MinV[static_cast<std::size_t>(s)] = y.min;
    state.MaxV[static_cast<std::size_t>(s)] = y.max;
  }
  state.capturedSlots = source.NumOfWindows;

  PageView page;
  StopFlag stop;
  stop.clear();
  const PrintRunResult printed = printRunToPdf(page, source, settings, state, stop, o.out);
  if (!printed.error.empty()) return fail(printed.error);
  std::printf("%s: %d %s\n", o.out.c_str(), printed.pages, printed.pages == 1 ? "page" : "pages");
  return 0;
}

}  // namespace vantrel::cli
