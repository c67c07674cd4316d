/*
 * Fills the main panel from a recording's texts and converts texts between their shown and stored
 * forms. Names lose trailing blanks on display, and saving compares the box with that same trimmed
 * form to recover the recorded bytes. Analysis readings are taken out of the comment line by line.
 */
#include "core/panel_texts.h"

#include <algorithm>
#include <iterator>

namespace vantrel {

int showRecordingTexts(const Recording& rec, MainPanelView& view, int activeChannel) {
  const PanelTexts& t = rec.texts;
  view.setSamplingRateKHz(t.samplingRateKHz);
  view.setComment(t.comment);
  for (int i = 0; i < rec.NumChannels; ++i) view.setChannelName(i, shownName(t.names[static_cast<std::size_t>(i)]));
  view.setFileName(t.filename);
  view.setDate(t.date);
  view.setTime(t.time);
  for (int i = 0; i < kMaxChannels; ++i) view.setChannelCheckboxVisible(i, i < rec.NumChannels);
  if (activeChannel >= 0 && activeChannel < rec.NumChannels) {
    view.setActiveChannel(activeChannel);
    return activeChannel;
  }
  view.setActiveChannel(0);
  view.tickChannel(0);
  return 0;
}

std::string shownName(std::string_view name) {
  const std::size_t end = name.find_last_not_of(" \t");
  return std::string(end == std::string_view::npos ? std::string_view() : name.substr(0, end + 1));
}

std::string savedName(const std::string& boxText, const std::string& recordedName) {
  return boxText == shownName(recordedName) ? recordedName : boxText;
}

std::string withoutReadings(const std::string& comment, const std::vector<std::string>& readings) {
  std::vector<std::string> lines;
  for (std::size_t at = 0;;) {
    const std::size_t end = comment.find('\n', at);
    // Text ending in a newline yields a last empty line, so joining the lines below restores that
    // newline.
    lines.push_back(comment.substr(at, end == std::string::npos ? std::string::npos : end - at));
    if (end == std::string::npos) break;
    at = end + 1;
  }
  for (auto reading = readings.rbegin(); reading != readings.rend(); ++reading) {
    const auto found = std::find(lines.rbegin(), lines.rend(), *reading);
    // base() of a reverse iterator lies one past its element, hence the step first: from lines A,
    // R, B, R the last R goes.
    if (found != lines.rend()) lines.erase(std::next(found).base());
  }
  std::string out;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (i > 0) out += '\n';
    out += lines[i];
  }
  return out;
}

}  // namespace vantrel
