/*
 * Builds a program folder with known settings, customers and goods, and runs the application on it
 * inside the test's process. The builders return plain records, which WriteSettings and
 * WriteTables put on disk and BaseArchive packs as a zip. RunningApp then starts the program with
 * Start, and its other methods press keys in the form or read its controls by id. The steps that
 * press Enter or tap a row pump the event queue before they return, so a reader called next sees
 * the settled state.
 */
#include "tests/ui/AppFixture.h"

#include <QComboBox>
#include <QLabel>
#include <QTest>

#include "platform/Text.h"
#include "tests/support/TableFiles.h"
#include "tests/support/TestSupport.h"
#include "tests/sync/SyncTestUtil.h"
#include "tests/ui/UiTest.h"
#include "ui/ListView.h"
#include "ui/Resource.h"

namespace trelan::test {

TrelanCfgRec CentralSettings() {
  TrelanCfgRec c;
  c.allowUnknownGoods = 0;
  c.priceEditable = 1;
  c.balanceRows = 7;
  c.termEditable = 1;
  PutField(c.deliveryOptions, sizeof c.deliveryOptions, Ansi("Lično preuzimanje;Dostava kamionom;Pošta"));
  c.orderFileLines = 127;
  c.orderLinePrices = 1;
  return c;
}

void SetOperator(LocalCfgRec& local) {
  local.oprCode = 12;
  SetFieldText(local.oprName, u"Marko Marković");
  local.nextOrderNo = 345;
}

// The first amount is the sum of the other two, as in 10000 + 5230.5 = 15230.5; keep that when
// changing a customer.
std::vector<KupacRec> Customers() {
  return {Kupac(1043, "Prodavnica Kod Mike", "Glavna 12", "Novi Sad", 15230.5, 10000, 5230.5),
          Kupac(2001, "Market Sunce", "Bulevar 7", "Beograd", 820, 820, 0),
          Kupac(3002, "Pekara Zora", "Trg 1", "Niš", 0, 0, 0)};
}

// The odd rows are deliberate cases to test with: 30007 has a negative fourth value and a comma in
// its name, and 40001 has the price 0.
std::vector<RobaRec> Goods() {
  return {Roba("10025", "Čokolada mlečna 100g", 145.5, 120, "kom", 20, 180),
          Roba("10026", "Keks pšenični 300g", 89.9, 48, "kom", 12, 240),
          Roba("20011", "Sok od jabuke 1l", 120, 36, "kom", 6, 365),
          Roba("30007", "Mleko 2,8% 1l", 99.99, -4, "kom", 10, 10),
          Roba("40001", "Kesa ukrasna", 0, 500, "kom", 100, 0)};
}

// File names are appended to folder directly, so it must end with a slash. Both files are written
// before the reload, which would otherwise pick up old settings.
void WriteSettings(const std::string& folder, const TrelanCfgRec& central, const LocalCfgRec& local) {
  std::string bytes(TrelanCfgRec::kSize, '\0');
  // Encode fills a raw buffer, so the string must already have its full kSize length.
  central.Encode(reinterpret_cast<unsigned char*>(bytes.data()));
  WriteFileBytes(folder + "Trelan.cfg", bytes);
  std::string lbytes(LocalCfgRec::kSize, '\0');
  local.Encode(reinterpret_cast<unsigned char*>(lbytes.data()));
  WriteFileBytes(folder + "Local.cfg", lbytes);
  theCfg.Load();
}

void WriteTables(const std::string& folder, const std::vector<KupacRec>& customers,
                 const std::vector<RobaRec>& goods) {
  WriteRecordFile(folder + "KupacPc.dat", customers);
  WriteRecordFile(folder + "RobaPc.dat", goods);
  const std::u16string f = Utf8ToWide(folder);
  {
    // The inner block closes the customers' table before the goods' table is opened.
    KupacTable kupac(f);
    kupac.ApplyUpdates(true);
  }
  RobaTable roba(f);
  roba.ApplyUpdates(true);
}

std::string BaseArchive(const std::vector<KupacRec>& customers, const std::vector<RobaRec>& goods,
                        const TrelanCfgRec& central) {
  std::string cfg(TrelanCfgRec::kSize, '\0');
  central.Encode(reinterpret_cast<unsigned char*>(cfg.data()));
  return ZipBytes({{"KupacPc.dat", RecordFileBytes(customers)},
                   {"RobaPc.dat", RecordFileBytes(goods)},
                   {"Trelan.cfg", cfg}});
}

RunningApp::RunningApp(CfgFiles& cfg) : app_(std::make_unique<ui::CTrelanApp>(cfg)) {
  // The callback keeps a pointer to this object, so a request to quit only raises the count and
  // the test carries on.
  app_->SetRequestQuit([this] { ++quits; });
}

RunningApp::~RunningApp() = default;

bool RunningApp::Start() {
  if (!app_->InitInstance()) return false;
  // InitInstance can succeed without showing a window. Forcing it visible here would hide that
  // from the test.
  if (app_->MainFrame()->isVisible()) ShowActive(app_->MainFrame());
  return true;
}

int RunningApp::LineRows() { return form().List(ui::IDC_LINES)->GetItemCount(); }

// Asks the model for the display text, the same request the list makes when it paints the cell.
std::string RunningApp::LineCell(int row, int column) {
  ui::CListModel* m = form().List(ui::IDC_LINES)->Model();
  return m->data(m->index(row, column), Qt::DisplayRole).toString().toStdString();
}

std::string RunningApp::InfoRow(int row) {
  return U8(form().List(ui::IDC_INFO)->GetItemText(row, 0));
}

std::string RunningApp::Total() { return form().Static(ui::IDC_TOTAL)->text().toStdString(); }

std::string RunningApp::Text(int id) { return TextOf(form(), id); }

std::vector<std::string> RunningApp::DeliveryItems() {
  std::vector<std::string> items;
  QComboBox* box = form().Combo(ui::IDC_DELIVERY);
  for (int i = 0; i < box->count(); ++i) items.push_back(box->itemText(i).toStdString());
  return items;
}

int RunningApp::FocusId() { return form().GetFocusId(); }

// Typing leaves the focus in the code field, which is where the Enter that follows goes.
void RunningApp::EnterCode(const std::string& code) {
  TypeInto(form(), ui::IDC_CODE, QString::fromStdString(code));
  Enter();
}

void RunningApp::Enter() {
  PressKey(Qt::Key_Return);
  Pump();
}

void RunningApp::TapLine(int row) {
  TapRow(*form().List(ui::IDC_LINES), row);
  Pump();
}

}  // namespace trelan::test
