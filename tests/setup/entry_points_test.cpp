/*
 * Calls the installer's entry points in-process, with a scripted user standing in for the message
 * box, and checks return values, the boxes shown and what is left on disk. The fixture installs
 * ScriptedUser::Answer as the hook, so each box an entry point opens is recorded and answered with
 * the preset id. Removal tests fill a scratch folder, call Remove with an answer and compare the
 * folder's entries with the listed and kept names. The hook and its state are static, so SetUp and
 * TearDown must bracket each test.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "setup/message_box.h"
#include "setup/tsetup.h"
#include "tests/setup/scratch.h"

namespace {

using namespace setup_test;

const std::u16string kInstallText = u"Instalirati Trelan -\nprogram za naručivanje robe.";
const std::u16string kRemoveText =
    u"Obrisati fajlove koje je kreirao Trelan?\n(Potpuno uklanjanje programa.)";

// Holds copies of the texts, so a box can still be examined after the entry point that showed it
// has returned.
struct Shown {
  void* owner;
  std::u16string text;
  std::u16string caption;
  unsigned type;
};

// The scripted user: answers every box with `answer` and remembers what it saw.
struct ScriptedUser {
  // Static because the hook is a plain function pointer with no object to carry state. The value
  // outlives a test, so a test that expects a box sets its answer first.
  static inline int answer = tsetup::kIdNo;
  static inline std::vector<Shown> shown;
  static int Answer(void* owner, const char16_t* text, const char16_t* caption, unsigned type) {
    shown.push_back({owner, text, caption, type});
    return answer;
  }
};

class EntryPoints : public ::testing::Test {
 protected:
  void SetUp() override {
    // Boxes recorded by an earlier test would otherwise upset the counts below.
    ScriptedUser::shown.clear();
    tsetup::SetMessageBoxHook(&ScriptedUser::Answer);
  }
  // With no hook, message boxes go back to reading standard input, so a hook left behind would
  // change later tests in the same process.
  void TearDown() override { tsetup::SetMessageBoxHook(nullptr); }

  void Answer(int id) { ScriptedUser::answer = id; }

  // Runs the removal on folder + suffix with the given answer.
  void Remove(const fs::path& folder, const std::string& suffix, int answer) {
    Answer(answer);
    std::u16string text = ToU16(folder.string() + suffix);
    // A real, non-null parent makes the owner checks meaningful: a null owner in the recorded box
    // then shows that the parent was not passed on.
    int parent = 0;
    // The result is 0 for Yes and No alike; the answer decides only whether data files go, not
    // whether the uninstall proceeds.
    EXPECT_EQ(Uninstall_Init(&parent, text.c_str()), 0);
  }

  Scratch scratch;
};

TEST_F(EntryPoints, InstallAsksEveryCallAndContinuesOnlyOnYes) {
  struct Case {
    int firstCall, previouslyInstalled, answer, result;
  };
  // All four flag combinations are tried with Yes and No, showing that neither flag skips the
  // question or changes the outcome. The last row answers with an id that is neither, and it
  // cancels like No.
  const Case cases[] = {
      {1, 0, tsetup::kIdYes, 0}, {1, 0, tsetup::kIdNo, 1}, {0, 0, tsetup::kIdYes, 0},
      {0, 0, tsetup::kIdNo, 1},  {1, 1, tsetup::kIdYes, 0}, {1, 1, tsetup::kIdNo, 1},
      {0, 1, tsetup::kIdYes, 0}, {0, 1, tsetup::kIdNo, 1},  {1, 0, tsetup::kIdOk, 1},
  };
  int parent = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "first=" << c.firstCall << " previous="
                                    << c.previouslyInstalled << " answer=" << c.answer);
    // The list is emptied for each row so that the size check means one box per call, not a
    // running total.
    ScriptedUser::shown.clear();
    Answer(c.answer);
    EXPECT_EQ(Install_Init(&parent, c.firstCall, c.previouslyInstalled, u"/opt/trelan"), c.result);
    ASSERT_EQ(ScriptedUser::shown.size(), 1u);
    const Shown& box = ScriptedUser::shown[0];
    EXPECT_EQ(box.owner, nullptr) << "the installer's parent window is not the owner";
    EXPECT_EQ(box.caption, u"Trelan");
    EXPECT_EQ(box.text, kInstallText);
    EXPECT_EQ(box.type, tsetup::kMbYesNo | tsetup::kMbIconQuestion);
  }
}

TEST_F(EntryPoints, ExitsAreDoneWithoutAsking) {
  int parent = 0;
  EXPECT_EQ(Install_Exit(&parent, u"/opt/trelan", 1, 2, 3, 4, 5), 0);
  EXPECT_EQ(Install_Exit(nullptr, nullptr, 0, 0, 0, 0, 0), 0);
  EXPECT_EQ(Uninstall_Exit(&parent), 0);
  EXPECT_TRUE(ScriptedUser::shown.empty());
}

TEST_F(EntryPoints, RemovalAnsweredNoKeepsEveryFile) {
  FillWithData(scratch.root());
  Remove(scratch.root(), "", tsetup::kIdNo);
  ASSERT_EQ(ScriptedUser::shown.size(), 1u);
  const Shown& box = ScriptedUser::shown[0];
  EXPECT_EQ(box.owner, nullptr);
  EXPECT_EQ(box.caption, u"Trelan");
  EXPECT_EQ(box.text, kRemoveText);
  EXPECT_EQ(box.type, tsetup::kMbYesNo | tsetup::kMbIconQuestion);
  EXPECT_EQ(Entries(scratch.root()), AllDataNames());
}

// Every spelling of the folder deletes exactly the listed files and keeps the
// orders, remarks and update files.
class RemovalSeparators : public EntryPoints, public ::testing::WithParamInterface<const char*> {};

TEST_P(RemovalSeparators, YesDeletesExactlyTheListedFiles) {
  FillWithData(scratch.root());
  // A file unknown to the program shows that removal works from its list and does not empty the
  // folder.
  WriteFile(scratch.root() / "Other.txt", "mine");
  Remove(scratch.root(), GetParam(), tsetup::kIdYes);
  std::set<std::string> expected(kKept.begin(), kKept.end());
  expected.insert("Other.txt");
  EXPECT_EQ(Entries(scratch.root()), expected);
  // Each kept file was filled with its own name, so a changed or truncated file would show up here
  // too.
  for (const auto& name : kKept) EXPECT_EQ(ReadFile(scratch.root() / name), name);
}

INSTANTIATE_TEST_SUITE_P(Folder, RemovalSeparators, ::testing::Values("", "/", "\\"),
                         [](const auto& separator) {
                           // Test names may hold only letters, digits and underscores, so the
                           // separators are spelled out; the empty suffix is recognised by its
                           // terminator.
                           return std::string(separator.param[0] == '\0' ? "Plain"
                                              : separator.param[0] == '/' ? "Slash"
                                                                     : "Backslash");
                         });

TEST_F(EntryPoints, YesWithSomeFilesMissingDeletesThoseThatExist) {
  for (const char* name : {"Trelan.cfg", "RobaPc.idx", "Nard.dat", "Rem.dat"})
    WriteFile(scratch.root() / name, name);
  Remove(scratch.root(), "", tsetup::kIdYes);
  EXPECT_EQ(Entries(scratch.root()), (std::set<std::string>{"Nard.dat", "Rem.dat"}));
}

TEST_F(EntryPoints, UndeletableEntryIsSkippedAndTheRestDeleted) {
  FillWithData(scratch.root());
  // The file has to go first, since a directory cannot be created over it. The directory then gets
  // content because an empty one could be removed like a file. The name sits fourth in the list,
  // so the six after it show that the loop carries on.
  fs::remove(scratch.root() / "KupacPc.dat");
  fs::create_directory(scratch.root() / "KupacPc.dat");
  WriteFile(scratch.root() / "KupacPc.dat" / "inside", "x");
  Remove(scratch.root(), "", tsetup::kIdYes);
  std::set<std::string> expected(kKept.begin(), kKept.end());
  expected.insert("KupacPc.dat");
  EXPECT_EQ(Entries(scratch.root()), expected);
  EXPECT_EQ(ReadFile(scratch.root() / "KupacPc.dat" / "inside"), "x");
}

TEST_F(EntryPoints, LinkNamedLikeADataFileIsRemovedAndItsTargetKept) {
  const fs::path folder = scratch.root() / "program";
  const fs::path outside = scratch.root() / "outside";
  fs::create_directories(folder);
  fs::create_directories(outside / "dir");
  WriteFile(outside / "precious.cfg", "precious");
  WriteFile(outside / "dir" / "Trelan.cfg", "deep");
  fs::create_symlink(outside / "precious.cfg", folder / "Local.cfg");
  // A linked folder must not lead the removal into it.
  fs::create_directory_symlink(outside / "dir", folder / "Trelan.cfg");
  Remove(folder, "", tsetup::kIdYes);
  // Entries lists links without following them, so an empty result means the links themselves are
  // gone, not just their targets.
  EXPECT_TRUE(Entries(folder).empty());
  EXPECT_EQ(ReadFile(outside / "precious.cfg"), "precious");
  EXPECT_EQ(ReadFile(outside / "dir" / "Trelan.cfg"), "deep");
}

TEST_F(EntryPoints, UnusableFolderDeletesNothing) {
  FillWithData(scratch.root());
  // Relative names would resolve against the current folder: make it a data folder.
  const fs::path before = fs::current_path();
  fs::current_path(scratch.root());
  Answer(tsetup::kIdYes);
  // Far beyond the path buffer, so it must be refused as a whole; a shortened copy would name some
  // other folder.
  const std::u16string overLong(5000, u'a');
  // The leading "." matters: if the bad unit were merely dropped, the text would name the current
  // folder, which is full of data here.
  const char16_t loneSurrogate[] = {u'.', 0xD800, 0};
  EXPECT_EQ(Uninstall_Init(nullptr, u""), 0);
  EXPECT_EQ(Uninstall_Init(nullptr, nullptr), 0);
  EXPECT_EQ(Uninstall_Init(nullptr, overLong.c_str()), 0);
  EXPECT_EQ(Uninstall_Init(nullptr, loneSurrogate), 0);
  // Restored before the scratch folder is deleted, so the process is not left standing in a folder
  // that no longer exists.
  fs::current_path(before);
  EXPECT_EQ(Entries(scratch.root()), AllDataNames());
}

// The folder text may run right up to the path buffer; one unit more and the
// longest name no longer fits, so nothing is deleted. Extra slashes keep the
// folder real at any length.
TEST_F(EntryPoints, FolderAtTheBufferLimitDeletesAndOneLongerDeletesNothing) {
  struct Case {
    std::size_t length;
    bool trailingSlash;
    bool deletes;
  };
  // 259 usable units = folder + "/" + 12-unit longest name.
  const Case cases[] = {{246, false, true}, {247, false, false},
                        {247, true, true},  {248, true, false}};
  // One trailing slash is absorbed as the separator: 247 with "/" is 246 + 1 + 12 = 259 and fits,
  // 248 with "/" makes 260 and does not. The padding slashes before it still count.
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "length " << c.length << (c.trailingSlash ? " with /" : ""));
    // Refilled for each row, because a row that deletes leaves only the kept files.
    FillWithData(scratch.root());
    std::string folder = scratch.root().string();
    // Guarantees at least one padding slash; the unsigned subtraction below would wrap if the
    // scratch path were longer than the wanted length.
    ASSERT_LT(folder.size() + 2, c.length);
    // "/." names the same folder yet ends in a unit that is not a separator, so one has to be
    // added.
    const std::string tail = c.trailingSlash ? "/" : "/.";
    // With a 30-unit scratch path, length 246 and tail "/.", this adds 214 slashes.
    folder += std::string(c.length - folder.size() - tail.size(), '/') + tail;
    ASSERT_EQ(folder.size(), c.length);
    Remove(folder, "", tsetup::kIdYes);
    std::set<std::string> expected = c.deletes ? std::set<std::string>(kKept.begin(), kKept.end())
                                               : AllDataNames();
    EXPECT_EQ(Entries(scratch.root()), expected);
  }
}

}  // namespace
