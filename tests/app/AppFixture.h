// Program folders for the tests of the program's window: the central and
// local settings, a few customers and goods with their indexes, and the
// data archive a company server publishes.
#pragma once

#include <string>
#include <vector>

#include "data/CfgFiles.h"
#include "data/KupacTable.h"
#include "data/RobaTable.h"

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

}  // namespace trelan::test
