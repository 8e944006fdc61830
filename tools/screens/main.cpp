// trelan-screens [--out DIR] [--only NAME] [--dpi N --size WxH]
//
// Renders every screen of the window offscreen to PNG files, at the screen
// sizes of the handhelds: 240x320, 480x640 and 640x480 (landscape) at
// 96 dpi, and 480x640 at 192 dpi (the 240x320 screen at twice the
// density, rendered by a second run of the tool with --dpi 192 --size
// 480x640). Each picture is a whole screen as a handheld's window manager
// shows it: the main window's title bar at the top and its frame; the
// order form inside it above the soft-key bar; a dialog over it in a frame
// of its own with its title bar, in the client area that frame leaves
// (title bars 20 pixels, frames 4, the soft-key bar 26, at 96 dpi; scaled
// with the dpi). Files are named NAME-WxH.png, NAME-WxH-192dpi.png at
// another dpi. Besides the screens that register themselves, every dialog
// template is rendered bare ("template-ID"), as the resource script gives it.
#include <QApplication>
#include <QDir>
#include <QPainter>
#include <QProcess>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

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

// The frame of a handheld's window manager, in pixels at the dpi.
struct Frame {
  explicit Frame(int dpi)
      : title(ui::MulDiv(20, dpi, 96)), border(ui::MulDiv(4, dpi, 96)), softKeys(ui::MulDiv(26, dpi, 96)) {}
  int title, border, softKeys;
};

const QColor kTitleColour(0x1c, 0x3f, 0x73);
const QColor kFrameColour(0x4a, 0x5a, 0x70);

void DrawTitle(QPainter& p, const QRect& bar, const QString& caption, int dpi) {
  p.fillRect(bar, kTitleColour);
  QFont f = ui::TemplateFont(u"MS Shell Dlg", 8);
  f.setBold(true);
  p.setFont(f);
  p.setPen(Qt::white);
  const int pad = ui::MulDiv(6, dpi, 96);
  p.drawText(bar.adjusted(pad, 0, -pad, 0), Qt::AlignVCenter | Qt::AlignLeft, caption);
}

// A frame of `width` pixels around `inner`.
void DrawFrame(QPainter& p, const QRect& inner, int width) {
  const QRect outer = inner.adjusted(-width, 0, width, width);
  p.fillRect(QRect(outer.left(), inner.top(), width, outer.height()), kFrameColour);
  p.fillRect(QRect(inner.right() + 1, inner.top(), width, outer.height()), kFrameColour);
  p.fillRect(QRect(outer.left(), inner.bottom() + 1, outer.width(), width), kFrameColour);
}

bool Render(const std::string& name, const ScreenFactory& make, ScreenEnv& env, const QString& out, int dpi,
            const std::vector<Size>& sizes) {
  const Frame frame(dpi);
  for (Size s : sizes) {
    std::unique_ptr<QWidget> w = make(env);
    if (!w) {
      std::fprintf(stderr, "trelan-screens: %s could not be built\n", name.c_str());
      return false;
    }
    auto* dlg = dynamic_cast<ui::CDialog*>(w.get());
    const bool isForm = dlg && (dlg->Template().style & ui::DS_CHILD);
    QImage screen(s.w, s.h, QImage::Format_RGB32);
    screen.fill(QColor(0xf0, 0xf0, 0xf0));
    QPainter p(&screen);
    // The main window: its title bar and frame, the soft-key bar at the
    // foot of its client area.
    const QRect mainClient(frame.border, frame.title, s.w - 2 * frame.border, s.h - frame.title - frame.border);
    DrawFrame(p, mainClient, frame.border);
    QRect client;
    if (isForm) {
      client = mainClient.adjusted(0, 0, 0, -frame.softKeys);
      p.fillRect(QRect(mainClient.left(), client.bottom() + 1, mainClient.width(), frame.softKeys), QColor(0x30, 0x30, 0x30));
    } else {
      // A dialog over the main window, in its own frame below the main
      // window's title bar.
      const QRect bar(0, frame.title, s.w, frame.title);
      client = QRect(frame.border, 2 * frame.title, s.w - 2 * frame.border, s.h - 2 * frame.title - frame.border);
      QString caption = w->windowTitle().isEmpty() ? QStringLiteral("Trelan") : w->windowTitle();
      DrawTitle(p, bar, caption, dpi);
      DrawFrame(p, client, frame.border);
    }
    w->setAttribute(Qt::WA_DontShowOnScreen);
    w->resize(client.size());
    w->show();
    QApplication::processEvents();
    // The main window's caption: the form's own (its order's state and
    // customer) over the form, the program's name under a dialog.
    const QString mainCaption = isForm && !w->windowTitle().isEmpty() ? w->windowTitle() : QStringLiteral("Trelan");
    DrawTitle(p, QRect(0, 0, s.w, frame.title), mainCaption, dpi);
    p.drawPixmap(client.topLeft(), w->grab());
    p.end();
    QString file = QStringLiteral("%1/%2-%3x%4").arg(out, QString::fromStdString(name)).arg(s.w).arg(s.h);
    if (dpi != 96) file += QStringLiteral("-%1dpi").arg(dpi);
    file += QStringLiteral(".png");
    if (!screen.save(file)) {
      std::fprintf(stderr, "trelan-screens: cannot write %s\n", file.toUtf8().constData());
      return false;
    }
    w->hide();
  }
  return true;
}

