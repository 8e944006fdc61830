// Dialog units and the template font. A template gives positions in dialog
// units of its font: one horizontal unit is a quarter of the font's average
// character width, one vertical unit an eighth of its height, so a template
// comes out at its real size for the screen's dpi.
//
// The templates' font "MS Shell Dlg" is mapped to DejaVu Sans Condensed: at
// 8 point on a 96 dpi screen (11 pixels) it has the base units 6 x 13 of the
// original font, so a 159-unit template is 239 pixels wide and fits a
// 240-pixel screen (DejaVu Sans is a seventh wider and would not).
#pragma once

#include <QFont>
#include <QStyle>
#include <QRect>
#include <string>

namespace trelan::ui {

struct BaseUnits {
  int cx = 0;  // average character width, pixels
  int cy = 0;  // character height, pixels
};

// The family that stands in for a template font name.
QString MappedFontFamily(const std::u16string& templateFont);

// The dpi the screens are laid out for, asked from the primary screen once;
// SetScreenDpi overrides it (the screenshot tool renders for other screens).
// It is the screen's horizontal logical dpi, which the desktop's setting and
// QT_FONT_DPI give (where Qt scales the whole window by a factor, the
// logical dpi already counts it). A dense screen whose logical dpi was left
// at the default, its physical dpi at least one and a half times the
// logical (a handheld's 192 dpi screen, Xvfb -dpi 192), is laid out for its
// physical dpi rounded to a multiple of 24 (the larger of the one Qt reports
// and, under X, the one the server gives its screen in the core protocol).
int ScreenDpi();
int LayoutDpi(double logicalDpi, double physicalDpi);
void SetScreenDpi(int dpi);

// Qt's own marks follow the dpi the screens are laid out for where Qt draws
// them for a lower one (a dense screen whose logical dpi was left at the
// default, the screenshot tool at another dpi): the box of a check box, the
// circle of a radio button and the width of a scroll bar grow by that
// ratio; elsewhere the style is Qt's own. The application's style is made
// one by UseScreenDpiStyle.
QStyle* NewScreenDpiStyle();
void UseScreenDpiStyle();

// The template font at pointSize for the screen's dpi (pixel size
// pointSize * dpi / 72, rounded).
QFont TemplateFont(const std::u16string& name, int pointSize);

// The pixels a text inks above its baseline and below it: the carons and
// accents of the capitals rise above the font's ascent at most sizes
// (DejaVu Sans Condensed: a pixel at 9, 10, 12 and 14 pixels, two at 8 and
// 24), the descenders reach down to its descent.
struct TextInk {
  int above = 0;
  int below = 0;
  int Height() const { return above + below + 1; }
};
TextInk InkOf(const QFont& font);

// Average width of the 52 Latin letters (rounded) and the font's height.
BaseUnits BaseUnitsOf(const QFont& font);

// a * b / c rounded half away from zero.
int MulDiv(int a, int b, int c);

// A rectangle in dialog units as pixels.
QRect DluToPixels(int x, int y, int cx, int cy, BaseUnits units);

}  // namespace trelan::ui
