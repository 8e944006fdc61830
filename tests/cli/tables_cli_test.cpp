/*
 * Drives trelan-cli through its commands on the customer and goods tables and compares exit codes,
 * printed rows and the files left behind. The tests write record files into a scratch folder, have
 * the tool apply them and query the same folder in further runs, so state passes between runs on
 * disk. Applying comes before the lookups: the fixture does it for a small set, the long listing
 * test for its own 6000 records. Exit code 0 covers a search without matches, 1 a failed lookup or
 * a refused change file, 2 wrong arguments.
 */
#include <gtest/gtest.h>

#include "tests/support/TableFiles.h"
#include "tests/support/TestSupport.h"

namespace trelan {
namespace {

using test::Kupac;
using test::Roba;
using test::ScratchFolder;

// Runs trelan-cli on the folder; stdout into the result, stderr into *err.
std::string Cli(const ScratchFolder& dir, const std::string& args, int* rc, std::string* err = nullptr) {
  std::string errFile = dir.File("stderr.txt");
  std::string cmd =
      std::string(TRELAN_BINARY_DIR) + "/trelan-cli --folder " + dir.path() + " " + args + " 2>" + errFile;
  std::string out;
  *rc = test::RunCommand(cmd, &out);
  if (err) *err = test::ReadFileBytes(errFile);
  return out;
}

class TablesCli : public ::testing::Test {
protected:
  void SetUp() override {
    test::WriteRecordFile(dir.File("KupacPc.dat"),
                          std::vector<KupacRec>{Kupac(17, "Petrović i sinovi", "Čačak", "Žička 2", 1234.5, -20, 0),
                                                Kupac(18, "Jović", "Niš", "", 0, 0, 0)});
    // The negative stock of the first record and the zero price of the second reach the special
    // cases of the goods listings.
    test::WriteRecordFile(dir.File("RobaPc.dat"),
                          std::vector<RobaRec>{Roba("ŠK-1", "Šećer kristal", 89.9, -5, "kg", 1, 30),
                                               Roba("BR-2", "Brašno T-400", 0, 12, "kg", 25, 0)});
    int rc;
    Cli(dir, "apply customers full", &rc);
    EXPECT_EQ(rc, 0);
    Cli(dir, "apply goods full", &rc);
    EXPECT_EQ(rc, 0);
  }

