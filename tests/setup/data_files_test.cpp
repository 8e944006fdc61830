/*
 * Checks how removal turns a folder text into the full paths it would delete. PathsFor runs the
 * two steps in their required order: PrepareFolder writes the folder into a fixed buffer and
 * returns a length, with 0 meaning refused, then PutName places each listed name at that length.
 * The tests go through it for separators, non-ASCII text, the length limit and malformed UTF-16,
 * and call the steps directly for null input and overruns.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "setup/data_files.h"
#include "tests/setup/scratch.h"

namespace {

using setup_test::ToU16;

// The paths removal would delete for folder, in order; empty when refused.
std::vector<std::u16string> PathsFor(const std::u16string& folder) {
  char16_t buffer[tsetup::kPathBufferSize];
  std::size_t length = tsetup::PrepareFolder(folder.c_str(), buffer);
  std::vector<std::u16string> paths;
  if (length == 0) return paths;
  for (auto name : tsetup::kDataFiles) {
    // The same length serves each name, so a name replaces the one before it instead of being
    // appended.
    tsetup::PutName(buffer, length, name);
    paths.emplace_back(buffer);
  }
  return paths;
}

TEST(DataFilePaths, AreTheListInOrderAfterOneSeparator) {
  std::vector<std::u16string> expected;
  for (const auto& name : setup_test::kListed) expected.push_back(u"/opt/trelan/" + ToU16(name));
  EXPECT_EQ(PathsFor(u"/opt/trelan"), expected);
  // The device wrote its folders with a trailing "\"; here it stands for "/".
  EXPECT_EQ(PathsFor(u"/opt/trelan/"), expected);
  EXPECT_EQ(PathsFor(u"/opt/trelan\\"), expected);
}

TEST(DataFilePaths, KeepNonAsciiFoldersAndSeparatorsInside) {
  EXPECT_EQ(PathsFor(u"/home/ćirić/Програм")[0], u"/home/ćirić/Програм/Local.cfg");
  EXPECT_EQ(PathsFor(u"/a\\b")[9], u"/a\\b/trelan.zip");
  EXPECT_EQ(PathsFor(u"/")[1], u"/Trelan.cfg");
  EXPECT_EQ(PathsFor(u"rel")[2], u"rel/KupacFlt.dat");
}

TEST(DataFilePaths, NeverOutgrowTheBuffer) {
  for (std::size_t length = 240; length <= 270; ++length) {
    for (char16_t last : {u'a', u'/', u'\\'}) {
      std::u16string folder(length - 1, u'a');
      folder += last;
      auto paths = PathsFor(folder);
      // A trailing separator is not counted twice: 247 units ending in "/" give a stem of 246, and
      // 246 + 1 + 12 = 259 still fits, while 247 letters need 260 and are refused.
      const std::size_t stem = last == u'a' ? length : length - 1;
      SCOPED_TRACE(testing::Message() << "length " << length << " last " << char(last));
      EXPECT_EQ(paths.empty(), stem + 1 + 12 > 259);
      for (const auto& path : paths) EXPECT_LT(path.size(), tsetup::kPathBufferSize);
    }
  }
}

TEST(DataFilePaths, RefuseEmptyAndMalformedFolders) {
  const char16_t lone[] = {u'/', u'x', 0xDC00, 0};
  const char16_t cut[] = {u'/', u'x', 0xD800, 0};
  // A high surrogate followed by a low one is valid UTF-16, unlike the two halves alone above.
  const char16_t pair[] = {u'/', 0xD83D, 0xDE00, 0};
  EXPECT_TRUE(PathsFor(u"").empty());
  EXPECT_TRUE(PathsFor(lone).empty());
  EXPECT_TRUE(PathsFor(cut).empty());
  EXPECT_EQ(PathsFor(pair).size(), 10u);
  char16_t buffer[tsetup::kPathBufferSize];
  EXPECT_EQ(tsetup::PrepareFolder(nullptr, buffer), 0u);
  EXPECT_EQ(buffer[0], u'\0');
}

TEST(DataFilePaths, PutNameClearsRatherThanOverruns) {
  char16_t buffer[tsetup::kPathBufferSize];
  buffer[0] = u'x';
  // Five units remain, too few for the nine of "Local.cfg".
  tsetup::PutName(buffer, tsetup::kPathBufferSize - 5, u"Local.cfg");
  EXPECT_EQ(buffer[0], u'\0');
  // Length 0 is what a refused folder yields; a bare "Local.cfg" here would be a relative path
  // into the current folder.
  tsetup::PutName(buffer, 0, u"Local.cfg");
  EXPECT_EQ(buffer[0], u'\0');
}

}  // namespace
