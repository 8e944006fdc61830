// Orders survive a crash and a full disk. A scenario of order entry runs
// once to learn how many writes each step makes; then, in a fresh folder
// each time, it is stopped after write 1, 2, 3, ... (every later write
// dropped, as if the process had died there), or write n fails with a full
// disk. After reopening, every order is as it was before the step in flight
// or as it is after it, every header agrees with its lines, and both index
// files pass the index check.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "data/NardTable.h"
#include "index/IndexCheck.h"
#include "platform/CFile.h"
#include "platform/Faults.h"
#include "platform/Text.h"
#include "storage/MFileException.h"
#include "tests/support/PowerCut.h"
#include "tests/support/TestSupport.h"

namespace trelan {
namespace {

struct LineSnap {
  std::string code;
  double qty, price;
  bool operator==(const LineSnap&) const = default;
};

struct OrderSnap {
  NardRec header;
  std::vector<LineSnap> lines;
  std::u16string remark;
};

bool Same(const OrderSnap& a, const OrderSnap& b) {
  NardRec ha = a.header, hb = b.header;
  // A total recomputed from the lines may differ from the running one by rounding.
  if (std::fabs(ha.total - hb.total) > 1e-6) return false;
  ha.total = hb.total = 0;
  return ha == hb && a.lines == b.lines && a.remark == b.remark;
}

using Snap = std::map<int32_t, OrderSnap>;

std::string Describe(const Snap& s) {
  std::string out;
  for (const auto& [r, o] : s) {
    out += Format("[%d: created %lld, lines %d, total %.2f, customer %d, number %d, remark '%s'", r,
                  static_cast<long long>(o.header.created), o.header.lineCount, o.header.total, o.header.customer,
                  o.header.number, WideToUtf8(o.remark).c_str());
    for (const LineSnap& l : o.lines) out += Format(" (%s %.3f x %.2f)", l.code.c_str(), l.qty, l.price);
    out += "] ";
  }
  return out.empty() ? "(no orders)" : out;
}

// The remark lines of "Rem.dat" as the store reads them.
std::map<int32_t, std::u16string> Remarks(const std::string& path) {
  std::string b = test::ReadFileBytes(path);
  std::u16string units;
  for (size_t i = 0; i + 1 < b.size(); i += 2)
    units.push_back(static_cast<char16_t>(static_cast<unsigned char>(b[i]) | (static_cast<unsigned char>(b[i + 1]) << 8)));
  std::map<int32_t, std::u16string> out;
  size_t at = 0;
  while (at < units.size()) {
    size_t end = units.find(u'\n', at);
    if (end == std::u16string::npos) end = units.size();
    std::u16string line = units.substr(at, end - at);
    if (line.empty()) break;
    size_t mark = line.find(u'\x0002');
    if (mark != std::u16string::npos) {
      int32_t n = 0;
      for (size_t i = 1; i < line.size() && line[i] >= u'0' && line[i] <= u'9'; ++i) n = n * 10 + (line[i] - u'0');
      if (!out.count(n)) out[n] = line.substr(mark + 1);
    }
    at = end + 1;
  }
  return out;
}

// The stored orders, read through the store's read-only operations (the
// working order stays as it is) and the remarks file. Checks on the way
// that every header agrees with its lines.
Snap Take(NardTable& t, const std::string& folder) {
  Snap s;
  std::map<int32_t, std::u16string> remarks = Remarks(folder + "Rem.dat");
  int n = t.ListOrders(true, true);
  for (int k = 1; k <= n; ++k) {
    int32_t r = t.OrderAtRow(k);
    OrderSnap o;
    EXPECT_TRUE(t.ReadOrderHeader(r, &o.header));
    double sum = 0;
    for (int32_t i = 1; i <= o.header.lineCount; ++i) {
      ItemRec l;
      EXPECT_TRUE(t.ReadLine(r, i, &l)) << "order " << r << " line " << i;
      EXPECT_EQ(l.lineNo, i);
      EXPECT_EQ(l.orderRecNo, r);
      o.lines.push_back({GetField(l.code, sizeof l.code), l.qty, l.price});
      sum += l.qty * l.price;
    }
    ItemRec extra;
    EXPECT_FALSE(t.ReadLine(r, o.header.lineCount + 1, &extra)) << "order " << r;
    EXPECT_GE(o.header.lineCount, 1);
    EXPECT_NEAR(o.header.total, sum, 1e-6) << "order " << r;
    if (remarks.count(r)) o.remark = remarks[r];
    s[r] = o;
  }
  return s;
}

// Every order is as before or as after the step in flight (absent counts).
::testing::AssertionResult BeforeOrAfter(const Snap& now, const Snap& before, const Snap& after) {
  std::map<int32_t, bool> keys;
  for (const Snap* s : {&now, &before, &after})
    for (const auto& kv : *s) keys[kv.first] = true;
  for (const auto& kv : keys) {
    int32_t r = kv.first;
    auto is = [&](const Snap& s) {
      bool inNow = now.count(r) != 0, inS = s.count(r) != 0;
      if (inNow != inS) return false;
      return !inNow || Same(now.at(r), s.at(r));
    };
    if (!is(before) && !is(after))
      return ::testing::AssertionFailure() << "order " << r << "\n now:    " << Describe(now)
                                           << "\n before: " << Describe(before) << "\n after:  " << Describe(after);
  }
  return ::testing::AssertionSuccess();
}

void ExpectIndexesPass(const std::string& folder) {
  for (const char* name : {"Nard.idx", "Items.idx"}) {
    IndexCheckResult r = CheckIndexFile(Utf8ToWide(folder + name), IndexKeyType::Int64);
    EXPECT_TRUE(r.ok) << name << ": " << r.Summary();
  }
}

class CrashTest : public ::testing::Test {
protected:
  void SetUp() override { faults::Reset(); }
  void TearDown() override { faults::Reset(); }