  ScratchFolder dir{false};
};

TEST_F(TablesCli, CustomersGetAndSearch) {
  int rc;
  EXPECT_EQ(Cli(dir, "customers get 17", &rc),
            "Petrović i sinovi\nČačak\nŽička 2\n"
            "       1234.50\n        -20.00\n          0.00\n");
  EXPECT_EQ(rc, 0);
  // The upper-case pattern finds the lower-case letters in both names, so case is ignored beyond
  // ASCII too.
  EXPECT_EQ(Cli(dir, "customers search 'IĆ'", &rc), "17\tPetrović i sinovi\tČačak\tŽička 2\n18\tJović\tNiš\t\n");
  EXPECT_EQ(rc, 0);
  EXPECT_EQ(Cli(dir, "customers search 'nema'", &rc), "");
  EXPECT_EQ(rc, 0);

  std::string err;
  EXPECT_EQ(Cli(dir, "customers get 99", &rc, &err), "");
  EXPECT_EQ(rc, 1);
  EXPECT_NE(err.find("Nema kupca sa tom šifrom!"), std::string::npos) << err;
  Cli(dir, "customers get x", &rc);
  EXPECT_EQ(rc, 2);
}

TEST_F(TablesCli, GoodsGetAndSearch) {
  int rc;
  EXPECT_EQ(Cli(dir, "goods get 'šk-1'", &rc),
            "Šećer kristal\nMera: kg; Pak:    1.000; Rok:  30\nZaliha:       0.000\n     89.90\n");
  EXPECT_EQ(rc, 0);
  // A stock of -5 is shown as 0.000, and a price of 0 turns both price and stock into dashes
  // although the stock is 12.
  EXPECT_EQ(Cli(dir, "goods search 'š'", &rc),
            "Roba\tCena\tZaliha\tŠifra\tRbr.\n"
            "Šećer kristal\t     89.90\t      0.000\tŠK-1\t    1.\n"
            "Brašno T-400\t-------\t--------\tBR-2\t    2.\n");
  EXPECT_EQ(rc, 0);
  std::string err;
  Cli(dir, "goods get NEMA", &rc, &err);
  EXPECT_EQ(rc, 1);
  EXPECT_FALSE(err.empty());
}

// A listing far longer than the output buffer, byte for byte as the rows of
// the search lists read: texts in UTF-8, numbers in their widths, dashes
// without a price, match numbers, and a match in every third record.
TEST(TablesCliListing, LongSearchListsAreWrittenWhole) {
  ScratchFolder dir{false};
  const char* const names[] = {"Šećer kristal", "Čokolada mlečna", "Žvaka đumbir", "Ćevapi"};
  std::vector<RobaRec> goods;
  std::vector<KupacRec> customers;
  std::string goodsExpected = "Roba\tCena\tZaliha\tŠifra\tRbr.\n", customersExpected;
  char line[200];
  for (int i = 0; i < 6000; ++i) {
    const bool match = i % 3 == 0;
    const std::string name = names[i % 4] + std::string(match ? " qq" : " ") + std::to_string(i);
    const std::string code = "ŠK-" + std::to_string(i);
    // Prices get a third decimal that the list must round, such as 3.755 for i = 3; multiples of 7
    // have no price and multiples of 5 a negative stock.
    const double cena = i % 7 == 0 ? 0 : i * 1.25 + 0.005, zaliha = i % 5 == 0 ? -3 : i / 8.0;
    goods.push_back(Roba(code, name, cena, zaliha));
    customers.push_back(Kupac(1000 + i, name, "Čačak", i % 2 ? "Žička " + std::to_string(i) : ""));
    if (!match) continue;
    // Matches are numbered from 1 in record order: i = 0 gives 1, i = 5997 gives 2000.
    const int k = i / 3 + 1;
    // A zero price wins over a negative stock: i = 0 has both and shows dashes.
    if (cena == 0) std::snprintf(line, sizeof line, "\t-------\t--------\t");
    else std::snprintf(line, sizeof line, "\t%10.2f\t%11.3f\t", cena, zaliha < 0 ? 0 : zaliha);
    goodsExpected += name + line + code + "\t" + test::U8(WFormat("%5d.", k)) + "\n";
    customersExpected += std::to_string(1000 + i) + "\t" + name + "\tČačak\t" +
                         (i % 2 ? "Žička " + std::to_string(i) : "") + "\n";
  }
  test::WriteRecordFile(dir.File("RobaPc.dat"), goods);
  test::WriteRecordFile(dir.File("KupacPc.dat"), customers);
  int rc;
  Cli(dir, "apply goods full", &rc);
  ASSERT_EQ(rc, 0);
  Cli(dir, "apply customers full", &rc);
  ASSERT_EQ(rc, 0);
  // Guards the test itself: the goods list must be longer than 64 KiB for the comparison to prove
  // anything about long output.
  ASSERT_GT(goodsExpected.size(), 1u << 16);
  std::string err;
  // Compared with == inside EXPECT_TRUE, so a mismatch does not print both long lists.
  EXPECT_TRUE(Cli(dir, "goods search QQ", &rc, &err) == goodsExpected) << "the goods search list differs";
  EXPECT_EQ(rc, 0);
  EXPECT_EQ(err, "");
  EXPECT_TRUE(Cli(dir, "customers search QQ", &rc, &err) == customersExpected) << "the customers list differs";
  EXPECT_EQ(rc, 0);
}

TEST_F(TablesCli, ApplyChanges) {
  // Change numbers count records from 1: 2 replaces BR-2 by BR-3, and 3, one past the two records
  // present, appends SO-1.
  test::WriteRecordFile(dir.File("RobaPc.upd"),
                        std::vector<RobaUpdRec>{test::Change<RobaUpdRec>(2, Roba("BR-3", "Brašno T-500", 55, 3)),
                                                test::Change<RobaUpdRec>(3, Roba("SO-1", "So", 20, 1))});
  int rc;
  Cli(dir, "apply goods changes", &rc);
  EXPECT_EQ(rc, 0);
  // An applied change file is removed, while the refused one further down stays.
  EXPECT_FALSE(test::FileExists(dir.File("RobaPc.upd")));
  Cli(dir, "goods get BR-2", &rc);
  EXPECT_EQ(rc, 1);
  EXPECT_EQ(Cli(dir, "goods get so-1", &rc), "So\nMera: kom; Pak:    1.000; Rok:   0\nZaliha:       1.000\n     20.00\n");

  // A change file that reaches far beyond the end is refused and kept.
  test::WriteRecordFile(dir.File("KupacPc.upd"),
                        std::vector<KupacUpdRec>{test::Change<KupacUpdRec>(100, Kupac(5, "Daleko"))});
  std::string err;
  Cli(dir, "apply customers changes", &rc, &err);
  EXPECT_EQ(rc, 1);
  EXPECT_NE(err.find("KupacPc.upd"), std::string::npos) << err;
  EXPECT_TRUE(test::FileExists(dir.File("KupacPc.upd")));
  // The refusal leaves the table as it was: two records, with no gap filled up to number 100.
  EXPECT_EQ(test::ReadRecordFile<KupacRec>(dir.File("KupacPc.dat")).size(), 2u);

  Cli(dir, "apply goods sometimes", &rc);
  EXPECT_EQ(rc, 2);
}

}  // namespace
}  // namespace trelan
