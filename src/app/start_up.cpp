#include "app/start_up.h"

#include <QAction>
#include <QEvent>
#include <QPushButton>
#include <QSet>

#include "panels/analysis/events_panel.h"
#include "panels/analysis/fit_panel.h"
#include "panels/analysis/peaks_panel.h"
#include "panels/analysis/spikes_panel.h"
#include "panels/analysis/sweep_measure.h"
#include "panels/analysis/waveform_panel.h"
#include "panels/display/channel_layout.h"
#include "panels/display/cursors.h"
#include "panels/display/plot_commands.h"
#include "panels/display/sweep_view.h"
#include "panels/display/time_window.h"
#include "panels/files/open_commands.h"
#include "panels/files/save_commands.h"
#include "panels/print/print_panel.h"
#include "panels/processing/filter_panel.h"
#include "panels/processing/signal_commands.h"
#include "ui/tooltips.h"
#include "window/main_panel.h"
#include "window/plot_panel.h"
#include "window/tool_panel.h"

namespace vantrel {

namespace {

// Keeps the zoom tips' sensitive areas on the zoom buttons: attaches them
// with the laid-out geometry, then re-reads it (TT_UpdateControlPos) when a
// button or any widget between it and the main window moves or is resized:
// a resize of the window, controls that wrap differently, a scrolled strip.
class ZoomTipTracker : public QObject {
 public:
  ZoomTipTracker(Gui& gui, MainPanel* main) : QObject(main), gui_(gui) {
    const std::pair<QWidget*, QString> tips[] = {{main->zoomIn, QStringLiteral("Zoom in")},
                                                 {main->zoomOut, QStringLiteral("Zoom out")}};
    for (const auto& [button, text] : tips) {
      gui_.toolTips->TT_AttachControlTip(gui_.mainToolTips, button, text, kTipXOffset, kTipYOffset);
      for (QWidget* w = button; w != nullptr; w = w->parentWidget()) watched_.insert(w);
    }
    for (QObject* w : watched_) w->installEventFilter(this);
  }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    const QEvent::Type type = event->type();
    if ((type == QEvent::Move || type == QEvent::Resize || type == QEvent::Show) &&
        watched_.contains(watched)) {
      const MainPanel& main = *gui_.panels.HMain;
      gui_.toolTips->TT_UpdateControlPos(gui_.mainToolTips, main.zoomIn);
      gui_.toolTips->TT_UpdateControlPos(gui_.mainToolTips, main.zoomOut);
    }
    return false;
  }

 private:
  static constexpr int kTipXOffset = -30;
  static constexpr int kTipYOffset = -15;
  Gui& gui_;
  QSet<QObject*> watched_;
};

}  // namespace

