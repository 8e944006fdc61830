// Program folders for the tests of the program's window: the central and
// local settings, a few customers and goods with their indexes, and the
// data archive a company server publishes.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "data/CfgFiles.h"
#include "data/KupacTable.h"
#include "data/RobaTable.h"
#include "ui/MainFrame.h"
#include "ui/NarForm.h"
#include "ui/TrelanApp.h"

namespace trelan::test {

// The central settings of the tests: unknown goods refused, prices editable,
// all balance rows, the payment term editable, three delivery options, every
// header line and the prices in the order file.
TrelanCfgRec CentralSettings();

// The operator of the tests: 12 "Marko Marković", next order 345.
void SetOperator(LocalCfgRec& local);

// Customers 1043 "Prodavnica Kod Mike", 2001 "Market Sunce", 3002 "Pekara
// Zora"; goods 10025, 10026, 20011, 30007 and 40001 (without price).
std::vector<KupacRec> Customers();
std::vector<RobaRec> Goods();

// Writes "Trelan.cfg" (central) and "Local.cfg" (local) into folder, then
// reloads theCfg from them.
void WriteSettings(const std::string& folder, const TrelanCfgRec& central, const LocalCfgRec& local);

// Writes the customers' and goods' data files into folder and builds their
// indexes (the tables open, rebuild and close).
void WriteTables(const std::string& folder, const std::vector<KupacRec>& customers,
                 const std::vector<RobaRec>& goods);

// The bytes of a base archive carrying these customers, goods and central
// settings ("KupacPc.dat", "RobaPc.dat", "Trelan.cfg").
std::string BaseArchive(const std::vector<KupacRec>& customers, const std::vector<RobaRec>& goods,
                        const TrelanCfgRec& central);

// The program started in the test's process on the program folder: its
// start-up, its window (shown and active) and a view of what the form shows.
// The end of the program it asks for is counted instead of ending the
// test's message loop.
class RunningApp {
public:
  explicit RunningApp(CfgFiles& cfg = theCfg);
  ~RunningApp();

  // InitInstance; when it shows the window, the window becomes the active one.
  bool Start();

  ui::CTrelanApp& app() { return *app_; }
  ui::CMainFrame& frame() { return *app_->MainFrame(); }
  ui::CNarForm& form() { return *app_->Form(); }
  CTrelanDoc& doc() { return *app_->Document(); }

  // What the form shows, as UTF-8.
  int LineRows();
  std::string LineCell(int row, int column);
  std::string InfoRow(int row);
  std::string Total();
  std::string Text(int id);
  std::vector<std::string> DeliveryItems();
  int FocusId();

  // The operator's steps: a code typed (or scanned) and Enter; a quantity
  // and Enter; Enter alone.
  void EnterCode(const std::string& code);
  void Enter();
  // A tap on a row of the order's lines.
  void TapLine(int row);

  int quits = 0;

private:
  std::unique_ptr<ui::CTrelanApp> app_;
};

}  // namespace trelan::test
