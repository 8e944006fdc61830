// trelan-cli orders and order show: the clean-up, the rows of the orders
// list, and one order with its lines, as the screens show them.
#include <gtest/gtest.h>

#include <ctime>
#include <memory>

#include "data/NardTable.h"
#include "platform/Clock.h"
#include "tests/support/TableFiles.h"
#include "tests/support/TestSupport.h"

namespace trelan {
namespace {

using test::Kupac;
using test::Roba;
using test::ScratchFolder;

constexpr int64_t kDay = 86400;

std::string Cli(const ScratchFolder& dir, const std::string& args, int* rc, std::string* err = nullptr) {
  std::string errFile = dir.File("stderr.txt");
  // Stderr goes to a file of its own, overwritten by each run, so listings on stdout can be
  // compared byte for byte and *err holds only the messages of this run.
  std::string cmd =
      std::string(TRELAN_BINARY_DIR) + "/trelan-cli --folder " + dir.path() + " " + args + " 2>" + errFile;
  std::string out;
  *rc = test::RunCommand(cmd, &out);
  if (err) *err = test::ReadFileBytes(errFile);
  return out;
}

std::string U8(const std::u16string& s) { return test::U8(s); }

class OrdersCli : public ::testing::Test {
protected:
  void SetUp() override {
    test::WriteRecordFile(dir.File("KupacPc.dat"),
                          std::vector<KupacRec>{Kupac(17, "Petrović i sinovi", "Čačak"), Kupac(18, "Jović", "Niš")});
    test::WriteRecordFile(dir.File("RobaPc.dat"), std::vector<RobaRec>{Roba("ŠK-1", "Šećer kristal", 89.9)});
    int rc;
    Cli(dir, "apply customers full", &rc);
    ASSERT_EQ(rc, 0);
    Cli(dir, "apply goods full", &rc);
    ASSERT_EQ(rc, 0);
    // The orders go in with a clock near the real one, which the tool's
    // clean-up uses: A two hours old, B (sent) one hour, C of an unknown
    // customer half a minute (a one-minute span keeps it however slowly the
    // test runs), and one far older than any retention.
    now = static_cast<int64_t>(std::time(nullptr));
    test::ScriptedUi ui;
    NardTable t(MFile::ProgramFolder());
    ui.now = now - 400 * kDay;
    Order(t, 18, {{"ŠK-1", 1, 1}});
    ui.now = now - 7200;
    a = Order(t, 17, {{"ŠK-1", 2, 89.9}, {"XX-9", 1.5, 10}});
    t.SetRemark(u"Isporuka do 10h");
    ui.now = now - 3600;
    b = Order(t, 18, {{"ŠK-1", 10, 80}});
    NardRec h;
    t.ReadOrderHeader(b, &h);
    h.number = 12;
    h.sentAt = now - 1800;
    t.WriteOrderHeader(b, h);
    ui.now = now - 30;
    c = Order(t, 99, {{"XX-9", 1, 1234.5}});
  }

  struct LineArg {
    const char* code;
    double qty, price;
  };
  // Stores one new order and returns its index. SelectOrder(0) leaves the current order, as no
  // order has index 0, and ClearLine keeps fields of the previous line out of the next. The order
  // takes its time from the clock in ScriptedUi, so the caller sets ui.now first.
  static int32_t Order(NardTable& t, int32_t customer, std::initializer_list<LineArg> lines) {
    t.SelectOrder(0);
    t.SetCustomer(customer);
    for (const LineArg& l : lines) {
      t.ClearLine();
      t.SetLineCode(test::Ansi(l.code).c_str());
      t.SetLineQty(l.qty);
      t.SetLinePrice(l.price);
      t.StoreLine();
    }
    return t.GetCurrentOrderIndex();
  }
  static std::string Time(int64_t t) { return U8(FormatLocalTime(t)); }

