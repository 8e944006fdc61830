// trelan-screens [--out DIR] [--only NAME] [--dpi N]
//
// Renders every screen of the window offscreen to PNG files, at the screen
// sizes of the handhelds: 240x320, 480x640 and 640x480 (landscape). Each
// picture is a whole screen: the caption bar at the top, the screen itself,
// the soft-key bar at the bottom (26 pixels each at 96 dpi). Files are
// named NAME-WxH.png. Besides the screens that register themselves, every
// dialog template is rendered bare ("template-ID"), as the resource script
// gives it.
#include <QApplication>
#include <QDir>
#include <QPainter>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>

#include "data/CfgFiles.h"
#include "platform/Folder.h"
#include "platform/Ui.h"
#include "tools/screens/Screens.h"
#include "ui/Dialog.h"
#include "ui/DialogUnits.h"

namespace trelan::screens {
namespace {

// A function's static rather than a global: screens register during static initialisation, whose
// order across source files is not fixed, and the map has to exist at the first registration. It
// also sorts the screens by name.
std::map<std::string, ScreenFactory>& Catalogue() {
  static std::map<std::string, ScreenFactory> screens;
  return screens;
}

// Boxes are not shown while screens are built.
class SilentUi : public UiServices {
public:
  // Puts the text on stderr and answers at once, so that building a screen never waits for a user.
  // Yes/no questions get No, other boxes get Ok.
  MsgResult MessageBox(const std::u16string& text, const std::u16string&, MsgButtons buttons, MsgIcon) override {
    std::fprintf(stderr, "trelan-screens: box: %s\n", QString::fromStdU16String(text).toUtf8().constData());
    return buttons == MsgButtons::YesNo ? MsgResult::No : MsgResult::Ok;
  }
};

struct Size {
  int w, h;
};

// Builds the screen afresh for each size, so no layout or state carries over from the size before.
// The first failure ends the screen, and pictures already saved for it stay.
bool Render(const std::string& name, const ScreenFactory& make, ScreenEnv& env, const QString& out, int dpi) {
  const Size sizes[] = {{240, 320}, {480, 640}, {640, 480}};
  // 26 pixels at 96 dpi scale with the resolution: at 192 dpi each bar is 52 pixels high.
  const int bar = ui::MulDiv(26, dpi, 96);
  for (Size s : sizes) {
    std::unique_ptr<QWidget> w = make(env);
    if (!w) {
      std::fprintf(stderr, "trelan-screens: %s could not be built\n", name.c_str());
      return false;
    }
    // Has to be set before show(): the widget then goes through layout as a visible one without a
    // window appearing. At 96 dpi the first size leaves it 320 - 2 * 26 = 268 pixels of height.
    w->setAttribute(Qt::WA_DontShowOnScreen);
    w->resize(s.w, s.h - 2 * bar);
    w->show();
    // Lets the events posted by resize() and show() run, so that grab() below sees the finished
    // layout.
    QApplication::processEvents();
    QImage screen(s.w, s.h, QImage::Format_RGB32);
    screen.fill(QColor(0xf0, 0xf0, 0xf0));
    QPainter p(&screen);
    p.fillRect(0, 0, s.w, bar, QColor(0x1c, 0x3f, 0x73));
    p.fillRect(0, s.h - bar, s.w, bar, QColor(0x30, 0x30, 0x30));
    QFont f = ui::TemplateFont(u"MS Shell Dlg", 9);
    f.setBold(true);
    p.setFont(f);
    p.setPen(Qt::white);
    QString caption = w->windowTitle().isEmpty() ? QStringLiteral("Trelan") : w->windowTitle();
    p.drawText(QRect(6, 0, s.w - 12, bar), Qt::AlignVCenter | Qt::AlignLeft, caption);
    p.drawPixmap(0, bar, w->grab());
    p.end();
    // Gives names such as screens/form-240x320.png. The first arg() fills both texts in one pass,
    // and the two numbers then take the places left.
    QString file = QStringLiteral("%1/%2-%3x%4.png").arg(out, QString::fromStdString(name)).arg(s.w).arg(s.h);
    if (!screen.save(file)) {
      std::fprintf(stderr, "trelan-screens: cannot write %s\n", file.toUtf8().constData());
      return false;
    }
    w->hide();
  }
  return true;
}

int Run(int argc, char** argv) {
  QString out = QStringLiteral("screens");
  std::string only;
  int dpi = 96;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    // An option that comes last, without its value, fails the i + 1 test and falls through to the
    // usage message.
    if (a == "--out" && i + 1 < argc) {
      out = QString::fromLocal8Bit(argv[++i]);
    } else if (a == "--only" && i + 1 < argc) {
      only = argv[++i];
    } else if (a == "--dpi" && i + 1 < argc) {
      dpi = std::atoi(argv[++i]);
    } else {
      std::fprintf(stderr, "usage: trelan-screens [--out DIR] [--only NAME] [--dpi N]\n");
      return 2;
    }
  }
  // atoi gives 0 for text that is no number, so this range check refuses that as well.
  if (dpi < 48 || dpi > 480) {
    std::fprintf(stderr, "trelan-screens: --dpi must lie in 48..480\n");
    return 2;
  }
  ui::SetScreenDpi(dpi);
  if (!QDir().mkpath(out)) {
    std::fprintf(stderr, "trelan-screens: cannot create %s\n", out.toUtf8().constData());
    return 1;
  }
  // The program folder lies inside the output folder. It is emptied first, so files left by an
  // interrupted run cannot get into the pictures.
  QString folder = QDir(out).absoluteFilePath(QStringLiteral("folder"));
  QDir(folder).removeRecursively();
  QDir().mkpath(folder);
  ScreenEnv env{folder.toStdString() + "/"};
  // The override comes before theCfg.Load(), so the configuration is loaded with the new, empty
  // folder as the program folder.
  SetProgramFolderOverride(folder.toStdU16String());
  SilentUi silent;
  InstallUi(&silent);
  theCfg.Load();

  for (const ui::DialogTemplate& t : ui::AllDialogTemplates()) {
    // The id is copied because the factory runs long after this loop has ended; the lambda must
    // not refer to the loop's variable.
    int id = t.id;
    Catalogue().emplace("template-" + std::to_string(id), [id](ScreenEnv&) -> std::unique_ptr<QWidget> {
      auto dlg = std::make_unique<ui::CDialog>(id);
      dlg->InitDialog();
      return dlg;
    });
  }
  int failures = 0, rendered = 0;
  for (const auto& [name, make] : Catalogue()) {
    if (!only.empty() && name != only) continue;
    if (Render(name, make, env, out, dpi))
      ++rendered;
    else
      ++failures;
  }
  // silent is local to this function, so it is uninstalled before it goes out of scope.
  InstallUi(nullptr);
  QDir(folder).removeRecursively();
  std::printf("trelan-screens: %d screen(s) written to %s\n", rendered, out.toUtf8().constData());
  // Having rendered nothing counts as failure too, so a misspelt --only name gives status 1
  // instead of passing unnoticed.
  return failures || rendered == 0 ? 1 : 0;
}

}  // namespace

// Runs before main for the static objects that TRELAN_SCREEN defines. Assignment keeps one factory
// for each name, the one registered last.
ScreenRegistrar::ScreenRegistrar(const char* name, ScreenFactory factory) {
  Catalogue()[name] = std::move(factory);
}

}  // namespace trelan::screens

int main(int argc, char** argv) {
  // The 0 keeps a value already set in the environment. The call must precede QApplication, which
  // chooses its platform plugin when it is constructed.
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  QApplication app(argc, argv);
  return trelan::screens::Run(argc, argv);
}
