// Power cuts and kills while trelan-data writes its output over an earlier
// one (tests/support/PowerCut.h): at every change, in every cut model, the
// output holds its old bytes or its new ones, whole; once the tool has
// returned, the new ones; and the next run leaves no ".part" behind.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "platform/Faults.h"
#include "platform/Folder.h"
#include "platform/Text.h"
#include "tests/support/PowerCut.h"
#include "tests/support/TableFiles.h"
#include "tests/support/TestSupport.h"
#include "tools/data/DataTool.h"

namespace trelan {
namespace {

using test::ReadFileBytes;
using test::ScratchFolder;

constexpr uint32_t kDosDate = (45u << 25) | (6u << 21) | (1u << 16);

// 400 goods records of 72 bytes with names that do not compress much: the
// data file spans eight 4 KiB pages, the archive more than two.
std::vector<RobaRec> Goods(const std::string& prefix) {
  std::vector<RobaRec> out;
  uint32_t seed = prefix == "old" ? 1 : 2;
  for (int k = 1; k <= 400; ++k) {
    std::string name;
    for (int c = 0; c < 24; ++c) {
      seed = seed * 1103515245u + 12345u;
      name += static_cast<char>('A' + (seed >> 16) % 26);
    }
    out.push_back(test::Roba(prefix + std::to_string(k), name, k));
  }
  return out;
}

std::vector<KupacRec> Customers(const std::string& prefix) {
  std::vector<KupacRec> out;
  for (int k = 1; k <= 40; ++k) out.push_back(test::Kupac(k, "Kupac " + prefix + std::to_string(k)));
  return out;
}

// What the step writes: its output path in dir, and the step itself.
struct Step {
  const char* what;
  std::string output;  // relative to the folder
  std::function<void(const std::string& dir, const std::string& side)> run;
};

// The lists of side ("old" or "new") as in/<side>/, for pack to take.
void WriteLists(const std::string& dir, const std::string& side) {
  const std::string in = dir + "in-" + side + "/";
  ASSERT_TRUE(MakeFolders(Utf8ToWide(in)));
  datatool::WriteCustomers(in + "KupacPc.dat", Customers(side));
  datatool::WriteGoods(in + "RobaPc.dat", Goods(side));
}

const std::vector<Step>& Steps() {
  static const std::vector<Step> steps = {
      {"pack", "out/ppc01000.zip",
       [](const std::string& dir, const std::string& side) {
         datatool::Pack(1, 0, {dir + "in-" + side + "/KupacPc.dat", dir + "in-" + side + "/RobaPc.dat"}, dir + "out",
                        kDosDate);
       }},
      {"goods data file", "out/RobaPc.dat",
       [](const std::string& dir, const std::string& side) {
         datatool::WriteGoods(dir + "out/RobaPc.dat", Goods(side));
       }},
  };
  return steps;
}

std::vector<std::string> PartsIn(const std::string& folder) {
  std::vector<std::string> out;
  for (const auto& e : std::filesystem::directory_iterator(folder)) {
    std::string n = e.path().filename().string();
    if (n.ends_with(".part")) out.push_back(n);
  }
  return out;
}

TEST(ToolOutputCut, TheOutputIsOldOrNewWholeAndTheNextRunLeavesNoPart) {
  for (const Step& step : Steps()) {
    SCOPED_TRACE(step.what);
    // The two outputs, made once without faults.
    std::string oldBytes, newBytes;
    {
      ScratchFolder ref;
      WriteLists(ref.path(), "old");
      WriteLists(ref.path(), "new");
      ASSERT_TRUE(MakeFolders(Utf8ToWide(ref.File("out"))));
      step.run(ref.path(), "old");
      oldBytes = ReadFileBytes(ref.File(step.output));
      step.run(ref.path(), "new");
      newBytes = ReadFileBytes(ref.File(step.output));
    }
    ASSERT_NE(oldBytes, newBytes);
    ASSERT_GT(newBytes.size(), static_cast<size_t>(faults::kPageBytes));

    auto setup = [&](const ScratchFolder& dir) {
      WriteLists(dir.path(), "old");
      WriteLists(dir.path(), "new");
      ASSERT_TRUE(MakeFolders(Utf8ToWide(dir.File("out"))));
      step.run(dir.path(), "old");
      // A run of another archive that was cut off.
      test::WriteFileBytes(dir.File("out/ppc01007.zip.part"), "PK");
    };
    std::string at;
    auto op = [&] { step.run(at, "new"); };
    auto check = [&](const ScratchFolder& dir, const test::CutPoint& point) {
      const std::string held = ReadFileBytes(dir.File(step.output));
      if (point.returned) EXPECT_TRUE(held == newBytes) << "the output returned is not the new one";
      else EXPECT_TRUE(held == oldBytes || held == newBytes) << held.size() << " bytes, neither old nor new";
      // The next run finishes the work and leaves no ".part".
      step.run(dir.path(), "new");
      EXPECT_TRUE(ReadFileBytes(dir.File(step.output)) == newBytes);
      std::vector<std::string> parts = PartsIn(dir.File("out"));
      if (std::string(step.what) == "pack") EXPECT_TRUE(parts.empty()) << parts[0];
      else EXPECT_EQ(parts, std::vector<std::string>{"ppc01007.zip.part"});
    };
    auto setupHere = [&](const ScratchFolder& dir) {
      setup(dir);
      at = dir.path();
    };
    test::CutRuns runs = test::CutAtEveryChange(setupHere, op, check);
    std::printf("%s: %d changes, %d cuts\n", step.what, runs.changes, runs.runs);
    EXPECT_GT(runs.changes, 2);
  }
}

}  // namespace
}  // namespace trelan
