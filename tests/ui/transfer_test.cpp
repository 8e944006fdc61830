// Transfers through the window against servers that misbehave: the window
// goes on handling events while the worker waits on the network, the
// progress window is modal and shows the step, "Otkaži" (or Escape) ends
// the transfer with the state a failure leaves, and each cause gives its
// line. The program's own deadlines are in force: every wait here would
// last 10 s or more without the cancel.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QTimer>
#include <chrono>
#include <cstdio>
#include <functional>

#include "data/CfgFiles.h"
#include "platform/Text.h"
#include "sync/TrelanDoc.h"
#include "tests/support/FtpServer.h"
#include "tests/support/TableFiles.h"
#include "tests/support/TestSupport.h"
#include "tests/sync/SyncTestUtil.h"
#include "tests/ui/AppFixture.h"
#include "tests/ui/UiTest.h"
#include "ui/FtpDlg.h"
#include "ui/Resource.h"
#include "ui/Settings.h"
#include "ui/Transfer.h"

namespace trelan {
namespace {

using namespace trelan::ui;
using test::FtpServer;
using Clock = std::chrono::steady_clock;

// Looks at the window every 20 ms while it runs: counts the ticks (the
// window thread handles events), what the progress window shows, and at
// the first tick that finds the step `until` in it runs `act` once.
class Watcher {
public:
  Watcher(std::string until, std::function<void(CTransferDlg&)> act) : until_(std::move(until)), act_(std::move(act)) {
    timer_.setInterval(20);
    QObject::connect(&timer_, &QTimer::timeout, [this] { Tick(); });
    timer_.start();
  }

  int ticks = 0;       // while a transfer window was shown
  bool modal = true;   // the transfer window was the active modal one at every tick
  std::string step;    // its step when the action ran
  Clock::time_point acted{};

private:
  void Tick() {
    CTransferDlg* dlg = CTransferDlg::Current();
    if (!dlg) return;
    ++ticks;
    if (QApplication::activeModalWidget() != dlg || !dlg->isVisible()) modal = false;
    const std::string shown = dlg->Static(IDC_TRANSFER_STEP)->text().toStdString();
    if (acted == Clock::time_point() && ticks >= 5 && shown.find(until_) != std::string::npos) {
      step = shown;
      acted = Clock::now();
      act_(*dlg);
    }
  }

  QTimer timer_;
  std::string until_;
  std::function<void(CTransferDlg&)> act_;
};

void PressCancel(CTransferDlg& d) { test::Click(d, IDCANCEL); }
void PressEscape(CTransferDlg&) { test::PressKey(Qt::Key_Escape); }

long long MsSince(Clock::time_point t) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t).count();
}

class TransferTest : public ::testing::Test {
protected:
  void SetUp() override {
    if (std::string why = FtpServer::Missing(FtpServer::Kind::pyftpdlib); !why.empty()) GTEST_SKIP() << why;
  }

  void StartServer(const std::string& misbehave = "") {
    server.misbehave = misbehave;
    std::string why;
    ASSERT_TRUE(server.Start(FtpServer::Kind::pyftpdlib, &why)) << why;
  }

  // The device, pointed at the server (at port when given instead).
  void StartApp(int port = 0) {
    LocalCfgRec local;
    local.SetDefaults();
    test::SetOperator(local);
    test::UseServer(local, server);
    if (port) local.ftpPort = port;
    SetFieldText(local.ftpDataFolder, u"data");
    SetFieldText(local.ftpOrderFolder, u"pub/orders");
    TrelanCfgRec central = test::CentralSettings();
    test::WriteSettings(dir.path(), central, local);
    test::WriteTables(dir.path(), test::Customers(), test::Goods());
    app = std::make_unique<test::RunningApp>();
    ASSERT_TRUE(app->Start());
  }

  // An order of one line, ready to send.
  void EnterOrder() {
    app->doc().SetCustomer(1043);
    app->EnterCode("10025");
    test::TypeKeys("2");
    test::Click(app->form(), IDC_STORE);
    ASSERT_EQ(app->doc().GetLineCount(), 1);
  }

  NardRec CurrentHeader() {
    NardRec h;
    app->doc().Nard().ReadOrderHeader(app->doc().GetCurrentOrderIndex(), &h);
    return h;
  }

  FtpServer server;
  test::ScratchFolder dir;
  test::ScriptedUi ui;
  test::ScriptedDialogs dialogs;
  test::ScriptedMenus menus;
  std::unique_ptr<test::RunningApp> app;
};

// "Pošalji" to a server that takes the connection and never answers: the
// window goes on, the progress window says "Povezivanje…" and is modal;
// "Otkaži" ends the send as a failed one that left nothing on the way: the
// number is given back.
TEST_F(TransferTest, ASendToASilentServerIsCancelledWithTheWindowAnswering) {
  test::SilentServer silent;
  ASSERT_NE(silent.port(), 0);
  StartApp(silent.port());
  EnterOrder();
  Watcher watch("Povezivanje…", PressCancel);
  test::Click(app->form(), IDC_SEND);
  const long long ms = MsSince(watch.acted);
  std::printf("send cancelled %lld ms after \"Otkaži\"\n", ms);
  EXPECT_GE(watch.ticks, 5);
  EXPECT_TRUE(watch.modal);
  EXPECT_EQ(watch.step, "Povezivanje…");
  EXPECT_EQ(ui.Texts(), (std::vector<std::string>{"FTP greška:\nNije uspelo logovanje na ftp server.\nPrenos je otkazan.",
                                                  "Nije uspelo slanje narudžbine."}));
  EXPECT_EQ(CurrentHeader().number, 0);
  EXPECT_EQ(CurrentHeader().sentAt, 0);
  EXPECT_EQ(theCfg.local.nextOrderNo, 345);
  EXPECT_EQ(CTransferDlg::Current(), nullptr);
  EXPECT_EQ(ui.waitDepth, 0);
  // The log says it was cancelled.
  EXPECT_NE(test::ReadFileBytes(dir.File("trelan.log")).find("\tsend\tcancelled\t01200345.txt"), std::string::npos);
}