  void Line(NardTable& t, const char* code, double qty, double price) {
    t.ClearLine();
    t.SetLineCode(code);
    t.SetLineQty(qty);
    t.SetLinePrice(price);
    t.StoreLine();
  }

  // The scenario: each step one change of the store, as the order form
  // and the orders list make them. Step 0 is opening the store.
  std::vector<std::function<void(NardTable&)>> Steps() {
    int64_t t0 = test::ScriptedUi::kStartTime;
    auto at = [this, t0](int64_t s) { ui.now = t0 + s; };
    return {
        [=, this](NardTable& t) { at(0); t.SetCustomer(11); },
        [=, this](NardTable& t) { Line(t, "A1", 2, 10); },
        [=, this](NardTable& t) { Line(t, "A2", 3, 100); },
        [=, this](NardTable& t) { Line(t, "A3", 1, 1000); },
        [=, this](NardTable& t) { t.SetRemark(u"hitno\nodmah"); },
        [=, this](NardTable& t) { t.SetCustomer(12); },  // of a stored order
        [=, this](NardTable& t) { t.SetPaymentTerm(3); },
        [=, this](NardTable& t) {  // replace line 2
          t.LoadLine(2);
          t.SetLineQty(5);
          t.StoreLine();
        },
        [=, this](NardTable& t) {  // delete line 1: the others move down
          t.LoadLine(1);
          t.DeleteLine();
        },
        [=, this](NardTable& t) {
          at(20);
          t.SelectOrder(0);
          t.SetCustomer(22);
        },
        [=, this](NardTable& t) { Line(t, "B1", 1, 1.5); },
        [=, this](NardTable& t) { Line(t, "B2", 4, 0.25); },
        [=, this](NardTable& t) { t.SetRemark(u"za B"); },  // goes when B loses its last line
        [=, this](NardTable& t) { t.SetDelivery(1); },
        [=, this](NardTable& t) {
          at(30);
          t.SelectOrder(0);
          t.SetRemark(u"za C");  // a new order takes its record with the remark
        },
        [=, this](NardTable& t) { Line(t, "C1", 7, 3); },
        [=, this](NardTable& t) { t.DeleteOrder(1); },  // order A, with its remark
        [=, this](NardTable& t) {
          at(40);
          t.SelectOrder(0);
          t.SetCustomer(44);  // takes A's freed record
        },
        [=, this](NardTable& t) { Line(t, "D1", 1, 2); },  // takes the lowest freed line record
        [=, this](NardTable& t) {
          t.SelectOrder(2);  // B
          t.LoadLine(2);
          t.DeleteLine();
        },
        [=, this](NardTable& t) {
          t.LoadLine(1);
          t.DeleteLine();  // B's last line: B becomes free
        },
        [=, this](NardTable& t) {  // C is sent
          NardRec h;
          t.ReadOrderHeader(3, &h);
          h.number = 1;
          h.sentAt = t0 + 35;
          t.WriteOrderHeader(3, h);
        },
        [=, this](NardTable& t) {  // C (sent, old) goes, D stays; trailing free records are cut
          at(1000);
          t.SelectOrder(1);
          t.PurgeOld(5000, 100);
        },
        [=, this](NardTable& t) { Line(t, "D2", 2, 2); },
        [=, this](NardTable& t) {
          at(1100);
          t.SelectOrder(0);
          Line(t, "E1", 1, 4);
        },
        [=, this](NardTable& t) { Line(t, "E2", 2, 4); },
        [=, this](NardTable& t) {
          t.LoadLine(1);
          t.DeleteLine();
        },
        [=, this](NardTable& t) { Line(t, "E3", 3, 4); },  // line 2, in E1's freed record: below E2's
        [=, this](NardTable& t) {  // line 1 goes, and line 2 moves from the lower record into its place
          t.LoadLine(1);
          t.DeleteLine();
        },
        [=, this](NardTable& t) {  // D (unsent, old) goes from the middle of both files: nothing is cut
          at(2000);
          t.PurgeOld(1500, 100);
        },
    };
  }

