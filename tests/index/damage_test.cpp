// Damaged index files: every operation reports the damage as an
// MFileException naming the file, never loops or reads astray, and the
// check names the fault.
#include <gtest/gtest.h>

#include <climits>
#include <functional>
#include <string>

#include "index/IndexCheck.h"
#include "index/MIndex.h"
#include "tests/index/IndexTestUtil.h"

namespace trelan {
namespace {

using test::OpenIndex;
using test::ReadFileBytes;
using test::ScratchFolder;
using test::WriteFileBytes;

// Two causes are told apart: kBeyondEnd when a node number or a read leads past the end of the
// file, kDamaged when the bytes are there but contradict the structure.
constexpr int kNode = Int32Index::kNodeSize;
constexpr int32_t kBeyondEnd = CFileException::endOfFile;
constexpr int32_t kDamaged = Int32Index::kDamagedCause;

// 300 ascending int32 keys: leaves 1, 2, 4, 5 (63, 63, 63 and 111
// entries) under root 3.
void Build(const ScratchFolder& folder) {
  // The index is local, so it is gone before a test reads or patches the file. Key k carries the
  // value k, which lets tests predict what a search returns.
  Int32Index index;
  OpenIndex(index, folder);
  for (int k = 1; k <= 300; ++k) index.Insert(k, k);
}

// Both helpers overwrite bytes in place, so a patch keeps the file length unless it resizes the
// string itself.
void Put16(std::string& b, size_t at, uint16_t v) { EncodeFixed16(reinterpret_cast<unsigned char*>(&b[at]), v); }
void Put32(std::string& b, size_t at, uint32_t v) { EncodeFixed32(reinterpret_cast<unsigned char*>(&b[at]), v); }
// Nodes are numbered from 1 and follow a 16-byte header, so node 1 starts at 16. Within a node the
// patches use offset 0 for isLeaf, 2 for the count, 4 for the first key of a leaf and 1012 for its
// next leaf; in an internal node the children start at 676. The root number is at offset 12 of the
// header.
size_t NodeAt(int n) { return 16 + static_cast<size_t>(n - 1) * kNode; }

enum class Op { Find, Walk, Count, Insert, Delete };

// One damage and how to run into it: patch changes the bytes of a sound file, op and key choose an
// operation that reaches the changed place, and cause is what the exception must carry.
struct DamageCase {
  const char* what;
  std::function<void(std::string&)> patch;
  Op op;
  int32_t key;
  int32_t cause;
};

// Find, Insert and Delete are expected to throw by themselves. Walk and Count have an explicit
// FAIL at their end, which also returns from the function, so those cases need no break.
void RunOp(Int32Index& index, Op op, int32_t key) {
  switch (op) {
    case Op::Find: index.Find(key); break;
    case Op::Insert: index.Insert(key, 1); break;
    case Op::Delete: index.Delete(key, key); break;
    case Op::Walk: {
      index.StartCursor(key);
      int32_t k;
      // A sound index of 300 entries ends long before this.
      for (int i = 0; i < 100000 && index.Next(&k) != 0; ++i) {
      }
      FAIL() << "the walk ended without an error";
    }
    case Op::Count: {
      // Counted as the tables count their index: through the block cache.
      index.StartBuffering();
      try {
        index.StartCursor(key);
        index.CountToEnd();
      } catch (...) {
        // Buffering is ended on the error path too, then the exception goes on unchanged so that
        // the caller can check its cause.
        index.EndBuffering();
        throw;
      }
      index.EndBuffering();
      FAIL() << "the count ended without an error";
    }
  }
}

// A cycle gets its own rows because each node in it looks sound by itself; for example, leaf 4
// leads back to leaf 2 instead of on to 5. Start keys are chosen to reach the damage: key 250 lies
// in leaf 5, whose next leaf is patched to the root, node 3.
TEST(IndexDamageTest, EachDamageRaisesItsCauseNamingTheFile) {
  const DamageCase cases[] = {
      {"leaf count above capacity", [](std::string& b) { Put16(b, NodeAt(1) + 2, 126); }, Op::Find, 10, kDamaged},
      {"negative leaf count", [](std::string& b) { Put16(b, NodeAt(2) + 2, 0xFFFF); }, Op::Find, 70, kDamaged},
      {"internal count above capacity", [](std::string& b) { Put16(b, NodeAt(3) + 2, 84); }, Op::Insert, 5,
       kDamaged},
      {"internal node without entries", [](std::string& b) { Put16(b, NodeAt(3) + 2, 0); }, Op::Find, 5, kDamaged},
      {"isLeaf neither 0 nor 1", [](std::string& b) { Put16(b, NodeAt(3), 2); }, Op::Find, 5, kDamaged},
      {"child beyond the end", [](std::string& b) { Put32(b, NodeAt(3) + 676 + 4, 99); }, Op::Find, 100,
       kBeyondEnd},
      {"child zero", [](std::string& b) { Put32(b, NodeAt(3) + 676, 0); }, Op::Find, 1, kDamaged},
      {"next leaf beyond the end", [](std::string& b) { Put32(b, NodeAt(1) + 1012, 50); }, Op::Find, 1, kBeyondEnd},
      {"next leaf cycle", [](std::string& b) { Put32(b, NodeAt(4) + 1012, 2); }, Op::Walk, 1, kDamaged},
      {"emptied leaf pointing at itself",
       [](std::string& b) {
         Put16(b, NodeAt(1) + 2, 0);
         Put32(b, NodeAt(1) + 1012, 1);
       },
       Op::Find, 5, kDamaged},
      {"emptied leaves in a cycle under Delete",
       [](std::string& b) {
         Put16(b, NodeAt(1) + 2, 0);
         Put16(b, NodeAt(2) + 2, 0);
         Put32(b, NodeAt(2) + 1012, 1);
       },
       Op::Delete, 5, kDamaged},
      {"next leaf leading to an internal node", [](std::string& b) { Put32(b, NodeAt(5) + 1012, 3); }, Op::Walk,
       250, kDamaged},
      {"child pointing at its own parent", [](std::string& b) { Put32(b, NodeAt(3) + 676, 3); }, Op::Find, 1,
       kDamaged},
      {"child cycle under Insert", [](std::string& b) { Put32(b, NodeAt(3) + 676, 3); }, Op::Insert, 1, kDamaged},
      {"root beyond the end", [](std::string& b) { Put32(b, 12, 7); }, Op::Find, 1, kBeyondEnd},
      {"root beyond the end under Insert", [](std::string& b) { Put32(b, 12, 1000); }, Op::Insert, 1, kBeyondEnd},
      {"negative root", [](std::string& b) { Put32(b, 12, 0xFFFFFFFF); }, Op::Delete, 1, kDamaged},
      {"file cut inside the root", [](std::string& b) { b.resize(NodeAt(3) + 500); }, Op::Find, 1, kBeyondEnd},
      {"file cut before the last leaf", [](std::string& b) { b.resize(NodeAt(5)); }, Op::Find, 299, kBeyondEnd},
      {"next leaf cycle, counted", [](std::string& b) { Put32(b, NodeAt(4) + 1012, 2); }, Op::Count, 1, kDamaged},
      {"next leaf leading to an internal node, counted", [](std::string& b) { Put32(b, NodeAt(5) + 1012, 3); },
       Op::Count, 250, kDamaged},
      {"leaf count above capacity, counted", [](std::string& b) { Put16(b, NodeAt(2) + 2, 126); }, Op::Count, 1,
       kDamaged},
      {"file cut inside the last leaf, counted", [](std::string& b) { b.resize(NodeAt(5) + 500); }, Op::Count, 1,
       kBeyondEnd},
  };
  for (const DamageCase& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchFolder folder;
    Build(folder);
    std::string bytes = ReadFileBytes(folder.File("KupacPc.idx"));
    c.patch(bytes);
    WriteFileBytes(folder.File("KupacPc.idx"), bytes);

    // The check must report the fault in its result and not throw, whatever the patch did.
    IndexCheckResult check = CheckIndexFile(folder.wpath() + u"KupacPc.idx", IndexKeyType::Int32);
    EXPECT_FALSE(check.ok);
    EXPECT_FALSE(check.violation.empty());

    Int32Index index;
    // Opening succeeds for all of these damages; they surface only when an operation reaches the
    // node concerned. OpenIndex therefore stays outside the try block.
    OpenIndex(index, folder);
    try {
      RunOp(index, c.op, c.key);
      ADD_FAILURE() << "no error";
    } catch (const MFileException& e) {
      EXPECT_EQ(e.cause, c.cause);
      // The exception carries the bare file name without its folder.
      EXPECT_EQ(std::u16string(e.fileName), u"KupacPc.idx");
    }
    // A damaged index can always be cleared and built again.
    index.Clear();
    // 200 keys are more than one leaf holds, so the rebuilt index has to split and get a new root.
    for (int k = 1; k <= 200; ++k) index.Insert(k, k);
    EXPECT_EQ(index.Find(150), 150);
    EXPECT_TRUE(CheckIndex(index).ok);
  }
}

TEST(IndexDamageTest, CursorStopsAtADamagedLeafAndStaysStopped) {
  // Leaf 2 claims far more entries than a node holds.
  const uint16_t counts[] = {126, 30000, 0x8000};
  for (uint16_t count : counts) {
    SCOPED_TRACE(count);
    ScratchFolder folder;
    Build(folder);
    std::string bytes = ReadFileBytes(folder.File("KupacPc.idx"));
    Put16(bytes, NodeAt(2) + 2, count);
    WriteFileBytes(folder.File("KupacPc.idx"), bytes);
    Int32Index index;
    OpenIndex(index, folder);
    index.StartCursor(1);
    int32_t k = 0;
    // Leaf 1 holds the keys 1 to 63. The 64th call is the first that has to enter leaf 2.
    for (int i = 1; i <= 63; ++i) ASSERT_EQ(index.Next(&k), i);
    EXPECT_THROW(index.Next(&k), MFileException);
    // Calls after the failure hand out nothing from the damaged node.
    for (int i = 0; i < 2000; ++i) {
      int32_t r = -1;
      try {
        r = index.Next(&k);
      } catch (const MFileException&) {
        // Throwing again and returning 0 are both accepted; what must not happen is that an entry
        // is returned.
        r = 0;
      }
      ASSERT_EQ(r, 0) << "call " << i;
    }
  }
}

TEST(IndexDamageTest, FileShorterThanItsHeaderFailsToOpen) {
  ScratchFolder folder;
  // The length is passed explicitly because the literal contains zero bytes. Six bytes are less
  // than the 16-byte header.
  WriteFileBytes(folder.File("KupacPc.idx"), std::string("\x05\x00\x00\x00\xf8\x03", 6));
  Int32Index index;
  try {
    OpenIndex(index, folder);
    FAIL() << "opened";
  } catch (const MFileException& e) {
    EXPECT_EQ(std::u16string(e.fileName), u"KupacPc.idx");
  }
  EXPECT_FALSE(CheckIndexFile(folder.wpath() + u"KupacPc.idx", IndexKeyType::Int32).ok);
}

TEST(IndexDamageTest, WrongExtensionSizeClosesTheFile) {
  ScratchFolder folder;
  Build(folder);
  std::string bytes = ReadFileBytes(folder.File("KupacPc.idx"));
  // Offset 8 of the header holds the extension size. OpenIndex asks for 0, so a 2 in the file must
  // be refused.
  Put32(bytes, 8, 2);
  WriteFileBytes(folder.File("KupacPc.idx"), bytes);
  Int32Index index;
  try {
    OpenIndex(index, folder);
    FAIL() << "opened";
  } catch (const MFileException& e) {
    EXPECT_EQ(e.cause, kDamaged);
  }
  // A failed open must not leave the file open behind the exception.
  EXPECT_FALSE(index.IsOpen());
}

// Compares the complete summary text, so each message has to name the right node, entry and
// numbers. The sound row guards against a check that complains about everything: four leaves and
// one root make 5 nodes at depth 2.
TEST(IndexDamageTest, CheckNamesTheFirstViolation) {
  struct Case {
    const char* what;
    std::function<void(std::string&)> patch;
    const char* violation;
  };
  // Leaf 2 holds the keys 64 to 126. Writing 63 over its second key puts it below the first, and
  // writing 200 over the last keeps the leaf in order but breaks the separator in the root. In the
  // chain row leaf 2 skips to 5, though the tree says 4 comes next, node 3 being the root. The cut
  // row leaves 10 bytes of node 5, which do not count as a node.
  const Case cases[] = {
      {"sound", [](std::string&) {}, "ok: 300 entries, 5 nodes, depth 2"},
      {"count", [](std::string& b) { Put16(b, NodeAt(1) + 2, 126); }, "node 1: count 126 outside 0..125 of a leaf"},
      {"chain", [](std::string& b) { Put32(b, NodeAt(2) + 1012, 5); },
       "leaf chain: leaf 2 leads to 5, the next leaf in the tree is 4"},
      {"order", [](std::string& b) { Put32(b, NodeAt(2) + 4 + 4, 63); }, "node 2: entries 0 and 1 out of order"},
      {"separator", [](std::string& b) { Put32(b, NodeAt(2) + 4 + 4 * 62, 200); },
       "node 2: entry 62 (200, 126) lies outside its separators"},
      {"root", [](std::string& b) { Put32(b, 12, 9); }, "root 9 beyond the end of the file (5 nodes)"},
      {"cut", [](std::string& b) { b.resize(NodeAt(5) + 10); },
       "the header says 5 nodes, the file holds 4"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchFolder folder;
    Build(folder);
    std::string bytes = ReadFileBytes(folder.File("KupacPc.idx"));
    c.patch(bytes);
    WriteFileBytes(folder.File("KupacPc.idx"), bytes);
    EXPECT_EQ(CheckIndexFile(folder.wpath() + u"KupacPc.idx", IndexKeyType::Int32).Summary(), c.violation);
  }
}

}  // namespace
}  // namespace trelan