bool ParseSize(const std::string& text, Size* size) {
  int w = 0, h = 0;
  char x = 0;
  if (std::sscanf(text.c_str(), "%d%c%d", &w, &x, &h) != 3 || x != 'x' || w < 100 || h < 100 || w > 4000 || h > 4000)
    return false;
  *size = {w, h};
  return true;
}

int Run(int argc, char** argv) {
  QString out = QStringLiteral("screens");
  std::string only;
  int dpi = 0;
  std::vector<Size> sizes;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    Size size{};
    if (a == "--out" && i + 1 < argc) {
      out = QString::fromLocal8Bit(argv[++i]);
    } else if (a == "--only" && i + 1 < argc) {
      only = argv[++i];
    } else if (a == "--dpi" && i + 1 < argc) {
      dpi = std::atoi(argv[++i]);
    } else if (a == "--size" && i + 1 < argc && ParseSize(argv[i + 1], &size)) {
      sizes.push_back(size);
      ++i;
    } else {
      std::fprintf(stderr, "usage: trelan-screens [--out DIR] [--only NAME] [--dpi N --size WxH]\n");
      return 2;
    }
  }
  if (dpi != 0 && (dpi < 48 || dpi > 480)) {
    std::fprintf(stderr, "trelan-screens: --dpi must lie in 48..480\n");
    return 2;
  }
  // Without a dpi: the handheld sizes at 96 dpi here, the dense screen by a
  // second run (the dpi is the run's: the layout margin keeps its first).
  const bool all = dpi == 0 && sizes.empty();
  if (dpi == 0) dpi = 96;
  if (sizes.empty()) sizes = {{240, 320}, {480, 640}, {640, 480}};
  ui::SetScreenDpi(dpi);
  ui::UseScreenDpiStyle();
  if (!QDir().mkpath(out)) {
    std::fprintf(stderr, "trelan-screens: cannot create %s\n", out.toUtf8().constData());
    return 1;
  }
  QString folder = QDir(out).absoluteFilePath(QStringLiteral("folder-%1").arg(dpi));
  QDir(folder).removeRecursively();
  QDir().mkpath(folder);
  ScreenEnv env{folder.toStdString() + "/"};
  SetProgramFolderOverride(folder.toStdU16String());
  SilentUi silent;
  InstallUi(&silent);
  theCfg.Load();

  for (const ui::DialogTemplate& t : ui::AllDialogTemplates()) {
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
    if (Render(name, make, env, out, dpi, sizes))
      ++rendered;
    else
      ++failures;
  }
  InstallUi(nullptr);
  QDir(folder).removeRecursively();
  std::printf("trelan-screens: %d screen(s) written to %s at %d dpi\n", rendered, out.toUtf8().constData(), dpi);
  if (all && failures == 0 && rendered > 0) {
    QStringList args = {QStringLiteral("--out"), out, QStringLiteral("--dpi"), QStringLiteral("192"),
                        QStringLiteral("--size"), QStringLiteral("480x640")};
    if (!only.empty()) args << QStringLiteral("--only") << QString::fromStdString(only);
    if (QProcess::execute(QCoreApplication::applicationFilePath(), args) != 0) ++failures;
  }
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
