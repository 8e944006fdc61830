/*
 * Settles the dpi the screens are laid out for and turns point sizes and template units into
 * pixels with it. ScreenDpi gives a positive override first, else an answer worked out once
 * through LayoutDpi. TemplateFont sizes a font by that dpi, BaseUnitsOf measures the font and
 * DluToPixels scales positions by the result. An override has to come before the fonts are made,
 * because a font keeps its pixel size.
 */
#include "ui/DialogUnits.h"

#include <algorithm>

#include <QFontMetrics>
#include <QApplication>
#include <QGuiApplication>
#include <QProxyStyle>
#include <QScreen>
#include <dlfcn.h>

#if __has_include(<xcb/xcb.h>)
#include <xcb/xcb.h>
#define TRELAN_HAS_XCB 1
#endif

namespace trelan::ui {
namespace {

int& DpiOverride() {
  static int dpi = 0;
  return dpi;
}

// The dpi an X server gives its screen in the core protocol (its size in
// millimetres, as `Xvfb -dpi` or the server's configuration sets it); 0 on
// another platform. Qt asks RandR instead, whose outputs a virtual server
// reports at 96 dpi whatever its screen. libxcb is the one the xcb platform
// has loaded already: nothing is linked for it.
double CoreScreenDpi() {
#ifdef TRELAN_HAS_XCB
  auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
  if (!x11 || !x11->connection()) return 0;
  // RTLD_NOLOAD gives a handle only when the library is in the process already; it still counts a
  // reference, which dlclose gives back.
  void* lib = dlopen("libxcb.so.1", RTLD_LAZY | RTLD_NOLOAD);
  if (!lib) return 0;
  using GetSetup = const xcb_setup_t* (*)(xcb_connection_t*);
  using Roots = xcb_screen_iterator_t (*)(const xcb_setup_t*);
  auto getSetup = reinterpret_cast<GetSetup>(dlsym(lib, "xcb_get_setup"));
  auto roots = reinterpret_cast<Roots>(dlsym(lib, "xcb_setup_roots_iterator"));
  double dpi = 0;
  if (getSetup && roots) {
    const xcb_setup_t* setup = getSetup(x11->connection());
    if (setup) {
      const xcb_screen_iterator_t it = roots(setup);
      // A width of 0 mm would divide by zero. 1920 pixels on 254 mm give 1920 * 25.4 / 254 = 192
      // dpi.
      if (it.rem > 0 && it.data && it.data->width_in_millimeters > 0)
        dpi = it.data->width_in_pixels * 25.4 / it.data->width_in_millimeters;
    }
  }
  dlclose(lib);
  return dpi;
#else
  return 0;
#endif
}

}  // namespace

class ScreenDpiStyle : public QProxyStyle {
public:
  int pixelMetric(PixelMetric metric, const QStyleOption* option, const QWidget* widget) const override {
    const int value = QProxyStyle::pixelMetric(metric, option, widget);
    switch (metric) {
      case PM_IndicatorWidth:
      case PM_IndicatorHeight:
      case PM_ExclusiveIndicatorWidth:
      case PM_ExclusiveIndicatorHeight:
      case PM_ScrollBarExtent:
      case PM_ScrollBarSliderMin: {
        QScreen* screen = QGuiApplication::primaryScreen();
        const int drawn = screen ? qRound(screen->logicalDotsPerInchX()) : 96;
        // Marks only grow: 13 pixels drawn at 96 with 144 wanted become (1872 + 48) / 96 = 20.
        const int wanted = ScreenDpi();
        return drawn > 0 && wanted > drawn ? MulDiv(value, wanted, drawn) : value;
      }
      default:
        return value;
    }
  }
};

QStyle* NewScreenDpiStyle() { return new ScreenDpiStyle; }

void UseScreenDpiStyle() { QApplication::setStyle(NewScreenDpiStyle()); }

QString MappedFontFamily(const std::u16string& templateFont) {
  if (templateFont == u"MS Shell Dlg") return QStringLiteral("DejaVu Sans Condensed");
  return QString::fromStdU16String(templateFont);
}

int ScreenDpi() {
  if (DpiOverride() > 0) return DpiOverride();
  // The first call without an override settles this for the run, at 96 if no screen exists then.
  static int asked = [] {
    QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen) return 96;
    return LayoutDpi(screen->logicalDotsPerInchX(), std::max(screen->physicalDotsPerInchX(), CoreScreenDpi()));
  }();
  return asked;
}

int LayoutDpi(double logicalDpi, double physicalDpi) {
  const int logical = qRound(logicalDpi);
  // Logical 96 with physical 150 passes the limit of 144 and gives 6 * 24 = 144; physical 140
  // stays at 96.
  if (logical > 0 && physicalDpi >= 1.5 * logicalDpi) return qRound(physicalDpi / 24) * 24;
  return logical;
}

void SetScreenDpi(int dpi) { DpiOverride() = dpi; }

TextInk InkOf(const QFont& font) {
  const QFontMetrics fm(font);
  // Tops are negative above the baseline, and bottom() is the last inked row, so the descent
  // counts one less.
  return {std::max(fm.ascent(), -fm.boundingRect(QStringLiteral("ŠĐČĆŽ")).top()),
          std::max(fm.descent() - 1, fm.boundingRect(QStringLiteral("gjpqy")).bottom())};
}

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
  // The product is 64 bits wide so that it can't overflow; c must be positive. MulDiv(-3, 1, 2) is
  // (-3 - 1) / 2 = -2.
  long long p = static_cast<long long>(a) * b;
  long long half = c / 2;
  return static_cast<int>(p >= 0 ? (p + half) / c : (p - half) / c);
}

// Position and size are rounded separately: with u.cx = 6, x = 1 and cx = 1 give 2 + 2 pixels,
// though 2 units together are 3.
QRect DluToPixels(int x, int y, int cx, int cy, BaseUnits u) {
  return QRect(MulDiv(x, u.cx, 4), MulDiv(y, u.cy, 8), MulDiv(cx, u.cx, 4), MulDiv(cy, u.cy, 8));
}

}  // namespace trelan::ui
