// scripts/install.sh and uninstall.sh: the program with its icon and a
// desktop entry that starts it in the folder it was installed into.
#include <gtest/gtest.h>

#include <string>

#include "tests/support/TestSupport.h"

namespace trelan {
namespace {

TEST(Install, TheProgramGetsADesktopEntryThatRemovalTakesAway) {
  test::ScratchFolder dir(false);
  // Spaces, double quotes and a percent sign are the characters that an Exec line of a desktop
  // entry has to quote or escape.
  const std::string target = dir.path() + "Moj \"Trelan\" 100%";
  const std::string env = std::string("XDG_DATA_HOME='") + dir.path() + "xdg' BUILD='" + TRELAN_BINARY_DIR + "' ";
  std::string out;
  // The piped "y" answers the script's question, as nobody is there to type.
  ASSERT_EQ(test::RunCommand("echo y | " + env + "bash '" + TRELAN_SOURCE_DIR + "/scripts/install.sh' '" + target +
                                 "' 2>&1",
                             &out),
            0)
      << out;
  for (const char* name : {"trelan", "trelan.svg", "trelan-cli"})
    EXPECT_TRUE(test::FileExists(target + "/" + name)) << name;
  const std::string entry = dir.path() + "xdg/applications/trelan.desktop";
  const std::string text = test::ReadFileBytes(entry);
  // In the file each quote follows two backslashes, one for the quoted argument and one for the
  // entry's own string escaping, and the percent sign is doubled. Path and Icon below carry the
  // folder name as it is.
  EXPECT_NE(text.find("\nExec=\"" + dir.path() + "Moj \\\\\"Trelan\\\\\" 100%%/trelan\"\n"), std::string::npos)
      << text;
  EXPECT_NE(text.find("\nPath=" + target + "\n"), std::string::npos) << text;
  EXPECT_NE(text.find("\nIcon=" + target + "/trelan.svg\n"), std::string::npos) << text;
  EXPECT_NE(text.find("\nName=Trelan\n"), std::string::npos) << text;

  // Even with the answer "n" the desktop entry and the program must be gone.
  ASSERT_EQ(test::RunCommand("echo n | " + env + "bash '" + TRELAN_SOURCE_DIR + "/scripts/uninstall.sh' '" + target +
                                 "' 2>&1",
                             &out),
            0)
      << out;
  EXPECT_FALSE(test::FileExists(entry));
  EXPECT_FALSE(test::FileExists(target + "/trelan"));
}

}  // namespace
}  // namespace trelan
