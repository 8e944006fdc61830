/*
 * Runs the built trelan-cli binary through a shell against a scratch folder and judges it by exit
 * code, printed text and the Local.cfg it leaves behind. The tests cover the defaults of a fresh
 * folder, refused settings and stored ones. Each test has its own folder, and later commands in a
 * test see what earlier ones saved there.
 */
#include <sys/stat.h>

#include <gtest/gtest.h>

#include "tests/support/TestSupport.h"

namespace trelan {
namespace {

using test::RunCommand;
using test::ScratchFolder;

// The shell splits args into words, and stdinText sits inside single quotes, so neither may carry
// characters that the shell would interpret there. In the piped form the exit status is that of
// trelan-cli, the last command, and its stderr is merged into the returned text.
std::string Cli(const ScratchFolder& dir, const std::string& args, int* rc, const std::string& stdinText = "") {
  std::string cmd;
  if (!stdinText.empty()) cmd = "printf '%s\\n' '" + stdinText + "' | ";
  cmd += std::string(TRELAN_BINARY_DIR) + "/trelan-cli --folder " + dir.path() + " " + args + " 2>&1";
  std::string out;
  *rc = RunCommand(cmd, &out);
  return out;
}

TEST(ConfigCli, FreshFolderShowsTheDefaults) {
  ScratchFolder dir(false);
  int rc;
  std::string out = Cli(dir, "config", &rc);
  EXPECT_EQ(rc, 0);
  // The newline closes each value, so "keepSent=2" cannot match a longer number such as 20.
  for (const char* line : {"oprCode=0\n", "nextOrderNo=1\n", "autoDelete=1\n", "keepUnsent=10\n",
                           "keepUnsentUnit=2\n", "keepSent=2\n", "updSeries=1\n", "updNext=0\n",
                           "ftpPassword=\n", "ftpPort=21\n", "orderLinePrices=0\n"})
    EXPECT_NE(out.find(line), std::string::npos) << line;
  EXPECT_EQ(test::FileSize(dir.File("Local.cfg")), 2424);
  struct stat st;
  ASSERT_EQ(stat(dir.File("Local.cfg").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST(ConfigCli, SetAppliesTheDialogChecksAndSavesNothingWhenRefused) {
  ScratchFolder dir(false);
  int rc;
  // Exit code 1 goes with a refused value, 2 with a malformed or disallowed argument. Port 65557
  // would wrap to 21 in 16 bits (65557 - 65536), a valid port, so the range must be checked before
  // narrowing.
  struct Case { std::string args; int rc; std::string message; } cases[] = {
      {"config set oprCode=0 oprName=Pera", 1, "Enter an integer between 1 and 999."},
      {"config set oprCode=7 oprName=", 1, "Potrebno je uneti ime operatera!"},
      {"config set oprCode=7 oprName=Pera nextOrderNo=0", 1, "Enter an integer between 1 and 99999."},
      {"config set ftpPort=abc", 1, "Enter an integer."},
      {"config set ftpPort=65557", 1, "Enter an integer between 1 and 65535."},
      {"config set ftpPort=0", 1, "Enter an integer between 1 and 65535."},
      {"config set keepUnsentUnit=3 keepSent=-5", 1, "Potrebno je izabrati jedinicu: minuta, sati ili dana!"},
      {"config set keepSentUnit=-1", 1, "Potrebno je izabrati jedinicu: minuta, sati ili dana!"},
      {"config set keepUnsent=-1 keepUnsentUnit=0", 1, "Enter an integer between 1 and 2147483647."},
      {"config set keepUnsent=0", 1, "Enter an integer between 1 and 2147483647."},
      {"config set keepUnsent=0 keepUnsentUnit=0 autoDelete=0", 1, "Enter an integer between 1 and 2147483647."},
      {"config set keepSent=-1", 1, "Enter an integer between 0 and 2147483647."},
      {"config set ftpPassword=x", 2, "--password-stdin"},
      {"config set nosuch=1", 2, "cannot be set"},
      {"config set oprCode", 2, "NAME=VALUE"},
  };
  // The comma operator runs "config" first, so that Local.cfg exists before its bytes are taken as
  // the reference.
  std::string before = (Cli(dir, "config", &rc), test::ReadFileBytes(dir.File("Local.cfg")));
  for (const auto& c : cases) {
    std::string out = Cli(dir, c.args, &rc);
    EXPECT_EQ(rc, c.rc) << c.args;
    EXPECT_NE(out.find(c.message), std::string::npos) << c.args << ": " << out;
    EXPECT_EQ(test::ReadFileBytes(dir.File("Local.cfg")), before) << c.args;
  }
}

TEST(ConfigCli, SetStoresValuesAndNeverPrintsThePassword) {
  ScratchFolder dir(false);
  int rc;
  Cli(dir, "config set oprCode=7 oprName=Đura ftpAddress=127.0.0.1 ftpPort=2121 --password-stdin", &rc,
      "vrlo-tajna");
  ASSERT_EQ(rc, 0);
  std::string out = Cli(dir, "config", &rc);
  EXPECT_NE(out.find("oprCode=7\n"), std::string::npos);
  EXPECT_NE(out.find("oprName=Đura\n"), std::string::npos);
  EXPECT_NE(out.find("ftpPort=2121\n"), std::string::npos);
  EXPECT_NE(out.find("ftpPassword=***\n"), std::string::npos);
  // Since stderr is merged into out, this covers error text as well.
  EXPECT_EQ(out.find("vrlo-tajna"), std::string::npos);
}

}  // namespace
}  // namespace trelan
