// What a reader writes into the main window: the file information fields,
// the comment, the channel-name boxes, the active channel and which channel
// checkboxes are shown. The Qt main window implements it; tests and the CLI
// use plain implementations.
#pragma once

#include <string>

namespace vantrel {

class MainPanelView {
 public:
  virtual ~MainPanelView() = default;
  virtual void setComment(const std::string& text) = 0;
  virtual void setChannelName(int channel, const std::string& name) = 0;
  virtual void setSamplingRateKHz(double kHz) = 0;
  virtual void setFileName(const std::string& text) = 0;
  virtual void setDate(const std::string& text) = 0;
  virtual void setTime(const std::string& text) = 0;
  virtual void setActiveChannel(int channel) = 0;
  // Ticks the channel's checkbox (its trace is shown at the next plot).
  virtual void tickChannel(int channel) = 0;
  virtual void setChannelCheckboxVisible(int channel, bool visible) = 0;
};

}  // namespace vantrel
