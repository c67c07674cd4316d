/*
 * Copies a recording's texts into the main panel view and settles which channel is active.
 */
#include "formats/panel_texts.h"

namespace vantrel {

int showRecordingTexts(const Recording& rec, MainPanelView& view, int activeChannel) {
  const PanelTexts& t = rec.texts;
  view.setSamplingRateKHz(t.samplingRateKHz);
  view.setComment(t.comment);
  for (int i = 0; i < rec.NumChannels; ++i) view.setChannelName(i, t.names[static_cast<std::size_t>(i)]);
  view.setFileName(t.filename);
  view.setDate(t.date);
  view.setTime(t.time);
  // Runs over all kMaxChannels boxes, not just the recording's, so that boxes an earlier, wider
  // recording left visible are hidden.
  for (int i = 0; i < kMaxChannels; ++i) view.setChannelCheckboxVisible(i, i < rec.NumChannels);
  const int active = activeChannel >= 0 && activeChannel < rec.NumChannels ? activeChannel : 0;
  view.setActiveChannel(active);
  return active;
}

}  // namespace vantrel
