/*
 * Each entry of this combo box carries its colour as plain 0xRRGGBB item data, and reading,
 * setting and the chosen signal go through that number. indexOf serves both the constructor and
 * setValue, so a colour gets an entry the first time it is asked for and is found there
 * afterwards.
 */
#include "ui/colour_box.h"

#include <QPixmap>

namespace vantrel {

namespace {

// The trace colours the program starts with, then other clear colours.
constexpr int kSwatches[] = {0x0000FF, 0xFF0000, 0x008000, 0xA0A0A0, 0x000080, 0x800000, 0x000000, 0x00A0A0,
                             0xA000A0, 0xFF8000, 0x808000, 0x00C000, 0x8080FF, 0xFF00FF, 0x804000, 0x606060};

QIcon swatch(int rgb) {
  QPixmap pixmap(14, 14);
  pixmap.fill(QColor::fromRgb(static_cast<QRgb>(rgb) | 0xFF000000u));
  return QIcon(pixmap);
}

}  // namespace

QString colourName(int rgb) { return QStringLiteral("#%1").arg(rgb & 0xFFFFFF, 6, 16, QLatin1Char('0')); }

ColourBox::ColourBox(QWidget* parent) : QComboBox(parent) {
  for (int rgb : kSwatches) indexOf(rgb);
  connect(this, &QComboBox::activated, this,
          [this](int index) { emit colourChosen(itemData(index).toInt()); });
}

int ColourBox::value() const { return currentIndex() >= 0 ? currentData().toInt() : 0; }

// The mask drops bits above the colour, so 0xFF0000FF finds the entry 0x0000FF instead of adding
// another.
void ColourBox::setValue(int rgb) { setCurrentIndex(indexOf(rgb & 0xFFFFFF)); }

int ColourBox::indexOf(int rgb) {
  const int found = findData(rgb);
  if (found >= 0) return found;
  addItem(swatch(rgb), QStringLiteral("#%1").arg(rgb, 6, 16, QLatin1Char('0')).toUpper(), rgb);
  return count() - 1;
}

}  // namespace vantrel
