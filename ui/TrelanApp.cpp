#include "ui/TrelanApp.h"

#include <QApplication>
#include <QEvent>
#include <QPointer>
#include <QScreen>
#include <clocale>

#include "data/CfgFiles.h"
#include "platform/Exception.h"
#include "platform/Ui.h"
#include "sync/TrelanDoc.h"
#include "ui/AboutDlg.h"
#include "ui/DialogUnits.h"
#include "ui/Icons.h"
#include "ui/MainFrame.h"
#include "ui/NarForm.h"
#include "ui/Resource.h"
#include "ui/Transfer.h"
#include "ui/WindowUi.h"

namespace trelan::ui {

namespace {

// On a handheld's screen (at most 800 pixels either way and no larger than
// 480 x 800, the largest handheld screen) the window takes the whole screen,
// as on the device. On a larger one it has a handheld's shape: 480 x 640
// pixels at 96 dpi (scaled by the dpi) where the screen's available height
// is at least one and a half times that, a desktop's, otherwise the
// smallest handheld's 240 x 320. Its texts are 8 point at the screen's dpi,
// as the desktop's own; the window can be resized and its screens follow.
QRect FrameGeometry() {
  const int dpi = ScreenDpi() > 0 ? ScreenDpi() : 96;
  const QRect screen = QGuiApplication::primaryScreen() ? QGuiApplication::primaryScreen()->availableGeometry() : QRect();
  if (!screen.isEmpty() && screen.width() <= 800 && screen.height() <= 800 &&
      screen.width() * screen.height() <= 480 * 800)
    return screen;
  const QSize large(MulDiv(480, dpi, 96), MulDiv(640, dpi, 96));
  if (screen.height() * 2 >= large.height() * 3 && screen.width() >= large.width())
    return QRect(screen.topLeft() + QPoint((screen.width() - large.width()) / 2, (screen.height() - large.height()) / 2), large);
  return QRect(screen.topLeft(), QSize(MulDiv(240, dpi, 96), MulDiv(320, dpi, 96)));
}

// Calls back once, at the first paint of the watched widget.
class FirstPaint : public QObject {
public:
  FirstPaint(QWidget* watched, std::function<void()> done) : done_(std::move(done)) {
    watched->installEventFilter(this);
  }
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Paint && done_) {
      watched->removeEventFilter(this);
      auto done = std::move(done_);
      done_ = nullptr;
      // After the paint itself, so that what is measured includes it.
      QMetaObject::invokeMethod(this, [done] { done(); }, Qt::QueuedConnection);
    }
    return false;
  }

private:
  std::function<void()> done_;
};

}  // namespace

CTrelanApp::CTrelanApp(CfgFiles& cfg)
    : cfg_(cfg),
      transfers_(std::make_unique<WindowTransferRunner>()),
      requestQuit_([] { QMetaObject::invokeMethod(qApp, &QCoreApplication::quit, Qt::QueuedConnection); }) {}

CTrelanApp::~CTrelanApp() {
  // The frame and its form go first: nothing may draw over a closed document.
  frame_.reset();
  doc_.reset();
}

CNarForm* CTrelanApp::Form() const { return frame_ ? frame_->Form() : nullptr; }

bool CTrelanApp::EndRequested() const { return Form() && Form()->EndRequested(); }

bool CTrelanApp::InitInstance() {
  try {
    doc_ = std::make_unique<CTrelanDoc>(cfg_);
  } catch (const CException&) {
    // The table that could not open has reported it.
    return false;
  }
  auto* form = new CNarForm(cfg_);
  frame_ = std::make_unique<CMainFrame>(form);
  frame_->setWindowIcon(ProgramIcon());
  frame_->SetAppCommand([this](int command) {
    if (command != ID_APP_ABOUT) return false;
    OnAppAbout();
    return true;
  });
  form->SetCloseDocument([this] { doc_.reset(); });
  form->SetRequestQuit([this] {
    if (requestQuit_) requestQuit_();
  });
  frame_->setGeometry(FrameGeometry());
  if (!cfg_.loaded) {
    // Without its configuration no window is shown; the form's first show
    // asks for the end.
    form->OnInitialUpdate(doc_.get());
    return false;
  }
  // The window is shown before the form's first show: the operator and FTP
  // dialogs that it may open, and every message box over them, need a shown
  // owner, or a window manager never lets the box take the keyboard.
  frame_->show();
  frame_->activateWindow();
  form->OnInitialUpdate(doc_.get());
  if (form->EndRequested()) frame_->hide();
  return true;
}

void CTrelanApp::OnAppAbout() {
  CAboutDlg about(frame_.get());
  about.DoModal();
}

int RunProgram(int argc, char** argv, const StartObserver* observer) {
  QApplication app(argc, argv);
  // Qt takes the user's locale for everything; numbers read and written
  // with the C library (the order file's, the data files') keep the point.
  std::setlocale(LC_NUMERIC, "C");
  QApplication::setApplicationName(QStringLiteral("Trelan"));
  // The device's one system font: the soft keys, the menu and the message
  // boxes look like the screens (and no second font is loaded to start).
  UseScreenDpiStyle();
  QApplication::setFont(TemplateFont(u"MS Shell Dlg", 8));
  QApplication::setWindowIcon(ProgramIcon());
  WindowUi windowUi;
  InstallUi(&windowUi);
  int status = 1;
  {
    try {
      theCfg.Load();
    } catch (const CException& e) {
      // loaded stays false: the start-up then ends the program.
      e.ReportError();
    }
    CTrelanApp trelan(theCfg);
    if (trelan.InitInstance()) {
      std::unique_ptr<FirstPaint> watch;
      if (observer && observer->firstShown && !trelan.EndRequested())
        watch = std::make_unique<FirstPaint>(trelan.Form(), [observer, &trelan] { observer->firstShown(trelan); });
      status = app.exec();
    }
  }
  InstallUi(nullptr);
  return status;
}

}  // namespace trelan::ui