  // Runs the scenario once; fills the write count at the end of each step
  // and the stored orders before step s (before[s]) and after it (before[s + 1]).
  void DryRun() {
    test::ScratchFolder dir;
    faults::Reset();
    ui.now = test::ScriptedUi::kStartTime;
    auto steps = Steps();
    before.clear();
    writesAfter.clear();
    before.push_back({});  // an empty folder before opening
    auto t = std::make_unique<NardTable>(MFile::ProgramFolder());
    writesAfter.push_back(faults::WriteCount());
    before.push_back(Take(*t, dir.path()));
    for (auto& step : steps) {
      step(*t);
      writesAfter.push_back(faults::WriteCount());
      before.push_back(Take(*t, dir.path()));
    }
    ASSERT_EQ(before.back().size(), 1u);  // only E is left
    ASSERT_EQ(before.back().rbegin()->second.lines, (std::vector<LineSnap>{{"E3", 3, 4}}));
  }

  // Runs the scenario in the program folder until the process "stops"
  // after write n; returns the step in flight (0 = opening).
  size_t StopAt(int n, faults::StopMode mode = faults::StopMode::Freeze, uint32_t seed = 0) {
    faults::Reset();
    ui.now = test::ScriptedUi::kStartTime;
    auto steps = Steps();
    size_t step = 0;
    const bool stopped = test::StopsAfter(
        n, mode,
        [&] {
          auto t = std::make_unique<NardTable>(MFile::ProgramFolder());
          for (step = 1; step <= steps.size(); ++step) steps[step - 1](*t);
        },
        seed);
    faults::Reset();
    EXPECT_TRUE(stopped);
    return step;
  }

  // The step during which write n happens (0 = opening).
  size_t StepOfWrite(int n) const {
    size_t s = 0;
    while (s < writesAfter.size() && writesAfter[s] < n) ++s;
    return s;
  }

