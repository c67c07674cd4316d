// Tips shown next to chosen controls while the mouse rests over them: one
// hidden label per panel serves as the tip, and one 0.2 s timer polls the
// mouse and shows or hides it.
#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <functional>
#include <memory>
#include <vector>

class QLabel;
class QWidget;
class QPoint;

namespace vantrel {

// States of a tip set and of a tip, and the attribute numbers.
inline constexpr int TT_STATE_DISABLED = 1000;
inline constexpr int TT_STATE_ENABLED = 1001;
inline constexpr int TT_ATTR_TEXT_COLOR = 1002;
inline constexpr int TT_ATTR_BG_COLOR = 1003;
inline constexpr int TT_ATTR_FONT = 1004;
inline constexpr int TT_ATTR_POINT_SIZE = 1005;
inline constexpr int TT_ATTR_STATE = 1006;
inline constexpr int TT_ATTR_X_OFFSET = 1007;
inline constexpr int TT_ATTR_Y_OFFSET = 1008;

// Return codes.
inline constexpr int TT_ERR_NO_SET = -1;
inline constexpr int TT_ERR_CONTROL = -2;  // control position unreadable, or the tip not stored
inline constexpr int TT_ERR_NO_TIP = -3;
inline constexpr int TT_ERR_ATTRIBUTE = -4;
inline constexpr int TT_ERR_APPLY = -5;

// All tip sets of the program. One instance lives as long as the panels;
// every call runs on the user-interface thread.
class ToolTips : public QObject {
 public:
  static constexpr int kPollIntervalMs = 200;

  explicit ToolTips(QObject* parent = nullptr);
  ~ToolTips() override;

  // A new set for `panel`: returns its handle (1, 2, 3 … in order of
  // creation), or TT_ERR_CONTROL for a null panel. The set starts disabled.
  int TT_NewToolTipInfo(QWidget* panel);

  // Set attributes: TT_ATTR_TEXT_COLOR, TT_ATTR_BG_COLOR (0xRRGGBB),
  // TT_ATTR_POINT_SIZE (int) and TT_ATTR_FONT (text; "NIMenu" is the menu
  // font, "NIApp" the application font, anything else a font family).
  int TT_SetInfoAttribute(int handle, int attribute, int value);
  int TT_SetInfoAttribute(int handle, int attribute, const QString& value);
  int TT_GetInfoAttribute(int handle, int attribute, int& value) const;
  int TT_GetInfoAttribute(int handle, int attribute, QString& value) const;  // at most 256 characters

  int TT_EnableToolTips(int handle);
  int TT_DisableToolTips(int handle);

  // The control must lie on the set's panel; its extent is read now.
  int TT_AttachControlTip(int handle, QWidget* control, const QString& text, int xOffset, int yOffset);
  // Tip attributes: TT_ATTR_STATE (also shows or hides the tip label),
  // TT_ATTR_X_OFFSET, TT_ATTR_Y_OFFSET.
  int TT_SetItemAttribute(int handle, QWidget* control, int attribute, int value);
  int TT_GetItemAttribute(int handle, QWidget* control, int attribute, int& value) const;
  int TT_SetItemText(int handle, QWidget* control, const QString& text);
  int TT_UpdateControlPos(int handle, QWidget* control);
  int TT_DiscardControlTip(int handle, QWidget* control);
  int TT_DiscardToolTipInfo(int handle);

  // One tick of the polling timer.
  void PollMousePosTimerCB();

  // The label that shows a set's tips (null for an unknown handle).
  QLabel* tipControl(int handle) const;
  bool timerActive() const { return timer_.isActive(); }

  // Where the poll looks: the active panel and the mouse position relative
  // to a panel. The defaults ask the application and the cursor.
  void setActivePanelSource(std::function<QWidget*()> source);
  void setMousePositionSource(std::function<QPoint(QWidget* panel)> source);

 private:
  struct Tip {
    QPointer<QWidget> control;  // null once the control is gone
    QString text;
    int left = 0, right = 0, top = 0, bottom = 0;
    int state = TT_STATE_ENABLED;
    int xOffset = 0, yOffset = 0;
  };
  struct TipSet {
    int handle = 0;
    QPointer<QWidget> panel;
    QPointer<QLabel> tipControl;
    int backgroundColour = 0;
    int textColour = 0;
    QString font;
    int pointSize = 8;
    std::vector<Tip> tips;
    int state = TT_STATE_DISABLED;
  };

  TipSet* findSet(int handle);
  const TipSet* findSet(int handle) const;
  static Tip* findTip(TipSet& set, QWidget* control);
  static bool readExtent(const TipSet& set, QWidget* control, Tip& tip);
  static bool applyLook(TipSet& set);
  void updateTimer();

  std::vector<std::unique_ptr<TipSet>> sets_;
  int handleCounter_ = 0;
  QTimer timer_;
  QPointer<QWidget> lastPanel_;
  QPointer<QLabel> lastTip_;
  std::function<QWidget*()> activePanel_;
  std::function<QPoint(QWidget*)> mousePosition_;
};

}  // namespace vantrel