std::unique_ptr<Gui> startUp(AppState& app, ui::Dialogs& dialogs) {
  auto gui = std::make_unique<Gui>(app, dialogs);
  Gui& g = *gui;

  auto own = [&g](auto* panel) { return g.own(panel); };
  g.panels.HMain = own(new MainPanel);
  g.panels.HPWaveform = own(new ToolPanel("Peak waveforms"));
  g.panels.HWaveform = own(new ToolPanel("Waveform extraction"));
  g.panels.HSpikes = own(new ToolPanel("Spikes and bursts"));
  g.panels.HError = own(new ErrorPanel("Error", "No threshold crossing was found.", false));
  g.panels.HError2 = own(new ErrorPanel("Error", "", true));
  g.panels.HTrigger = own(new ToolPanel("Triggered average"));
  g.panels.HFilter = own(new ToolPanel("Filter"));
  g.panels.HPeak = own(new ToolPanel("Peaks"));
  g.panels.HFourier = own(new ToolPanel("Fourier spectrum"));
  g.panels.HPrint = own(new ToolPanel("Print settings"));
  g.panels.HDisplay = own(new ToolPanel("Print display"));
  g.panels.HSweeps = own(new ToolPanel("Sweeps"));
  g.panels.HPlot = g.panels.HMain->plotPanel;

  app.FileOpen = 0;
  g.display.Plotted = 0;

  MainPanel& main = *g.panels.HMain;
  QObject::connect(main.openAction, &QAction::triggered, &main, [&g] { OpenTvk(g); });
  QObject::connect(main.quitAction, &QAction::triggered, &main, [&g] { Quit(g); });
  const std::pair<QAction*, void (*)(Gui&)> saves[] = {
      {main.saveTvkAction, SaveTVKCHECKED},
      {main.saveTvkRangeAction, SaveTVKCHECKEDRange},
      {main.appendRangeAction, AppendRange},
      {main.saveAbfAction, save_abf_all},
      {main.saveAtfAction, save_atf_all},
      {main.saveEdfAction, save_edf_all},
      {main.saveAsciiAction, SaveASCII},
      {main.saveAsciiCheckedAction, SaveASCIICHECKED},
      {main.saveAsciiCheckedRangeAction, SaveASCIICHECKEDRange},
      {main.saveChannelAction, SaveChannel},
      {main.saveParamAction, SaveParam},
  };
  for (const auto& [action, command] : saves) {
    QObject::connect(action, &QAction::triggered, &main, [&g, command] { command(g); });
  }
  QObject::connect(main.quit, &QPushButton::clicked, &main, [&g] { Quit2(g); });
  QObject::connect(main.nextFile, &QPushButton::clicked, &main, [&g] { OpenNext(g); });
  QObject::connect(main.previousFile, &QPushButton::clicked, &main, [&g] { OpenPrev(g); });
  // The browse keys act as the browse buttons: nothing while a button is dimmed.
  QObject::connect(main.nextFileAction, &QAction::triggered, &main, [&g] {
    if (g.panels.HMain->nextFile->isEnabled()) OpenNext(g);
  });
  QObject::connect(main.previousFileAction, &QAction::triggered, &main, [&g] {
    if (g.panels.HMain->previousFile->isEnabled()) OpenPrev(g);
  });
  QObject::connect(g.panels.HError->ok, &QPushButton::clicked, g.panels.HError, [&g] { Ok(g); });
  QObject::connect(g.panels.HError2->ok, &QPushButton::clicked, g.panels.HError2, [&g] { Ok2(g); });

  const std::pair<QAction*, ToolPanel*> tools[] = {
      {main.showFilterAction, g.panels.HFilter},          {main.showFourierAction, g.panels.HFourier},
      {main.showSpikesAction, g.panels.HSpikes},          {main.showTriggerAction, g.panels.HTrigger},
      {main.showPeakWaveformAction, g.panels.HPWaveform},
  };
  for (const auto& [action, panel] : tools) {
    QObject::connect(action, &QAction::triggered, panel, [panel] { panel->display(); });
  }

  // Changed samples are offered for saving before they would be lost.
  g.mayDropRecording = [&g] { return mayDropChanges(g); };
  main.mayClose = g.mayDropRecording;

  g.panels.HPlot->onResize = [&g](int, int) { layoutGraphs(g); };
  installTimeWindow(g);
  installCursors(g);
  installChannelLayout(g);
  installSweepView(g);
  installSweepMeasurements(g);

  g.toolTips = std::make_unique<ToolTips>();
  g.mainToolTips = g.toolTips->TT_NewToolTipInfo(&main);
  g.toolTips->TT_SetInfoAttribute(g.mainToolTips, TT_ATTR_FONT, QStringLiteral("NIApp"));
  g.toolTips->TT_SetInfoAttribute(g.mainToolTips, TT_ATTR_TEXT_COLOR, 0xFF0000);
  g.toolTips->TT_SetInfoAttribute(g.mainToolTips, TT_ATTR_BG_COLOR, 0xFFFFFF);
  g.toolTips->TT_SetInfoAttribute(g.mainToolTips, TT_ATTR_POINT_SIZE, 15);
  g.toolTips->TT_EnableToolTips(g.mainToolTips);

  installSpikeTools(g);
  installSignalProcessing(g);  // after the spike tools: it extends their clear_data
  // The peak item opens the peak panel (OpenPeakPanel) and the waveform item
  // extracts the window between the cursors (ExtractWaveform).
  installPeakTools(g);
  setPeakFilter(*peakTool(g), [&g](int channel) { doFilter(g, channel); });  // FilterPeakActiveChannel
  installWaveformTools(g);
  installFitTools(g, *own(new ToolPanel("Curve fit")));
  installEventTools(g, *own(new ToolPanel("Spontaneous events")));
  main.setRecordingInfo(QString(), QString());
  installPrintTools(g);

  main.show();
  // The zoom buttons' tips (red 15-point text on white, 30 pixels left of
  // and 15 above each button's top-left corner) are attached once the window
  // has been laid out, and follow the buttons whenever it is laid out again.
  new ZoomTipTracker(g, &main);
  return gui;
}

}  // namespace vantrel
