// Tip sets, their tips and the polling timer that shows and hides them.
#include "ui/tooltips.h"

#include <QApplication>
#include <QLabel>
#include <QPalette>
#include <QToolTip>
#include <QWidget>
#include <algorithm>

#include "ui/event_loop.h"

namespace vantrel {

namespace {

// QColor::rgb sets the top byte to alpha 0xFF; the mask drops it, so 0xFF1A2B3C becomes 0x1A2B3C.
int toRgb(const QColor& c) { return static_cast<int>(c.rgb() & 0xFFFFFF); }
QColor fromRgb(int rgb) { return QColor((rgb >> 16) & 0xFF, (rgb >> 8) & 0xFF, rgb & 0xFF); }
bool validRgb(int rgb) { return rgb >= 0 && rgb <= 0xFFFFFF; }

// The size of the returned font does not matter, because applyLook puts the set's own point size
// on it.
QFont fontNamed(const QString& name) {
  if (name == QLatin1String("NIMenu")) return QApplication::font("QMenu");
  if (name == QLatin1String("NIApp")) return QApplication::font();
  return QFont(name);
}

// Whether a widget between the control and its panel is hidden.
bool insideHiddenPart(const QWidget& panel, const QWidget& control) {
  // isHidden is true for a widget hidden itself, not for one whose ancestor is hidden, so the walk
  // asks each level below the panel.
  for (const QWidget* w = control.parentWidget(); w != nullptr && w != &panel; w = w->parentWidget()) {
    if (w->isHidden()) return true;
  }
  return false;
}

}  // namespace

ToolTips::ToolTips(QObject* parent) : QObject(parent) {
  timer_.setInterval(kPollIntervalMs);
  connect(&timer_, &QTimer::timeout, this, &ToolTips::PollMousePosTimerCB);
  activePanel_ = [] { return QApplication::activeWindow(); };
  mousePosition_ = [](QWidget* panel) { return ui::mousePosition(*panel); };
}

ToolTips::~ToolTips() {
  // Each label is a child of its panel, so a panel destroyed earlier has already deleted it; the
  // QPointer then reads null and delete does nothing.
  for (auto& set : sets_) delete set->tipControl.data();
}

void ToolTips::setActivePanelSource(std::function<QWidget*()> source) { activePanel_ = std::move(source); }

void ToolTips::setMousePositionSource(std::function<QPoint(QWidget*)> source) {
  mousePosition_ = std::move(source);
}

ToolTips::TipSet* ToolTips::findSet(int handle) {
  for (auto& set : sets_) {
    if (set->handle == handle) return set.get();
  }
  return nullptr;
}

const ToolTips::TipSet* ToolTips::findSet(int handle) const {
  return const_cast<ToolTips*>(this)->findSet(handle);
}

// Returns the first match. TT_AttachControlTip does not refuse a control that already has a tip,
// so a second one stays out of reach until the first is discarded.
ToolTips::Tip* ToolTips::findTip(TipSet& set, QWidget* control) {
  // A tip's control pointer turns null when the control is destroyed, so a null argument would
  // match such a tip without this test.
  if (control == nullptr) return nullptr;
  for (Tip& tip : set.tips) {
    if (tip.control == control) return &tip;
  }
  return nullptr;
}

// The control's extent in the panel's coordinates, cut to what its parents
// show of it (a control scrolled out of view has no sensitive area); false
// when the control does not lie on the panel.
bool ToolTips::readExtent(const TipSet& set, QWidget* control, Tip& tip) {
  if (control == nullptr || set.panel == nullptr || !set.panel->isAncestorOf(control)) return false;
  QWidget* panel = set.panel.data();
  QRect extent(control->mapTo(panel, QPoint(0, 0)), control->size());
  for (QWidget* w = control->parentWidget(); w != nullptr && w != panel; w = w->parentWidget()) {
    // Both rectangles are in panel coordinates. A control at y 130 with height 40 inside a
    // viewport covering y 100 to 149 keeps 130 to 149, a height of 20.
    extent &= QRect(w->mapTo(panel, QPoint(0, 0)), w->size());
  }
  if (extent.isEmpty()) {
    // left > right: no mouse position lies inside.
    tip.left = tip.top = 0;
    tip.right = tip.bottom = -1;
    // Still a success: the tip stays attached and can be hit again once TT_UpdateControlPos finds
    // the control in view.
    return true;
  }
  tip.left = extent.left();
  tip.right = extent.left() + extent.width();
  tip.top = extent.top();
  tip.bottom = extent.top() + extent.height();
  return true;
}

bool ToolTips::applyLook(TipSet& set) {
  QLabel* label = set.tipControl.data();
  if (label == nullptr) return false;
  QFont font = fontNamed(set.font);
  font.setPointSize(set.pointSize);
  label->setFont(font);
  QPalette palette = label->palette();
  palette.setColor(QPalette::Window, fromRgb(set.backgroundColour));
  palette.setColor(QPalette::WindowText, fromRgb(set.textColour));
  label->setPalette(palette);
  label->adjustSize();
  return true;
}

int ToolTips::TT_NewToolTipInfo(QWidget* panel) {
  if (panel == nullptr) return TT_ERR_CONTROL;
  auto set = std::make_unique<TipSet>();
  // Handles come from a counter that only grows, so the handle of a discarded set is not given out
  // again.
  set->handle = ++handleCounter_;
  set->panel = panel;
  set->font = QStringLiteral("NIMenu");
  set->pointSize = 8;
  const QPalette system = QToolTip::palette();
  set->backgroundColour = toRgb(system.color(QPalette::ToolTipBase));
  set->textColour = toRgb(system.color(QPalette::ToolTipText));

  auto* label = new QLabel(panel);
  label->setObjectName(QStringLiteral("toolTipControl%1").arg(set->handle));
  // Makes the label paint the Window colour from applyLook instead of letting the panel show
  // through.
  label->setAutoFillBackground(true);
  label->setMargin(2);
  label->setAttribute(Qt::WA_TransparentForMouseEvents);
  label->move(0, 0);
  // The explicit hide keeps the label from appearing together with the panel when that is shown.
  label->hide();
  set->tipControl = label;
  applyLook(*set);

  // Copied first, because set is null after the move.
  const int handle = set->handle;
  sets_.push_back(std::move(set));
  return handle;
}

int ToolTips::TT_SetInfoAttribute(int handle, int attribute, int value) {
  TipSet* set = findSet(handle);
  if (set == nullptr) return TT_ERR_NO_SET;
  switch (attribute) {
    case TT_ATTR_TEXT_COLOR:
      if (!validRgb(value)) return TT_ERR_APPLY;
      set->textColour = value;
      break;
    case TT_ATTR_BG_COLOR:
      if (!validRgb(value)) return TT_ERR_APPLY;
      set->backgroundColour = value;
      break;
    case TT_ATTR_POINT_SIZE:
      // QFont::setPointSize needs a size above zero.
      if (value <= 0) return TT_ERR_APPLY;
      set->pointSize = value;
      break;
    default:
      return TT_ERR_ATTRIBUTE;
  }
  // The new value is already stored at this point, so TT_ERR_APPLY here means that the label is
  // gone, not that the value was refused.
  return applyLook(*set) ? 0 : TT_ERR_APPLY;
}

int ToolTips::TT_SetInfoAttribute(int handle, int attribute, const QString& value) {
  TipSet* set = findSet(handle);
  if (set == nullptr) return TT_ERR_NO_SET;
  if (attribute != TT_ATTR_FONT) return TT_ERR_ATTRIBUTE;
  if (value.isEmpty()) return TT_ERR_APPLY;
  set->font = value;
  return applyLook(*set) ? 0 : TT_ERR_APPLY;
}

int ToolTips::TT_GetInfoAttribute(int handle, int attribute, int& value) const {
  const TipSet* set = findSet(handle);
  if (set == nullptr) return TT_ERR_NO_SET;
  switch (attribute) {
    case TT_ATTR_TEXT_COLOR:
      value = set->textColour;
      return 0;
    case TT_ATTR_BG_COLOR:
      value = set->backgroundColour;
      return 0;
    case TT_ATTR_POINT_SIZE:
      value = set->pointSize;
      return 0;
    default:
      return TT_ERR_ATTRIBUTE;
  }
}

int ToolTips::TT_GetInfoAttribute(int handle, int attribute, QString& value) const {
  const TipSet* set = findSet(handle);
  if (set == nullptr) return TT_ERR_NO_SET;
  if (attribute != TT_ATTR_FONT) return TT_ERR_ATTRIBUTE;
  value = set->font.left(256);
  return 0;
}

// One timer serves every set; it runs while at least one set is enabled.
void ToolTips::updateTimer() {
  const bool anyEnabled =
      std::any_of(sets_.begin(), sets_.end(), [](const auto& set) { return set->state == TT_STATE_ENABLED; });
  // Calling start on a running timer would restart its interval and delay the next poll.
  if (anyEnabled && !timer_.isActive()) timer_.start();
  if (!anyEnabled) timer_.stop();
}

int ToolTips::TT_EnableToolTips(int handle) {
  TipSet* set = findSet(handle);
  if (set == nullptr) return TT_ERR_NO_SET;
  set->state = TT_STATE_ENABLED;
  updateTimer();
  return 0;
}

int ToolTips::TT_DisableToolTips(int handle) {
  TipSet* set = findSet(handle);
  if (set == nullptr) return TT_ERR_NO_SET;
  set->state = TT_STATE_DISABLED;
  // This cannot be left to the poll: updateTimer stops the timer when this was the last enabled
  // set.
  if (set->tipControl) set->tipControl->hide();
  updateTimer();
  return 0;
}

int ToolTips::TT_AttachControlTip(int handle, QWidget* control, const QString& text, int xOffset,
                                  int yOffset) {
  TipSet* set = findSet(handle);
  if (set == nullptr) return TT_ERR_NO_SET;
  Tip tip;
  // The extent is a snapshot. After a move, resize or scroll the caller has to call
  // TT_UpdateControlPos, or the poll tests the old place.
  if (!readExtent(*set, control, tip)) return TT_ERR_CONTROL;
  tip.control = control;
  tip.text = text;
  tip.xOffset = xOffset;
  tip.yOffset = yOffset;
  set->tips.push_back(tip);
  return 0;
}

int ToolTips::TT_SetItemAttribute(int handle, QWidget* control, int attribute, int value) {
  TipSet* set = findSet(handle);
  if (set == nullptr) return TT_ERR_NO_SET;
  Tip* tip = findTip(*set, control);
  if (tip == nullptr) return TT_ERR_NO_TIP;
  switch (attribute) {
    case TT_ATTR_STATE:
      tip->state = value;
      if (set->tipControl == nullptr) return TT_ERR_APPLY;
      set->tipControl->setVisible(value == TT_STATE_ENABLED);
      return 0;
    case TT_ATTR_X_OFFSET:
      tip->xOffset = value;
      return 0;
    case TT_ATTR_Y_OFFSET:
      tip->yOffset = value;
      return 0;
    default:
      return TT_ERR_ATTRIBUTE;
  }
}

int ToolTips::TT_GetItemAttribute(int handle, QWidget* control, int attribute, int& value) const {
  auto* self = const_cast<ToolTips*>(this);
  TipSet* set = self->findSet(handle);
  if (set == nullptr) return TT_ERR_NO_SET;
  const Tip* tip = findTip(*set, control);
  if (tip == nullptr) return TT_ERR_NO_TIP;
  switch (attribute) {
    case TT_ATTR_STATE:
      value = tip->state;
      return 0;
    case TT_ATTR_X_OFFSET:
      value = tip->xOffset;
      return 0;
    case TT_ATTR_Y_OFFSET:
      value = tip->yOffset;
      return 0;
    default:
      return TT_ERR_ATTRIBUTE;
  }
}

int ToolTips::TT_SetItemText(int handle, QWidget* control, const QString& text) {
  TipSet* set = findSet(handle);
  if (set == nullptr) return TT_ERR_NO_SET;
  Tip* tip = findTip(*set, control);
  if (tip == nullptr) return TT_ERR_NO_TIP;
  // The label picks the text up at the next poll that finds the mouse over this control.
  tip->text = text;
  return 0;
}

int ToolTips::TT_UpdateControlPos(int handle, QWidget* control) {
  TipSet* set = findSet(handle);
  if (set == nullptr) return TT_ERR_NO_SET;
  Tip* tip = findTip(*set, control);
  if (tip == nullptr) return TT_ERR_NO_TIP;
  // Starting from a copy carries over text, offsets and state, and the stored tip stays as it was
  // when the control is no longer on the panel.
  Tip fresh = *tip;
  if (!readExtent(*set, control, fresh)) return TT_ERR_CONTROL;
  *tip = fresh;
  return 0;
}

int ToolTips::TT_DiscardControlTip(int handle, QWidget* control) {
  TipSet* set = findSet(handle);
  if (set == nullptr) return TT_ERR_NO_SET;
  const auto it = std::find_if(set->tips.begin(), set->tips.end(), [control](const Tip& tip) {
    return control != nullptr && tip.control == control;
  });
  if (it == set->tips.end()) return TT_ERR_NO_TIP;
  set->tips.erase(it);
  return 0;
}

int ToolTips::TT_DiscardToolTipInfo(int handle) {
  const auto it =
      std::find_if(sets_.begin(), sets_.end(), [handle](const auto& set) { return set->handle == handle; });
  if (it == sets_.end()) return TT_ERR_NO_SET;
  // Erasing the set drops just the QPointer, so the label is deleted first. lastTip_ may point to
  // the same label and then turns null by itself.
  delete (*it)->tipControl.data();
  sets_.erase(it);
  updateTimer();
  return 0;
}

QLabel* ToolTips::tipControl(int handle) const {
  const TipSet* set = findSet(handle);
  return set != nullptr ? set->tipControl.data() : nullptr;
}

// Works through the sets of the active window on each tick: the first tip whose extent holds the
// mouse lends the set's label its text and place, and the label is hidden when there is none.
// Where extents overlap, the tip attached earlier wins.
void ToolTips::PollMousePosTimerCB() {
  QWidget* active = activePanel_ ? activePanel_() : nullptr;
  // Compares top-level windows, so a set on a child panel counts as active along with the window
  // around it.
  const auto onActive = [active](const QWidget* panel) {
    return active != nullptr && panel->window() == active;
  };

  // Sets outside the active window are skipped below, so a tip still showing when the user
  // switches windows has to be hidden here.
  if (lastTip_ && (lastPanel_ == nullptr || !onActive(lastPanel_.data()))) lastTip_->hide();

  for (auto& setPtr : sets_) {
    TipSet& set = *setPtr;
    if (set.panel == nullptr || set.tipControl == nullptr || !onActive(set.panel.data())) continue;
    QLabel* label = set.tipControl.data();
    if (set.state != TT_STATE_ENABLED) {
      label->hide();
      continue;
    }
    const QPoint mouse = mousePosition_(set.panel.data());
    // A control inside a hidden part of the panel (the controls strip folded
    // away) shows no tip.
    const auto hit = std::find_if(set.tips.begin(), set.tips.end(), [&mouse, &set](const Tip& tip) {
      return tip.control != nullptr && !insideHiddenPart(*set.panel, *tip.control) && tip.left <= mouse.x() &&
             mouse.x() <= tip.right && tip.top <= mouse.y() && mouse.y() <= tip.bottom;
    });
    if (hit == set.tips.end()) {
      label->hide();
      continue;
    }
    if (label->text() != hit->text) {
      label->setText(hit->text);
      label->adjustSize();
    }
    // Placed by the offsets, but never cut off by the panel's edges.
    const QWidget& panel = *set.panel;
    // With a panel 300 wide and a label 80 wide the largest x is 220, so left 250 plus offset 10
    // gives 220 rather than 260. The inner max keeps the upper bound at 0 when the label is wider
    // than the panel, since std::clamp needs its low bound not above the high one.
    const int x = std::clamp(hit->left + hit->xOffset, 0, std::max(0, panel.width() - label->width()));
    const int y = std::clamp(hit->top + hit->yOffset, 0, std::max(0, panel.height() - label->height()));
    label->move(x, y);
    if (hit->state == TT_STATE_ENABLED) {
      // The label is a sibling of the panel's controls, and one created later would otherwise
      // cover it.
      label->raise();
      label->show();
    } else {
      label->hide();
    }
    // Remembered for the check at the top of the next tick.
    lastPanel_ = set.panel;
    lastTip_ = label;
  }
}

}  // namespace vantrel
