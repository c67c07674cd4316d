// ColourBox: picks a colour (0xRRGGBB) from a list of swatches, as the
// channel-colour control of the main window. A colour set by code that is
// not in the list joins it.
#pragma once

#include <QComboBox>

namespace vantrel {

// "#rrggbb" of a colour 0xRRGGBB, as style sheets take it.
QString colourName(int rgb);

class ColourBox : public QComboBox {
  Q_OBJECT
 public:
  explicit ColourBox(QWidget* parent = nullptr);

  int value() const;
  void setValue(int rgb);

 signals:
  // The user chose a colour (not emitted for setValue).
  void colourChosen(int rgb);

 private:
  int indexOf(int rgb);
};

}  // namespace vantrel