// "Preuzmi podatke" from a server whose transfer stalls: the progress
// window shows the archive; Escape presses "Otkaži"; nothing is applied and
// the position is not stored.
TEST_F(TransferTest, AStalledDownloadShowsItsArchiveAndEscapeCancelsIt) {
  StartServer("stall");
  server.AddFile("data/ppc01000.zip", test::BaseArchive(test::Customers(), test::Goods(), test::CentralSettings()));
  StartApp();
  Watcher watch("ppc01000.zip", PressEscape);
  test::PressKey(Qt::Key_D, Qt::ControlModifier);
  std::printf("download cancelled %lld ms after Escape\n", MsSince(watch.acted));
  EXPECT_GE(watch.ticks, 5);
  EXPECT_TRUE(watch.modal);
  EXPECT_EQ(watch.step.rfind("ppc01000.zip (1/1)", 0), 0u) << watch.step;
  ASSERT_EQ(ui.Texts().size(), 1u);
  EXPECT_EQ(ui.Texts()[0], "FTP greška:\n/data/ppc01000.zip\nNije uspeo download.\nPrenos je otkazan.");
  theCfg.Load();
  EXPECT_EQ(theCfg.local.updSeries, 1);
  EXPECT_EQ(theCfg.local.updNext, 0);
  EXPECT_FALSE(test::FileExists(dir.File("ppc01000.zip")));
}

// The FTP dialog's "Test" runs on the worker too: "Otkaži" ends it and the
// dialog stays open.
TEST_F(TransferTest, TheFtpDialogsTestIsCancelledAndTheDialogStaysOpen) {
  test::SilentServer silent;
  theCfg.Load();
  WindowTransferRunner runner;
  dialogs.Expect([&](CDialog& d) {
    test::TypeInto(d, IDC_FTP_ADDRESS, "127.0.0.1");
    test::TypeInto(d, IDC_FTP_USER, "trelan");
    test::TypeInto(d, IDC_FTP_PASSWORD, "Tajna-lozinka");
    test::TypeInto(d, IDC_FTP_PORT, QString::number(silent.port()));
    Watcher watch("Povezivanje…", PressCancel);
    test::Click(d, IDC_FTP_TEST);
    EXPECT_GE(watch.ticks, 5);
    EXPECT_TRUE(watch.modal);
    EXPECT_EQ(ui.Texts(),
              std::vector<std::string>{"FTP greška:\nNije uspelo logovanje na ftp server.\nPrenos je otkazan."});
    EXPECT_FALSE(d.IsEnded());
    test::Click(d, IDCANCEL);
  });
  EXPECT_FALSE(EditFtp(theCfg));
  EXPECT_EQ(test::ReadFileBytes(dir.File("trelan.log")).find("Tajna-lozinka"), std::string::npos);
}

// Each cause of a failed send through the window, with its line under the
// message of the FTP failure.
TEST_F(TransferTest, EachCauseOfAFailedSendSaysWhatToCheck) {
  StartServer();
  test::RefusingPort refusing;  // held, and nothing listens there
  ASSERT_NE(refusing.port(), 0);
  const int closedPort = refusing.port();
  StartApp();
  EnterOrder();
  struct Case {
    const char* what;
    std::function<void(LocalCfgRec&)> set;
    const char* line;
  } cases[] = {
      {"wrong password", [&](LocalCfgRec& l) { SetFieldText(l.ftpPassword, u"kriva"); },
       "\nServer je odbio prijavu: proverite korisnika i lozinku."},
      {"nothing listening", [&](LocalCfgRec& l) { l.ftpPort = closedPort; },
       "\nServer odbija vezu: proverite adresu, port i signal."},
      {"no such host", [&](LocalCfgRec& l) { SetFieldText(l.ftpAddress, u"no-such-host.invalid"); },
       "\nServer nije pronađen: proverite adresu servera."},
      {"orders folder missing", [&](LocalCfgRec& l) { SetFieldText(l.ftpOrderFolder, u"pub/ordres"); },
       "\nFolder narudžbina ne postoji na serveru: proverite Ftp folder narudžbina."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    LocalCfgRec& local = theCfg.local;
    const LocalCfgRec kept = local;
    c.set(local);
    theCfg.SaveLocal();
    ui.shown.clear();
    test::Click(app->form(), IDC_SEND);
    ASSERT_EQ(ui.Texts().size(), 2u);
    EXPECT_NE(ui.Texts()[0].find(c.line), std::string::npos) << ui.Texts()[0];
    EXPECT_EQ(ui.Texts()[1], "Nije uspelo slanje narudžbine.");
    EXPECT_EQ(CurrentHeader().sentAt, 0);
    local = kept;
    theCfg.SaveLocal();
  }
  EXPECT_EQ(server.CommandCount("MKD"), 0);
}

}  // namespace
}  // namespace trelan
