// The order's dialogs with data: the order header on a customer with its
// three balance rows, the goods search with the results of a search, and
// the orders list with sent and unsent orders. They share one document over
// a few customers, goods and orders, written at the first use into a folder
// of their own below the tool's program folder (other screens keep the
// program folder's own tables open).
#include <memory>
#include <string>
#include <vector>

#include "data/CfgFiles.h"
#include "platform/Clock.h"
#include "platform/Folder.h"
#include "platform/Text.h"
#include "storage/MFile.h"
#include "sync/TrelanDoc.h"
#include "tools/screens/Screens.h"
#include "ui/OrdersDlg.h"
#include "ui/RbTraziDlg.h"
#include "ui/ZaglavDlg.h"

namespace trelan::screens {
namespace {

// The balances are stored as passed and never summed here. The first customer's 108898.32 is
// 96400.10 + 12498.22, while the third has -2450.5 with both parts 0.
KupacRec Customer(int32_t code, const char* name, const char* text2, const char* text3, double saldo,
                  double uValuti, double vanValute) {
  KupacRec k;
  k.code = code;
  PutField(k.name, sizeof k.name, WideToAnsi(Utf8ToWide(name)));
  PutField(k.text2, sizeof k.text2, WideToAnsi(Utf8ToWide(text2)));
  PutField(k.text3, sizeof k.text3, WideToAnsi(Utf8ToWide(text3)));
  k.saldo = saldo;
  k.uValuti = uValuti;
  k.vanValute = vanValute;
  return k;
}

// Only the name is converted from UTF-8; code and mera go in as they are, so keep them plain
// ASCII.
RobaRec Goods(const char* code, const char* name, const char* mera, double cena, double zaliha) {
  RobaRec r;
  PutField(r.code, sizeof r.code, code);
  PutField(r.name, sizeof r.name, WideToAnsi(Utf8ToWide(name)));
  PutField(r.mera, sizeof r.mera, mera);
  r.pak = 10;
  r.rok = 30;
  r.cena = cena;
  r.zaliha = zaliha;
  return r;
}

// Records are numbered from 1, so recs[0] becomes record 1. Rec must supply kSize and Encode; one
// buffer serves all the records in turn.
template <class Rec>
void WriteTable(const std::string& path, const std::vector<Rec>& recs) {
  MFile f;
  f.OpenPath(Utf8ToWide(path), Rec::kSize, MFile::FlagHeader, 0);
  unsigned char buf[Rec::kSize];
  for (size_t i = 0; i < recs.size(); ++i) {
    recs[i].Encode(buf);
    f.WriteRecord(buf, static_cast<int32_t>(i + 1));
  }
  f.CloseFile(false);
}

// A configuration apart from theCfg, filled by SampleDoc; a screen must call SampleDoc before it
// relies on these values.
CfgFiles& SampleCfg() {
  static CfgFiles cfg;
  return cfg;
}

// The document over the sample data, made once.
CTrelanDoc& SampleDoc(const ScreenEnv& env) {
  // Screens are built again for each size, so later calls return here and the orders are not added
  // twice.
  static std::unique_ptr<CTrelanDoc> doc;
  if (doc) return *doc;
  const std::string folder = env.folder + "dialogs/";
  MakeFolders(Utf8ToWide(folder));
  // The override must stand before the configuration is loaded and the document made, so that both
  // work in this folder; it is put back at the end.
  SetProgramFolderOverride(Utf8ToWide(folder));
  TrelanCfgRec central;
  central.balanceRows = 7;
  central.termEditable = 1;
  central.orderFileLines = TrelanCfgRec::kAllHeaderLines;
  PutField(central.deliveryOptions, sizeof central.deliveryOptions, "Lično;Kombi");
  unsigned char cfg[TrelanCfgRec::kSize] = {};
  central.Encode(cfg);
  MFile trelanCfg;
  trelanCfg.OpenPath(Utf8ToWide(folder + "Trelan.cfg"), TrelanCfgRec::kSize, 0, 0);
  trelanCfg.WriteRecord(cfg, 1);
  trelanCfg.CloseFile(false);
  // Load comes after Trelan.cfg is written and closed, and before the document is made from it.
  SampleCfg().Load();

  WriteTable<KupacRec>(folder + "KupacPc.dat",
                       {Customer(1043, "Minimarket \"Točak\" Petrović", "Njegoševa 66", "14000 Valjevo", 108898.32,
                                 96400.10, 12498.22),
                        Customer(1050, "Pekara \"Bašta\" Mitrović", "Đure Jakšića 164", "12000 Požarevac", 170994.87,
                                 170994.87, 0),
                        Customer(1057, "Jelena Petrović PR", "Žička 137", "16000 Leskovac", -2450.5, 0, 0)});
  // The rows include edge cases for the search list: a price of 0 and a stock of -4.
  WriteTable<RobaRec>(folder + "RobaPc.dat",
                      {Goods("10002", "Šećer kristal", "kg", 107.99, 2948.21),
                       Goods("10007", "Brašno T-500", "kg", 106.98, 4017.03),
                       Goods("10028", "Šećer kristal 500g", "kg", 124.79, 302.62),
                       Goods("10041", "Šećer u kocki", "kom", 0, 120),
                       Goods("10055", "Šećer smeđi 1kg", "kg", 289.9, -4),
                       Goods("10063", "Šećer u prahu", "kom", 95.5, 610),
                       Goods("10070", "Ulje suncokretovo", "l", 275.99, 3351.65)});
  doc = std::make_unique<CTrelanDoc>(SampleCfg());
  doc->Kupac().ApplyUpdates(true);
  doc->Roba().ApplyUpdates(true);

  struct Order {
    int32_t customer;
    int lines;
    int32_t number;  // 0: not sent
  } orders[] = {{1043, 4, 118}, {1050, 12, 119}, {1057, 2, 0}, {1043, 7, 120}, {1050, 3, 0}, {1057, 9, 0}};
  const char* codes[] = {"10002", "10007", "10028", "10063", "10070"};
  // The orders of the last days, one every few hours.
  const int64_t now = CurrentTime();
  // The start lies six steps of 19020 seconds plus 1800 before now. The loop adds a step before
  // each order, so the first is 96900 seconds old and the last 1800.
  int64_t made = now - 6 * (5 * 3600 + 17 * 60) - 1800;
  for (const Order& o : orders) {
    made += 5 * 3600 + 17 * 60;
    // The lambda copies made, so the clock stands still at this order's time while its header and
    // lines are stored.
    SetClock([made] { return made; });
    doc->SelectOrder(0);
    doc->SetCustomer(o.customer);
    for (int n = 1; n <= o.lines; ++n) {
      doc->StoreLine(codes[n % 5], n * 2, 100 + 7.5 * n);
      doc->ClearLine();
    }
    if (o.number != 0) {
      NardRec h;
      // The stored header is read back first so that its other fields survive the rewrite. Sending
      // is set 40 minutes after the order was made; the last order is only 30 minutes old, so
      // giving it a number would put sentAt in the future.
      doc->Nard().ReadOrderHeader(doc->GetCurrentOrderIndex(), &h);
      h.number = o.number;
      h.sentAt = made + 40 * 60;
      doc->Nard().WriteOrderHeader(doc->GetCurrentOrderIndex(), h);
    }
  }
  // Later screens must not run on the last order's fixed time.
  SetClock(nullptr);
  doc->SelectOrder(0);
  SetProgramFolderOverride(Utf8ToWide(env.folder));
  return *doc;
}

TRELAN_SCREEN("order-header", [](ScreenEnv& env) -> std::unique_ptr<QWidget> {
  CTrelanDoc& doc = SampleDoc(env);
  auto dlg = std::make_unique<ui::CZaglavDlg>(doc, SampleCfg());
  dlg->customerCode = 1043;
  dlg->paymentTerm = 15;
  dlg->InitDialog();
  return dlg;
});

// The search runs after InitDialog, on the dialog's own controls. Five of the seven sample goods
// have this word in their names.
TRELAN_SCREEN("goods-search", [](ScreenEnv& env) -> std::unique_ptr<QWidget> {
  auto dlg = std::make_unique<ui::CRbTraziDlg>(SampleDoc(env).Roba());
  dlg->InitDialog();
  dlg->SetDlgItemText(ui::IDC_RB_NAME, u"šećer");
  dlg->SendCommand(ui::IDC_RB_SEARCH);
  return dlg;
});

// Three of the six sample orders carry a number and a sending time; the other three stay unsent.
TRELAN_SCREEN("orders-list", [](ScreenEnv& env) -> std::unique_ptr<QWidget> {
  auto dlg = std::make_unique<ui::COrdersDlg>(SampleDoc(env));
  dlg->InitDialog();
  return dlg;
});

}  // namespace
}  // namespace trelan::screens
