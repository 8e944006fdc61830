// The program's screens over the demo data (what `trelan-data demo` makes
// for `make run`), as the README shows them: the order entry form with an
// order of several lines, the order header with a customer, the goods search
// with results, the orders list with sent and unsent orders.
//
// The demo data lives in a program folder of its own below the tool's, with
// its own configuration; while a screen is built the program folder and
// theCfg are that folder's, and the tool's own are restored afterwards.
#include <QCoreApplication>
#include <QProcess>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>

#include "data/CfgFiles.h"
#include "platform/Clock.h"
#include "platform/Folder.h"
#include "platform/Text.h"
#include "sync/TrelanDoc.h"
#include "tools/screens/Screens.h"
#include "ui/NarForm.h"
#include "ui/OrdersDlg.h"
#include "ui/RbTraziDlg.h"
#include "ui/ZaglavDlg.h"

namespace trelan::screens {
namespace {

namespace fs = std::filesystem;

// The demo's first customers and articles (trelan-data demo is seeded, so
// they are the same in every run).
constexpr int32_t kCustomer = 1000;
struct DemoLine {
  const char* code;
  double qty;
};
constexpr DemoLine kLines[] = {{"10001", 12}, {"10002", 5}, {"10003", 40}, {"10005", 3}, {"10008", 24}};

// While it lives, the program folder and theCfg are the demo folder's.
class InDemoFolder {
public:
  explicit InDemoFolder(const ScreenEnv& env) : env_(env) {
    SetProgramFolderOverride(Utf8ToWide(Folder(env)));
    theCfg.Load();
  }
  ~InDemoFolder() {
    SetProgramFolderOverride(Utf8ToWide(env_.folder));
    theCfg.Load();
  }
  static std::string Folder(const ScreenEnv& env) { return env.folder + "demo-program/"; }

private:
  const ScreenEnv& env_;
};

// Makes the demo data with trelan-data (beside this tool) into the demo
// folder, with an operator, a few stored orders (the older ones sent) and
// the current order of several lines. nullptr when trelan-data is missing.
CTrelanDoc* DemoDoc(const ScreenEnv& env) {
  static std::unique_ptr<CTrelanDoc> doc;
  static bool tried = false;
  if (doc || tried) return doc.get();
  tried = true;
  const std::string office = env.folder + "demo-office/";
  const std::string folder = InDemoFolder::Folder(env);
  const QString tool = QCoreApplication::applicationDirPath() + QStringLiteral("/trelan-data");
  QProcess demo;
  demo.start(tool, {QStringLiteral("demo"), QString::fromStdString(office)});
  if (!demo.waitForFinished(60000) || demo.exitStatus() != QProcess::NormalExit || demo.exitCode() != 0) {
    std::fprintf(stderr, "trelan-screens: %s demo did not run\n", tool.toUtf8().constData());
    return nullptr;
  }
  fs::create_directories(folder);
  for (const char* name : {"KupacPc.dat", "RobaPc.dat", "Trelan.cfg"})
    fs::copy_file(office + name, folder + name, fs::copy_options::overwrite_existing);

  InDemoFolder in(env);
  theCfg.local.oprCode = 17;
  SetFieldText(theCfg.local.oprName, u"Dragana Živković");
  SetFieldText(theCfg.local.ftpAddress, u"ftp.trelan.example");
  theCfg.SaveLocal();
  doc = std::make_unique<CTrelanDoc>(theCfg);
  doc->Kupac().ApplyUpdates(true);
  doc->Roba().ApplyUpdates(true);

  // Earlier orders of the day, one every hour and a half; the first three sent.
  const int64_t now = CurrentTime();
  for (int k = 0; k < 5; ++k) {
    const int64_t made = now - (6 - k) * 5400;
    SetClock([made] { return made; });
    doc->SelectOrder(0);
    doc->SetCustomer(kCustomer + 7 * (k + 1));
    for (int n = 0; n <= k % 3 + 1; ++n) {
      doc->StoreLine(kLines[(k + n) % 5].code, 2 + n, 100 + 10 * n);
      doc->ClearLine();
    }
    if (k < 3) {
      NardRec h;
      doc->Nard().ReadOrderHeader(doc->GetCurrentOrderIndex(), &h);
      h.number = 41 + k;
      h.sentAt = made + 600;
      doc->Nard().WriteOrderHeader(doc->GetCurrentOrderIndex(), h);
    }
  }
  SetClock(nullptr);
  // The order being taken: the first demo customer, several lines.
  doc->SelectOrder(0);
  doc->SetCustomer(kCustomer);
  doc->SetPaymentTerm(15);
  doc->SetDelivery(1);
  for (const DemoLine& l : kLines) {
    doc->FindGoods(l.code);
    doc->StoreLine(l.code, l.qty, doc->Roba().Current().cena);
    doc->ClearLine();
  }
  return doc.get();
}

TRELAN_SCREEN("form", [](ScreenEnv& env) -> std::unique_ptr<QWidget> {
  CTrelanDoc* doc = DemoDoc(env);
  if (!doc) return nullptr;
  InDemoFolder in(env);
  // The program starts with a new order; the operator opened the one with
  // the lines from the orders list.
  const int32_t order = doc->GetCurrentOrderIndex();
  auto form = std::make_unique<ui::CNarForm>(theCfg);
  form->OnInitialUpdate(doc);
  doc->SelectOrder(order);
  form->ShowCurrentOrder();
  return form;
});

TRELAN_SCREEN("order-header", [](ScreenEnv& env) -> std::unique_ptr<QWidget> {
  CTrelanDoc* doc = DemoDoc(env);
  if (!doc) return nullptr;
  InDemoFolder in(env);
  auto dlg = std::make_unique<ui::CZaglavDlg>(*doc, theCfg);
  dlg->customerCode = kCustomer;
  dlg->paymentTerm = 15;
  dlg->InitDialog();
  return dlg;
});

TRELAN_SCREEN("goods-search-demo", [](ScreenEnv& env) -> std::unique_ptr<QWidget> {
  CTrelanDoc* doc = DemoDoc(env);
  if (!doc) return nullptr;
  InDemoFolder in(env);
  auto dlg = std::make_unique<ui::CRbTraziDlg>(doc->Roba());
  dlg->InitDialog();
  dlg->SetDlgItemText(ui::IDC_RB_NAME, u"čokolada");
  dlg->SendCommand(ui::IDC_RB_SEARCH);
  return dlg;
});

TRELAN_SCREEN("orders-list-demo", [](ScreenEnv& env) -> std::unique_ptr<QWidget> {
  CTrelanDoc* doc = DemoDoc(env);
  if (!doc) return nullptr;
  InDemoFolder in(env);
  auto dlg = std::make_unique<ui::COrdersDlg>(*doc);
  dlg->InitDialog();
  return dlg;
});

}  // namespace
}  // namespace trelan::screens