  test::ScriptedUi ui;
  std::vector<Snap> before;
  std::vector<int> writesAfter;
};

TEST_F(CrashTest, StopAfterEveryWriteLosesAtMostTheChangeInFlight) {
  DryRun();
  int total = writesAfter.back();
  ASSERT_GT(total, 40);
  std::printf("scenario: %zu steps, %d writes\n", writesAfter.size() - 1, total);
  for (int n = 1; n <= total; ++n) {
    SCOPED_TRACE("stop after write " + std::to_string(n));
    test::ScratchFolder dir;
    size_t s = StopAt(n);
    ASSERT_EQ(s, StepOfWrite(n));
    {
      NardTable t(MFile::ProgramFolder());
      Snap now = Take(t, dir.path());
      EXPECT_TRUE(BeforeOrAfter(now, before[s], before[s + 1]));
      // The store works on: one more order goes in.
      t.SelectOrder(0);
      t.SetCustomer(99);
      Line(t, "Z", 1, 1);
    }
    ExpectIndexesPass(dir.path());
    NardTable again(MFile::ProgramFolder());
    const NardTable::RepairReport& rep = again.LastRepair();
    EXPECT_EQ(rep.linesFreed + rep.linesRenumbered + rep.headersFixed + rep.headersFreed, 0);
    EXPECT_FALSE(rep.nardIndexRebuilt || rep.itemsIndexRebuilt);
    EXPECT_FALSE(test::FileExists(dir.File("Rem.tmp")));
    // An interruption is no damage: nothing is kept as damaged, nothing said.
    EXPECT_FALSE(test::FileExists(dir.File("Items-ostecen.dat")));
    if (HasFailure()) break;
  }
}

// A power cut after any write: every operation that had returned is on
// the disk, the one in flight is whole or absent, and what the repair at
// the next open mends (and an order stored then) survives the next cut. PowerCut loses
// every unflushed change; PowerCutRandom keeps a random part of the
// unflushed writes, in any combination; Pages and Sectors keep each dirty
// 4 KiB page or 512-byte sector, or not.
class PowerCutTest : public CrashTest, public ::testing::WithParamInterface<faults::StopMode> {};

TEST_P(PowerCutTest, AfterEveryWriteLosesAtMostTheChangeInFlight) {
  DryRun();
  int total = writesAfter.back();
  int seeds = GetParam() == faults::StopMode::PowerCut ? 1 : 3;
  int runs = 0;
  for (int n = 1; n <= total + 1; ++n) {
    for (int seed = 0; seed < seeds; ++seed) {
      SCOPED_TRACE("power cut after write " + std::to_string(n) + ", seed " + std::to_string(seed));
      test::ScratchFolder dir;
      size_t s;
      if (n <= total) {
        s = StopAt(n, GetParam(), static_cast<uint32_t>(seed));
        ASSERT_EQ(s, StepOfWrite(n));
      } else {
        // After the last step has returned.
        faults::Reset();
        ui.now = test::ScriptedUi::kStartTime;
        faults::StopAfterWrite(0, GetParam(), static_cast<uint32_t>(seed));
        {
          NardTable t(MFile::ProgramFolder());
          for (auto& step : Steps()) step(t);
          faults::CutPower();
        }
        faults::Reset();
        s = before.size() - 2;
      }
      ++runs;
      const Snap& was = n > total ? before[s + 1] : before[s];
      // A cut right after an operation returned (the next one's first
      // change lost with it) finds that operation whole: no line or order
      // needs mending. The indexes are made good from the data at open.
      bool returned = n > total || (s > 0 && n == writesAfter[s - 1] + 1);
      bool strict = GetParam() == faults::StopMode::PowerCut;
      // The repair at the next open lasts through the next power cut, and
      // so does an order stored after it.
      faults::StopAfterWrite(0, faults::StopMode::PowerCut);
      {
        NardTable t(MFile::ProgramFolder());
        if (returned && strict) {
          // Only a header's line count and total may wait for the repair,
          // which counts them again from the lines.
          const NardTable::RepairReport& rep = t.LastRepair();
          EXPECT_EQ(rep.linesFreed + rep.linesRenumbered + rep.headersFreed, 0)
              << "a returned operation was mended at open";
          Snap now = Take(t, dir.path());
          EXPECT_TRUE(BeforeOrAfter(now, was, was));
        } else {
          EXPECT_TRUE(BeforeOrAfter(Take(t, dir.path()), was, before[s + 1]));
        }
        faults::CutPower();
      }
      faults::Reset();
      faults::StopAfterWrite(0, faults::StopMode::PowerCut);
      {
        NardTable t(MFile::ProgramFolder());
        const NardTable::RepairReport& rep = t.LastRepair();
        EXPECT_EQ(rep.linesFreed + rep.linesRenumbered + rep.headersFixed + rep.headersFreed, 0)
            << "the repair of the last open did not last";
        EXPECT_FALSE(rep.nardIndexRebuilt || rep.itemsIndexRebuilt) << "the rebuild of the last open did not last";
        EXPECT_TRUE(BeforeOrAfter(Take(t, dir.path()), was, before[s + 1]));
        t.SelectOrder(0);
        t.SetCustomer(99);
        Line(t, "Z", 1, 1);
        faults::CutPower();
      }
      faults::Reset();
      {
        NardTable t(MFile::ProgramFolder());
        Snap now = Take(t, dir.path());
        int made = 0;
        for (auto it = now.begin(); it != now.end();) {
          if (it->second.header.customer != 99) {
            ++it;
            continue;
          }
          ++made;
          it = now.erase(it);
        }
        EXPECT_EQ(made, 1);
        EXPECT_TRUE(BeforeOrAfter(now, was, before[s + 1]));
      }
      ExpectIndexesPass(dir.path());
      EXPECT_FALSE(test::FileExists(dir.File("Rem.tmp")));
      // An interruption is no damage: nothing is kept as damaged.
      EXPECT_FALSE(test::FileExists(dir.File("Items-ostecen.dat")));
      if (HasFailure()) return;
    }
  }
  std::printf("power cuts: %d writes + the end, %d runs\n", total, runs);
}

INSTANTIATE_TEST_SUITE_P(Modes, PowerCutTest,
                         ::testing::Values(faults::StopMode::PowerCut, faults::StopMode::PowerCutRandom,
                                           faults::StopMode::PowerCutPages, faults::StopMode::PowerCutSectors),
                         [](const auto& mode) {
                           switch (mode.param) {
                             case faults::StopMode::PowerCut: return std::string("Unflushed");
                             case faults::StopMode::PowerCutRandom: return std::string("RandomSubset");
                             case faults::StopMode::PowerCutPages: return std::string("Pages");
                             default: return std::string("Sectors");
                           }
                         });

// Deleting the only line of an order that has a remark frees the order
// and drops its remark. A cut at every change, in every model, leaves the
// order with its line and its remark, or no order: never the order without
// its remark. The other order and its remark stay as they were.
TEST_F(CrashTest, AnOrderLosesItsRemarkOnlyWithItsLastLine) {
  ui.now = test::ScriptedUi::kStartTime;
  auto setup = [this](const test::ScratchFolder&) {
    NardTable t(MFile::ProgramFolder());
    t.SetCustomer(7);
    Line(t, "L1", 2, 5);
    t.SetRemark(u"prva");
    t.SelectOrder(0);
    t.SetCustomer(8);
    Line(t, "M1", 1, 1);
    t.SetRemark(u"druga");
  };
  auto op = [] {
    NardTable t(MFile::ProgramFolder());
    t.SelectOrder(1);
    t.LoadLine(1);
    t.DeleteLine();
  };
  auto check = [](const test::ScratchFolder& dir, const test::CutPoint& at) {
    NardTable t(MFile::ProgramFolder());
    Snap now = Take(t, dir.path());
    ASSERT_TRUE(now.count(2));
    EXPECT_EQ(now[2].remark, u"druga");
    EXPECT_EQ(now[2].lines.size(), 1u);
    if (now.count(1)) {
      EXPECT_FALSE(at.returned);
      EXPECT_EQ(now[1].lines.size(), 1u);
      EXPECT_EQ(test::U8(now[1].remark), "prva") << "the order stayed, its remark went";
    }
  };
  test::CutRuns r = test::CutAtEveryChange(setup, op, check);
  std::printf("last line deleted: %d changes, %d cuts\n", r.changes, r.runs);
}

// A clean-up that deletes three old orders (records 1, 3 and 5 of six,
// two of them with remarks, one sent) is all or nothing: after a cut at any
// change, in every model, the next open shows the three old orders all or
// none of them, and the orders that stay as they were, and tells of no
// damage (the freed lines reach the disk before their free headers get
// their line counts back); once the clean-up has returned, its freed lines
// are on the disk as well (no trailing record is cut here, so their own
// flush is the only one).
TEST_F(CrashTest, TheCleanUpDeletesTheOldOrdersAllOrNone) {
  const int64_t t0 = test::ScriptedUi::kStartTime;
  auto setup = [this, t0](const test::ScratchFolder&) {
    NardTable t(MFile::ProgramFolder());
    for (int k = 1; k <= 6; ++k) {
      const bool old = k % 2 == 1;
      ui.now = t0 + (old ? 0 : 5000) + k;
      t.SelectOrder(0);
      t.SetCustomer(k);
      Line(t, ("P" + std::to_string(k)).c_str(), k, 2);
      Line(t, ("Q" + std::to_string(k)).c_str(), 1, k);
      if (k <= 4) t.SetRemark(u"napomena " + Utf8ToWide(std::to_string(k)));
    }
    NardRec h;
    t.ReadOrderHeader(3, &h);
    h.number = 7;
    h.sentAt = t0 + 10;
    t.WriteOrderHeader(3, h);
  };
  auto op = [this, t0] {
    ui.now = t0 + 6000;
    NardTable t(MFile::ProgramFolder());
    t.PurgeOld(2000, 2000);
    // The power goes with the store still open: its closing flushes nothing.
    faults::CutPower();
  };
  auto check = [this](const test::ScratchFolder& dir, const test::CutPoint& at) {
    ui.shown.clear();
    NardTable t(MFile::ProgramFolder());
    // A clean-up cut anywhere is no damage: the open tells nothing.
    EXPECT_TRUE(ui.shown.empty()) << test::U8(ui.shown[0].text);
    Snap now = Take(t, dir.path());
    int oldLeft = 0;
    for (int32_t r : {1, 3, 5}) oldLeft += static_cast<int>(now.count(r));
    EXPECT_TRUE(oldLeft == 0 || oldLeft == 3) << oldLeft << " of the 3 old orders left: " << Describe(now);
    if (at.returned) {
      EXPECT_EQ(oldLeft, 0);
      // A clean-up that returned is on the disk whole, the freed lines
      // too: the repair at open has nothing to mend.
      EXPECT_EQ(t.LastRepair().linesFreed + t.LastRepair().headersFreed, 0) << "a returned clean-up was mended";
    }
    for (int32_t r : {2, 4, 6}) {
      ASSERT_TRUE(now.count(r)) << r;
      EXPECT_EQ(now[r].header.customer, r);
      EXPECT_EQ(now[r].lines.size(), 2u);
      EXPECT_EQ(test::U8(now[r].remark), r <= 4 ? "napomena " + std::to_string(r) : "");
    }
    if (oldLeft == 3) {
      EXPECT_EQ(test::U8(now[1].remark), "napomena 1");
      EXPECT_EQ(now[3].lines.size(), 2u);
    }
    EXPECT_FALSE(test::FileExists(dir.File("Nard.jnl")));
  };
  test::CutRuns r = test::CutAtEveryChange(setup, op, check);
  std::printf("clean-up: %d changes, %d cuts\n", r.changes, r.runs);
}

// FreeLines, which the scenario cannot take (it leaves the header to the
// repair), has its lines freed on the disk when it returns.
TEST_F(CrashTest, FreedLinesSurviveAPowerCut) {
  test::ScratchFolder dir;
  {
    NardTable t(MFile::ProgramFolder());
    t.SetCustomer(5);
    Line(t, "F1", 1, 1);
    Line(t, "F2", 2, 2);
  }
  faults::StopAfterWrite(0, faults::StopMode::PowerCut);
  {
    NardTable t(MFile::ProgramFolder());
    t.FreeLines(1);
    faults::CutPower();
  }
  faults::Reset();
  NardTable t(MFile::ProgramFolder());
  EXPECT_EQ(t.LastRepair().linesFreed, 0);
  EXPECT_EQ(t.LastRepair().headersFreed, 1);  // the header, left to the repair
  EXPECT_EQ(t.ListOrders(true, true), 0);
}

// The repair at open may itself be cut short: a second stop at any of its
// writes still leaves a state the next open turns into before or after.
TEST_F(CrashTest, StopDuringTheRepairOfAStop) {
  DryRun();
  int total = writesAfter.back();
  int repairsCut = 0;
  const char* names[] = {"Nard.dat", "Nard.idx", "Items.dat", "Items.idx", "Rem.dat"};
  for (int n = 1; n <= total; ++n) {
    SCOPED_TRACE("stop after write " + std::to_string(n));
    test::ScratchFolder dir;
    size_t s = StopAt(n);
    std::map<std::string, std::string> crashed;
    for (const char* name : names)
      if (test::FileExists(dir.File(name))) crashed[name] = test::ReadFileBytes(dir.File(name));
    for (int m = 1;; ++m) {
      SCOPED_TRACE("then after write " + std::to_string(m) + " of the repair");
      for (const char* name : names) std::remove(dir.File(name).c_str());
      for (const auto& [name, bytes] : crashed) test::WriteFileBytes(dir.File(name), bytes);
      const bool stopped = test::StopsAfter(m, faults::StopMode::Freeze, [] { NardTable t(MFile::ProgramFolder()); });
      faults::Reset();
      if (!stopped) break;
      ++repairsCut;
      NardTable t(MFile::ProgramFolder());
      EXPECT_TRUE(BeforeOrAfter(Take(t, dir.path()), before[s], before[s + 1]));
    }
    if (HasFailure()) break;
  }
  EXPECT_GT(repairsCut, total);
  std::printf("repairs cut short: %d\n", repairsCut);
}

TEST_F(CrashTest, FullDiskAtEveryWriteIsReportedAndLosesNothingStoredBefore) {
  DryRun();
  int failures = 0;
  for (int n = 1;; ++n) {
    SCOPED_TRACE("disk full at write " + std::to_string(n));
    test::ScratchFolder dir;
    faults::Reset();
    ui.now = test::ScriptedUi::kStartTime;
    ui.shown.clear();
    auto steps = Steps();
    size_t step = 0;
    std::optional<MFileException> error;
    std::unique_ptr<NardTable> t;
    faults::FailNth(faults::Op::Write, n, CFileException::diskFull);
    try {
      t = std::make_unique<NardTable>(MFile::ProgramFolder());
      for (step = 1; step <= steps.size(); ++step) steps[step - 1](*t);
    } catch (const MFileException& e) {
      error = e;
    }
    if (!error) break;  // every write of the scenario has had its turn
    ++failures;
    EXPECT_EQ(error->cause, CFileException::diskFull);
    std::string message = test::U8(error->ErrorMessage());
    EXPECT_NE(message.find(" - Disk prepunjen."), std::string::npos) << message;
    std::u16string file = error->fileName;
    EXPECT_TRUE(file == u"Nard.dat" || file == u"Nard.idx" || file == u"Items.dat" || file == u"Items.idx" ||
                file == u"Rem.dat" || file == u"Nard.jnl")
        << test::U8(file);
    size_t s = step;
    if (t) {
      // The store has mended itself: it shows the state before or after the
      // step, its working order agrees with the file, and it works on.
      EXPECT_TRUE(BeforeOrAfter(Take(*t, dir.path()), before[s], before[s + 1]));
      int32_t cur = t->GetCurrentOrderIndex();
      NardRec disk;
      if (cur != 0 && t->ReadOrderHeader(cur, &disk)) {
        EXPECT_EQ(disk, t->WorkingHeader());
      }
      t->SelectOrder(0);
      t->SetCustomer(99);
      Line(*t, "Z", 1, 1);
      t.reset();
    } else {
      EXPECT_EQ(s, 0u);
      ASSERT_FALSE(ui.shown.empty());  // the open error was reported
      EXPECT_EQ(ui.Texts().back(), message);
    }
    faults::Reset();
    {
      NardTable reopened(MFile::ProgramFolder());
      Snap now = Take(reopened, dir.path());
      bool madeZ = false;
      for (auto it = now.begin(); it != now.end();) {
        if (it->second.header.customer == 99) {
          madeZ = true;
          it = now.erase(it);
        } else {
          ++it;
        }
      }
      EXPECT_EQ(madeZ, s != 0);
      EXPECT_TRUE(BeforeOrAfter(now, before[s], before[s + 1]));
      const NardTable::RepairReport& rep = reopened.LastRepair();
      EXPECT_EQ(rep.linesFreed + rep.linesRenumbered + rep.headersFixed + rep.headersFreed, 0);
      EXPECT_FALSE(rep.nardIndexRebuilt || rep.itemsIndexRebuilt);
    }
    ExpectIndexesPass(dir.path());
    if (HasFailure()) break;
  }
  EXPECT_GT(failures, 20);
  std::printf("full disk injected at %d writes\n", failures);
}

}  // namespace
}  // namespace trelan