  ScratchFolder dir;
  int64_t now = 0;
  int32_t a = 0, b = 0, c = 0;
};

TEST_F(OrdersCli, ListsBothKindsNewestFirstAfterTheCleanUp) {
  int rc;
  std::string out = Cli(dir, "orders", &rc);
  EXPECT_EQ(rc, 0);
  EXPECT_EQ(out, "Rbr.\tNaružbina\tVreme\tKupac\tStav.\tIznos\tPoslata\n"
                 "   1\t \t" + Time(now - 30) + "\t\t   1\t    1234.50\t \n"
                 "   2\t  12\t" + Time(now - 3600) + "\tJović\t   1\t     800.00\t" + Time(now - 1800) + "\n"
                 "   3\t \t" + Time(now - 7200) + "\tPetrović i sinovi\t   2\t     194.80\t \n");
  // The old order is gone from the files, not only from the list.
  test::ScriptedUi ui;
  NardTable t(MFile::ProgramFolder());
  NardRec h;
  EXPECT_FALSE(t.ReadOrderHeader(1, &h));
  EXPECT_EQ(t.ListOrders(true, true), 3);
}

// The clean-up keeps each kind for its own span: by default ten days for
// unsent orders and two for sent ones.
TEST_F(OrdersCli, CleanUpKeepsEachKindForItsOwnSpan) {
  int32_t unsentOld = 0, sentOld = 0;
  {
    test::ScriptedUi ui;
    NardTable t(MFile::ProgramFolder());
    ui.now = now - 5 * kDay;
    unsentOld = Order(t, 17, {{"ŠK-1", 3, 1}});
    sentOld = Order(t, 18, {{"ŠK-1", 4, 1}});
    NardRec h;
    t.ReadOrderHeader(sentOld, &h);
    h.number = 31;
    h.sentAt = now - 5 * kDay;
    t.WriteOrderHeader(sentOld, h);
  }
  int rc;
  std::string out = Cli(dir, "orders", &rc);
  EXPECT_EQ(rc, 0);
  EXPECT_NE(out.find("\t \t" + Time(now - 5 * kDay) + "\tPetrović i sinovi\t   1\t       3.00\t \n"), std::string::npos)
      << out;
  EXPECT_EQ(out.find("  31\t"), std::string::npos) << out;
  test::ScriptedUi ui;
  NardTable t(MFile::ProgramFolder());
  bool unsentListed = false, sentListed = false;
  for (int k = 1, n = t.ListOrders(true, true); k <= n; ++k) {
    unsentListed |= t.OrderAtRow(k) == unsentOld;
    sentListed |= t.OrderAtRow(k) == sentOld;
  }
  EXPECT_TRUE(unsentListed);
  EXPECT_FALSE(sentListed);
}

// order new reads quantities and prices as the form does: a text outside
// the one number grammar stores nothing.
TEST_F(OrdersCli, OrderLinesTakeOnlyNumbersOfTheFormsGrammar) {
  int rc;
  std::string err;
  int cases = 0;
  for (const char* bad : {"nan", "inf", "-inf", "0x10", "1e3", "1,5", "", " ", "1.2.3", "+"}) {
    for (bool asPrice : {false, true}) {
      std::string line = asPrice ? std::string("ŠK-1:2:") + bad : std::string("ŠK-1:") + bad + ":10";
      Cli(dir, "order new --customer 17 --line '" + line + "'", &rc, &err);
      EXPECT_NE(rc, 0) << line;
      EXPECT_NE(err.find("is not a number"), std::string::npos) << line << ": " << err;
      ++cases;
    }
  }
  std::string out = Cli(dir, "order new --customer 17 --line 'ŠK-1:2.5:-10.'", &rc, &err);
  EXPECT_EQ(rc, 0) << err;
  test::ScriptedUi ui;
  NardTable t(MFile::ProgramFolder());
  EXPECT_EQ(t.ListOrders(true, true), 5) << "only the last order went in, of " << cases + 1;
  NardRec h;
  ASSERT_TRUE(t.ReadOrderHeader(t.OrderAtRow(1), &h));
  EXPECT_DOUBLE_EQ(h.total, -25);
}

// "Automatsko brisanje narudžbina" off: the clean-up deletes no order,
// however old; on again, it deletes by the spans.
TEST_F(OrdersCli, WithTheAutomaticDeletionOffTheCleanUpDeletesNothing) {
  int rc;
  Cli(dir, "config set autoDelete=0 keepUnsent=1 keepUnsentUnit=0 keepSent=0 keepSentUnit=0", &rc);
  ASSERT_EQ(rc, 0);
  std::string out = Cli(dir, "orders", &rc);
  EXPECT_EQ(rc, 0);
  EXPECT_NE(out.find("   4\t \t" + Time(now - 400 * kDay) + "\tJović\t"), std::string::npos) << out;
  {
    test::ScriptedUi ui;
    NardTable t(MFile::ProgramFolder());
    EXPECT_EQ(t.ListOrders(true, true), 4);
  }
  Cli(dir, "config set autoDelete=1", &rc);
  ASSERT_EQ(rc, 0);
  out = Cli(dir, "orders", &rc);
  EXPECT_EQ(rc, 0);
  EXPECT_EQ(out, "Rbr.\tNaružbina\tVreme\tKupac\tStav.\tIznos\tPoslata\n"
                 "   1\t \t" + Time(now - 30) + "\t\t   1\t    1234.50\t \n");
}

// Retention settings of a damaged "Local.cfg" (a unit no dialog offers, a
// negative period) never delete the unsent orders; sent orders still go by
// their span.
TEST_F(OrdersCli, DamagedRetentionSettingsKeepTheUnsentOrders) {
  int rc;
  Cli(dir, "config", &rc);
  std::string cfg = test::ReadFileBytes(dir.File("Local.cfg"));
  auto put32 = [&](size_t at, int32_t v) {
    for (int i = 0; i < 4; ++i) cfg[at + i] = static_cast<char>(static_cast<uint32_t>(v) >> (8 * i));
  };
  put32(92, -5);   // keepUnsent
  put32(96, 3);    // keepUnsentUnit
  put32(100, 0);   // keepSent
  put32(104, 0);   // keepSentUnit: sent orders are kept 0 minutes
  test::WriteFileBytes(dir.File("Local.cfg"), cfg);
  std::string out = Cli(dir, "orders", &rc);
  EXPECT_EQ(rc, 0);
  EXPECT_EQ(out, "Rbr.\tNaružbina\tVreme\tKupac\tStav.\tIznos\tPoslata\n"
                 "   1\t \t" + Time(now - 30) + "\t\t   1\t    1234.50\t \n"
                 "   2\t \t" + Time(now - 7200) + "\tPetrović i sinovi\t   2\t     194.80\t \n"
                 "   3\t \t" + Time(now - 400 * kDay) + "\tJović\t   1\t       1.00\t \n");
}

TEST_F(OrdersCli, FiltersByKind) {
  int rc;
  std::string sent = Cli(dir, "orders --sent", &rc);
  EXPECT_EQ(rc, 0);
  // Rows are numbered within the filtered list: the sent order is row 1 here and row 2 in the full
  // one.
  EXPECT_EQ(sent, "Rbr.\tNaružbina\tVreme\tKupac\tStav.\tIznos\tPoslata\n"
                  "   1\t  12\t" + Time(now - 3600) + "\tJović\t   1\t     800.00\t" + Time(now - 1800) + "\n");
  std::string unsent = Cli(dir, "orders --unsent", &rc);
  EXPECT_EQ(rc, 0);
  EXPECT_NE(unsent.find("   2\t \t" + Time(now - 7200)), std::string::npos) << unsent;
  EXPECT_EQ(unsent.find("  12\t"), std::string::npos) << unsent;
  EXPECT_EQ(Cli(dir, "orders --sent --unsent", &rc), Cli(dir, "orders", &rc));
  Cli(dir, "orders --all", &rc);
  EXPECT_EQ(rc, 2);
}

TEST_F(OrdersCli, ShowsOneOrderWithItsRemarkAndLines) {
  int rc;
  std::string out = Cli(dir, "order show " + std::to_string(a), &rc);
  EXPECT_EQ(rc, 0);
  // Goods missing from the table keep their line, with an empty name.
  EXPECT_EQ(out, "Narudžbina:\t \n"
                 "Vreme:\t" + Time(now - 7200) + "\n"
                 "Poslata:\t \n"
                 "Kupac:\t17\tPetrović i sinovi\n"
                 "Dostava:\t0\t\n"
                 "Rok plaćanja:\t0\n"
                 "Stav.:\t   2\n"
                 "Iznos:\t     194.80\n"
                 "Napomena:\tIsporuka do 10h\n"
                 "Roba\tKoličina\tCena\tŠifra\tRbr.\n"
                 "Šećer kristal\t     2.000\t     89.90\tŠK-1\t  1.\n"
                 "\t     1.500\t     10.00\tXX-9\t  2.\n");
}

TEST_F(OrdersCli, RefusesAMissingOrderAndBadArguments) {
  int rc;
  std::string err;
  // A well-formed number without an order gives exit code 1 and nothing on stdout; an argument
  // that is missing or not a number gives 2.
  for (const char* n : {"0", "77"}) {
    EXPECT_EQ(Cli(dir, std::string("order show ") + n, &rc, &err), "");
    EXPECT_EQ(rc, 1);
    EXPECT_NE(err.find("there is no order"), std::string::npos) << err;
  }
  Cli(dir, "order show x", &rc);
  EXPECT_EQ(rc, 2);
  Cli(dir, "order show", &rc);
  EXPECT_EQ(rc, 2);
}

// A sent order stays as the office received it: no line is stored,
// changed or deleted in it; the refusal says to start a new order. An
// unsent order takes the same commands.
TEST_F(OrdersCli, ASentOrderRefusesLineChanges) {
  struct Case {
    std::string args;
    int rc;
  };
  const std::string sent = std::to_string(b), unsent = std::to_string(a);
  for (const Case& cs : {Case{"order line " + sent + " --set 2=ŠK-1:1:80", 1},
                        Case{"order line " + sent + " --set 1=ŠK-1:3:80", 1},
                        Case{"order line " + sent + " --delete 1", 1},
                        Case{"order line " + unsent + " --set 3=ŠK-1:1:80", 0}}) {
    SCOPED_TRACE(cs.args);
    int rc;
    std::string err;
    Cli(dir, cs.args, &rc, &err);
    EXPECT_EQ(rc, cs.rc) << err;
    if (cs.rc != 0) {
      EXPECT_NE(err.find("Narudžbina je već poslata i ne može se menjati.\nZa izmenu započnite novu narudžbinu "
                         "(\"Nova\")."),
                std::string::npos)
          << err;
    }
  }
  test::ScriptedUi ui;
  NardTable t(MFile::ProgramFolder());
  t.SelectOrder(b);
  EXPECT_EQ(t.GetLineCount(), 1);
  EXPECT_EQ(t.GetOrderTotal(), 800);
  t.SelectOrder(a);
  EXPECT_EQ(t.GetLineCount(), 3);
}

TEST_F(OrdersCli, ReportsTheStoreBeingHeldByAnotherOpener) {
  test::ScriptedUi ui;
  NardTable holder(MFile::ProgramFolder());
  int rc;
  std::string err;
  Cli(dir, "orders", &rc, &err);
  EXPECT_EQ(rc, 1);
  EXPECT_NE(err.find("Fajl: Nard.dat - Zadati režim deljivog pristupa fajlu nije moguć."), std::string::npos) << err;
}

}  // namespace
}  // namespace trelan
