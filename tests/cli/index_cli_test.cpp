// trelan-cli index check / dump on index files built through MIndex.
#include <gtest/gtest.h>

#include <string>

#include "index/MIndex.h"
#include "platform/Text.h"
#include "tests/support/TestSupport.h"

namespace trelan {
namespace {

using test::ReadFileBytes;
using test::RunCommand;
using test::ScratchFolder;
using test::WriteFileBytes;

// Runs the tool on the scratch folder and returns its exit code: 0 for success, 1 when the file is
// refused or cannot be opened, 2 when the command line does not suffice. The arguments reach a
// shell as they stand, and 2>&1 puts error messages into the same text, so a test can match them
// whichever stream carries them.
int Cli(const ScratchFolder& dir, const std::string& args, std::string* out) {
  std::string cmd = std::string(TRELAN_BINARY_DIR) + "/trelan-cli --folder " + dir.path() + " " + args + " 2>&1";
  return RunCommand(cmd, out);
}

template <class Index>
void OpenIn(Index& index, const ScratchFolder& dir, const std::u16string& name) {
  index.OpenIn(dir.wpath(), name, Index::kNodeSize, MFile::FlagHeader, 0);
  index.InitIndex();
}

TEST(IndexCliTest, CheckReportsSizeOrTheFirstViolation) {
  ScratchFolder dir;
  {
    Int32Index index;
    OpenIn(index, dir, u"KupacPc.idx");
    // A leaf holds 125 entries, and the dump test below shows that the 126th splits it, leaving 63
    // on the left. Ascending keys go on filling the last leaf, so 300 of them cause three splits:
    // four leaves and a root, hence 5 nodes and depth 2.
    for (int k = 1; k <= 300; ++k) index.Insert(k, k);
  }
  std::string out;
  EXPECT_EQ(Cli(dir, "index check " + dir.File("KupacPc.idx"), &out), 0);
  EXPECT_EQ(out, "ok: 300 entries, 5 nodes, depth 2\n");

  std::string bytes = ReadFileBytes(dir.File("KupacPc.idx"));
  // Overwrites the 16-bit entry count of node 1, at byte 18 of the file, as the message expected
  // below confirms.
  EncodeFixed16(reinterpret_cast<unsigned char*>(&bytes[16 + 2]), 200);
  WriteFileBytes(dir.File("KupacPc.idx"), bytes);
  EXPECT_EQ(Cli(dir, "index check " + dir.File("KupacPc.idx"), &out), 1);
  EXPECT_EQ(out, "node 1: count 200 outside 0..125 of a leaf\n");
  // The check changes nothing.
  EXPECT_EQ(ReadFileBytes(dir.File("KupacPc.idx")), bytes);
}

TEST(IndexCliTest, KeyTypeFromTheNameOrFromKey) {
  ScratchFolder dir;
  {
    Int64Index index;
    OpenIn(index, dir, u"Items.idx");
    index.Insert(int64_t{3} << 32 | 1, 3);
  }
  std::string out;
  EXPECT_EQ(Cli(dir, "index check " + dir.File("Items.idx"), &out), 0);
  EXPECT_EQ(out, "ok: 1 entries, 1 nodes, depth 1\n");
  // Another name with node size 1016 does not tell int32 from int64.
  std::rename(dir.File("Items.idx").c_str(), dir.File("other.idx").c_str());
  EXPECT_EQ(Cli(dir, "index check " + dir.File("other.idx"), &out), 2);
  EXPECT_EQ(Cli(dir, "index check " + dir.File("other.idx") + " --key int64", &out), 0);
  EXPECT_EQ(out, "ok: 1 entries, 1 nodes, depth 1\n");
  EXPECT_EQ(Cli(dir, "index check " + dir.File("other.idx") + " --key text", &out), 1);
  EXPECT_EQ(out, "node size 1016, expected 1020\n");
  // The name missing.idx tells no key type either, yet the exit code is 1 and not 2: the absent
  // file is reported first, and the attempt does not create it.
  EXPECT_EQ(Cli(dir, "index check " + dir.File("missing.idx"), &out), 1);
  EXPECT_FALSE(test::FileExists(dir.File("missing.idx")));
  EXPECT_EQ(Cli(dir, "index check", &out), 2);
  EXPECT_EQ(Cli(dir, "index frob x", &out), 2);
}

TEST(IndexCliTest, DumpShowsEveryNodeWithTextKeysAsUtf8) {
  ScratchFolder dir;
  {
    TextIndex index;
    OpenIn(index, dir, u"RobaPc.idx");
    index.Insert(MakeTextKey(WideToAnsi(u"ŠRAF-10").c_str()), 7);
    // Inserted second but listed first: the dump follows key order, not insertion order.
    index.Insert(MakeTextKey("ab"), 2);
  }
  std::string out;
  EXPECT_EQ(Cli(dir, "index dump " + dir.File("RobaPc.idx"), &out), 0);
  EXPECT_EQ(out,
            "header: 1 nodes, node size 1020, extension size 4, root 1\n"
            "node 1: leaf, count 2, next leaf 0\n"
            "  \"ab\" 2\n"
            "  \"ŠRAF-10\" 7\n");

  {
    Int32Index index;
    OpenIn(index, dir, u"KupacPc.idx");
    // One entry more than a leaf holds, so node 1 splits: node 2 becomes the right leaf and node 3
    // the internal node above both. Values are ten times the keys, which tells the two apart in
    // the dump.
    for (int k = 1; k <= 126; ++k) index.Insert(k, k * 10);
  }
  EXPECT_EQ(Cli(dir, "index dump " + dir.File("KupacPc.idx"), &out), 0);
  EXPECT_NE(out.find("node 1: leaf, count 63, next leaf 2\n  1 10\n"), std::string::npos) << out;
  EXPECT_NE(out.find("node 3: internal, count 1\n  children: 1 2\n  64 640\n"), std::string::npos) << out;
}

}  // namespace
}  // namespace trelan
