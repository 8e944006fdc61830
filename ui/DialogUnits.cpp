#include "ui/DialogUnits.h"

#include <QFontMetrics>
#include <QGuiApplication>
#include <QScreen>

namespace trelan::ui {
namespace {

int& DpiOverride() {
  static int dpi = 0;
  return dpi;
}

}  // namespace

QString MappedFontFamily(const std::u16string& templateFont) {
  if (templateFont == u"MS Shell Dlg") return QStringLiteral("DejaVu Sans Condensed");
  return QString::fromStdU16String(templateFont);
}

int ScreenDpi() {
  if (DpiOverride() > 0) return DpiOverride();
  static int asked = [] {
    QScreen* screen = QGuiApplication::primaryScreen();
    return screen ? LayoutDpi(screen->logicalDotsPerInchX(), screen->physicalDotsPerInchX()) : 96;
  }();
  return asked;
}

int LayoutDpi(double logicalDpi, double physicalDpi) {
  const int logical = qRound(logicalDpi);
  if (logical > 0 && physicalDpi >= 1.5 * logicalDpi) return qRound(physicalDpi / 24) * 24;
  return logical;
}

void SetScreenDpi(int dpi) { DpiOverride() = dpi; }

QFont TemplateFont(const std::u16string& name, int pointSize) {
  QFont font(MappedFontFamily(name));
  font.setPixelSize(MulDiv(pointSize, ScreenDpi(), 72));
  font.setStyleHint(QFont::SansSerif);
  return font;
}

BaseUnits BaseUnitsOf(const QFont& font) {
  QFontMetrics fm(font);
  int width = fm.horizontalAdvance(QStringLiteral("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ"));
  return {(width + 26) / 52, fm.height()};
}

int MulDiv(int a, int b, int c) {
  long long p = static_cast<long long>(a) * b;
  long long half = c / 2;
  return static_cast<int>(p >= 0 ? (p + half) / c : (p - half) / c);
}

QRect DluToPixels(int x, int y, int cx, int cy, BaseUnits u) {
  return QRect(MulDiv(x, u.cx, 4), MulDiv(y, u.cy, 8), MulDiv(cx, u.cx, 4), MulDiv(cy, u.cy, 8));
}

}  // namespace trelan::ui
