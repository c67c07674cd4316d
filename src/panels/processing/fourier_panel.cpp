/*
 * Computes the power spectrum of a stretch of the active channel and plots it with its largest
 * bin. The controls widget holds the inputs and the results, and is found as a child of HFourier,
 * so computing and setting the axis do nothing before installFourierTool has run. DoFourier takes
 * the time range from the boxes, lets fourierRange settle which samples are used, and writes the
 * range back so the boxes show what was analysed.
 */
#include "panels/processing/fourier_panel.h"

#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>
#include <optional>

#include "dsp/filter.h"
#include "dsp/spectrum.h"
#include "panels/display/plot_commands.h"
#include "ui/graph.h"
#include "window/gui.h"
#include "window/main_panel.h"
#include "window/tool_panel.h"

namespace vantrel {

namespace {

QDoubleSpinBox* numberBox(QWidget* parent, double value, const QString& suffix) {
  auto* box = new QDoubleSpinBox(parent);
  box->setDecimals(3);
  box->setRange(-1e12, 1e12);
  // Follows setRange because Qt clips to the current range: under the default maximum of 99.99,
  // the starting 1000 Hz would become 99.99.
  box->setValue(value);
  box->setSuffix(suffix);
  return box;
}

}  // namespace

FourierControls::FourierControls(QWidget* parent) : QWidget(parent) {
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  spectrum = new ui::Graph(this);
  spectrum->setMinimumSize(480, 260);
  spectrum->setLabel("Power spectrum (Hz)");
  // The stretch factor gives the graph the spare height when the panel grows.
  column->addWidget(spectrum, 1);
  largestBin = new QLabel(this);
  largestBin->setTextInteractionFlags(Qt::TextSelectableByMouse);
  column->addWidget(largestBin);

  auto* grid = new QGridLayout;
  startMs = numberBox(this, 0.0, QStringLiteral(" ms"));
  endMs = numberBox(this, 100.0, QStringLiteral(" ms"));
  axisMinimum = numberBox(this, 0.0, QStringLiteral(" Hz"));
  axisMaximum = numberBox(this, 1000.0, QStringLiteral(" Hz"));
  compute = new QPushButton(tr("Compute"), this);
  setAxis = new QPushButton(tr("Set axis"), this);
  auto* range = new QFormLayout;
  range->addRow(tr("From"), startMs);
  range->addRow(tr("To"), endMs);
  range->addRow(compute);
  auto* axis = new QFormLayout;
  axis->addRow(tr("Axis minimum"), axisMinimum);
  axis->addRow(tr("Axis maximum"), axisMaximum);
  axis->addRow(setAxis);
  grid->addLayout(range, 0, 0);
  grid->addLayout(axis, 0, 1);
  column->addLayout(grid);
}

FourierControls* fourierControls(Gui& gui) {
  // Null until the controls are installed; callers test for it.
  return gui.panels.HFourier != nullptr ? gui.panels.HFourier->findChild<FourierControls*>() : nullptr;
}

FourierControls& installFourierTool(Gui& gui) {
  if (FourierControls* existing = fourierControls(gui)) return *existing;
  ToolPanel& panel = *gui.panels.HFourier;
  auto* controls = new FourierControls(&panel);
  panel.body->addWidget(controls);
  panel.resize(640, 480);
  Gui* g = &gui;
  QObject::connect(controls->compute, &QPushButton::clicked, controls, [g] { OkFourier(*g); });
  QObject::connect(controls->setAxis, &QPushButton::clicked, controls, [g] { SetFourierGraph(*g); });
  return *controls;
}

void ShowFourier(Gui& gui) { gui.panels.HFourier->display(); }
void CancelFourier(Gui& gui) { gui.panels.HFourier->hide(); }
void OkFourier(Gui& gui) { DoFourier(gui); }

void DoFourier(Gui& gui) {
  FourierControls* c = fourierControls(gui);
  if (c == nullptr) return;
  const Recording& rec = gui.app.rec;
  const int channel = gui.panels.HMain->activeChannel->value();
  // Also covers a recording without channels: with NumChannels 0 no number passes.
  if (gui.app.FileOpen != 1 || channel < 0 || channel >= rec.NumChannels) return;
  const ChannelSamples x = rec.samples(channel);
  // On an error the boxes and the previous spectrum stay as they were.
  const FourierRange r = fourierRange(c->startMs->value(), c->endMs->value(), rec.Dt, x.size());
  if (!r.error.empty()) {
    gui.dialogs.messagePopup("Error!", r.error);
    return;
  }
  // The start box is rewritten only if the start was moved, so a typed value otherwise stays as
  // entered; the end box is written on each run.
  if (r.startMoved) setBoxQuietly(c->startMs, r.startMs);
  setBoxQuietly(c->endMs, r.endMs);
  // Only the P samples analysed are read.
  std::vector<double> range(r.P);
  // The copy begins at index 0 of range, which is why powerSpectrum gets 0 and not r.start. With
  // start 500 and P 1000, samples 500 to 1499 land in range[0] to range[999].
  x.copyTo(r.start, r.start + r.P, range.data());
  const PowerSpectrum s = powerSpectrum(range, 0, r.P, rec.Dt);
  setBoxQuietly(c->axisMinimum, 0.0);
  setBoxQuietly(c->axisMaximum, static_cast<double>(r.P) / 2.0);
  // Clears the previous spectrum, or successive runs would pile up on the graph.
  c->spectrum->deleteAllPlots();
  c->spectrum->plotXY(s.frequencyHz, s.power, kSpectrumColour, ui::XYStyle::Markers, ui::PointStyle::Dot);
  // With no largest bin the label is emptied, so it does not keep the result of an earlier run.
  const std::optional<std::size_t> top = largestBin(s);
  c->largestBin->setText(top ? QStringLiteral("Largest bin: %1 Hz, power %2")
                                   .arg(QString::number(s.frequencyHz[*top], 'g', 6),
                                        QString::number(s.power[*top], 'g', 5))
                             : QString());
  // Reports the range taken from r, which can differ from what was typed.
  showStatus(gui, "Spectrum of " + gui.panels.HMain->channelName(channel) + ": " + std::to_string(r.P) +
                      " points from " + QString::number(r.startMs).toStdString() + " to " +
                      QString::number(r.endMs).toStdString() + " ms");
}

void SetFourierGraph(Gui& gui) {
  FourierControls* c = fourierControls(gui);
  if (c == nullptr) return;
  const double lo = c->axisMinimum->value();
  const double hi = c->axisMaximum->value();
  // Equal or reversed limits, such as 100 and 50, leave the view unchanged without a message. Only
  // the visible range changes; the spectrum is not computed again.
  if (lo < hi) c->spectrum->setXRange(lo, hi);
}

}  // namespace vantrel
