// No file of the device is written through a symbolic link. A link planted
// in the program folder in place of one of its files (say to a file anybody
// may read) makes the opening that would write the file fail, naming it,
// and leaves the link's target as it was.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <string>

#include "data/CfgFiles.h"
#include "data/KupacTable.h"
#include "data/NardTable.h"
#include "data/RobaTable.h"
#include "storage/MFileException.h"
#include "tests/support/TestSupport.h"

namespace trelan {
namespace {

struct LinkCase {
  const char* name;
  std::function<void(const test::ScratchFolder&)> open;
};

TEST(DeviceFileLinkTest, AnOpeningThatWouldWriteThroughALinkIsRefused) {
  const LinkCase cases[] = {
      {"Local.cfg", [](const test::ScratchFolder&) { CfgFiles cfg; cfg.Load(); }},
      {"Trelan.cfg", [](const test::ScratchFolder&) { CfgFiles cfg; cfg.Load(); }},
      {"Nard.dat", [](const test::ScratchFolder& dir) { NardTable t(dir.wpath()); }},
      {"Items.idx", [](const test::ScratchFolder& dir) { NardTable t(dir.wpath()); }},
      {"KupacPc.dat", [](const test::ScratchFolder& dir) { KupacTable t(dir.wpath()); }},
      {"RobaPc.idx", [](const test::ScratchFolder& dir) { RobaTable t(dir.wpath()); }},
  };
  for (const LinkCase& c : cases) {
    SCOPED_TRACE(c.name);
    test::ScriptedUi ui;
    test::ScratchFolder dir;
    const std::string target = dir.File("elsewhere.txt");
    test::WriteFileBytes(target, "not the device's");
    ASSERT_EQ(::chmod(target.c_str(), 0644), 0);
    ASSERT_EQ(::symlink(target.c_str(), dir.File(c.name).c_str()), 0);
    try {
      c.open(dir);
      ADD_FAILURE() << "opened through the link";
    } catch (const MFileException& e) {
      EXPECT_EQ(test::U8(e.fileName), c.name);
      EXPECT_EQ(e.cause, CFileException::badPath);
    }
    EXPECT_EQ(test::ReadFileBytes(target), "not the device's");
    struct stat st;
    ASSERT_EQ(::stat(target.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0644u);
  }
}

// A link that took the place of "Local.cfg" after the settings were
// loaded: the save is refused too, and the password never reaches the
// link's target.
TEST(DeviceFileLinkTest, ASaveAfterALinkTookThePlaceOfTheSettingsIsRefused) {
  test::ScriptedUi ui;
  test::ScratchFolder dir;
  CfgFiles cfg;
  cfg.Load();
  const std::string target = dir.File("elsewhere.txt");
  test::WriteFileBytes(target, "not the device's");
  ASSERT_EQ(::unlink(dir.File("Local.cfg").c_str()), 0);
  ASSERT_EQ(::symlink(target.c_str(), dir.File("Local.cfg").c_str()), 0);
  SetFieldText(cfg.local.ftpPassword, u"tajna");
  EXPECT_THROW(cfg.SaveLocal(), MFileException);
  EXPECT_THROW(cfg.SetNextOrderNo(5), MFileException);
  EXPECT_EQ(test::ReadFileBytes(target), "not the device's");
}

}  // namespace
}  // namespace trelan
