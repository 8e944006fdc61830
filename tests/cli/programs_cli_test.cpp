// What every program answers as a Linux program: --help, --version, an
// unknown option, no display; and where its program folder is.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "tests/support/TestSupport.h"

namespace trelan {
namespace {

using test::ScratchFolder;

const std::string kBin = std::string(TRELAN_BINARY_DIR) + "/";
// No display, whatever the test's own environment has.
const std::string kNoDisplay = "env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM ";

struct Outcome {
  int status;
  std::string out;
  std::string err;
};

// The command runs through the shell with the scratch folder as its working folder, so a relative
// path such as "out" lands there. Standard error goes to stderr.txt in that same folder and is
// read back from it. Each run overwrites the file and leaves it behind, which matters to a test
// that looks at what the folder holds.
Outcome RunIn(const ScratchFolder& dir, const std::string& command) {
  Outcome r;
  const std::string err = dir.File("stderr.txt");
  r.status = test::RunCommand("cd " + dir.path() + " && " + command + " 2>" + err, &r.out);
  r.err = test::ReadFileBytes(err);
  return r;
}

TEST(ProgramOptions, HelpVersionAndUnknownOptionsWithoutADisplay) {
  ScratchFolder dir{false};
  for (const char* program : {"trelan", "trelan-cli", "trelan-data", "tsetup-run"}) {
    SCOPED_TRACE(program);
    const std::string p = kNoDisplay + kBin + program;
    Outcome help = RunIn(dir, p + " --help");
    EXPECT_EQ(help.status, 0);
    // rfind with position 0 can match only at the very start. The space after the name keeps
    // "usage: trelan-cli" from passing as the answer of "trelan".
    EXPECT_EQ(help.out.rfind(std::string("usage: ") + program + " ", 0), 0u) << help.out;
    EXPECT_EQ(help.err, "");

    Outcome version = RunIn(dir, p + " --version");
    EXPECT_EQ(version.status, 0);
    EXPECT_NE(version.out.find("Trelan 1.31"), std::string::npos) << version.out;
    EXPECT_NE(version.out.find("build "), std::string::npos) << version.out;

    // A usage error exits with 2 and writes to standard error alone, so a pipe reading the output
    // gets nothing.
    Outcome wrong = RunIn(dir, p + " --no-such-option");
    EXPECT_EQ(wrong.status, 2);
    EXPECT_EQ(wrong.out, "");
    EXPECT_NE(wrong.err.find("usage: "), std::string::npos) << wrong.err;
  }
}

TEST(ProgramOptions, TheWindowWithoutADisplaySaysSoInOneLine) {
  ScratchFolder dir{false};
  Outcome r = RunIn(dir, kNoDisplay + kBin + "trelan");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  // This has to stop the test first: on an empty string find gives npos and size() - 1 wraps round
  // to the same value, so silence would pass as one line.
  ASSERT_FALSE(r.err.empty());
  EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << r.err;
  EXPECT_NE(r.err.find("no display"), std::string::npos) << r.err;
}

TEST(ProgramOptions, AnOptionIsNeverTakenForAFileOrFolder) {
  ScratchFolder dir{false};
  // The refused rows put a misspelled or unknown option among plausible arguments. In "demo
  // --custmers 5 out" neither the option nor the words after it may end up as a folder to write.
  const struct {
    const char* args;
    int status;
  } cases[] = {
      {"demo --help", 0}, {"demo -x", 2}, {"demo --custmers 5 out", 2}, {"pack --series 1 --update 0 -q out", 2},
      {"publish --help", 0}, {"publish --customers c.csv --goods g.csv --folder o -s 2", 2},
      {"collect --help", 0}, {"collect --lines 29 --ofice o", 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args);
    Outcome r = RunIn(dir, kBin + "trelan-data " + c.args);
    EXPECT_EQ(r.status, c.status) << r.err;
    std::error_code ec;
    EXPECT_TRUE(std::filesystem::is_empty(dir.path(), ec) ||
                (std::filesystem::directory_iterator(dir.path())->path().filename() == "stderr.txt"))
        << "the command wrote into " << dir.path();
  }
  // Here --help follows a complete command, so it has to win before the order is made: no Nard.dat
  // may appear in the device folder.
  Outcome cli = RunIn(dir, kBin + "trelan-cli --folder " + dir.File("device") + " order new --help");
  EXPECT_EQ(cli.status, 0);
  EXPECT_NE(cli.out.find("usage: trelan-cli"), std::string::npos);
  EXPECT_FALSE(test::FileExists(dir.File("device/Nard.dat")));
}

// A copy of trelan-cli in DIR/bin with the given mode, run without --folder.
class ProgramFolderRule : public ::testing::Test {
protected:
  // The mode is set last, because a folder with mode 0555 would refuse the copy.
  void Install(mode_t mode) {
    std::filesystem::create_directories(dir.File("bin"));
    std::filesystem::copy_file(kBin + "trelan-cli", dir.File("bin/trelan-cli"));
    chmod(dir.File("bin").c_str(), mode);
  }
  // Gives back write permission before dir is destroyed, since files cannot be removed from a
  // folder with mode 0555.
  void TearDown() override { chmod(dir.File("bin").c_str(), 0755); }
  // HOME points into the scratch folder, so the real user's settings stay out of the test. The env
  // argument comes after "-u XDG_DATA_HOME", so a test can set that variable again. Only the exit
  // status is kept.
  int SetOperator(const std::string& env) {
    return test::RunCommand("env -u XDG_DATA_HOME HOME=" + dir.File("home") + " " + env + " " +
                            dir.File("bin/trelan-cli") + " config set oprCode=7 oprName=Ana >/dev/null 2>&1");
  }
  ScratchFolder dir{false};
};

TEST_F(ProgramFolderRule, AFolderOfTheUsersOwnIsTheProgramFolder) {
  Install(0755);
  ASSERT_EQ(SetOperator(""), 0);
  EXPECT_TRUE(test::FileExists(dir.File("bin/Local.cfg")));
  EXPECT_FALSE(test::FileExists(dir.File("home/.local/share/trelan/Local.cfg")));
}

TEST_F(ProgramFolderRule, AFolderTheUserMayNotWriteGivesTheUsersDataFolder) {
  Install(0555);
  ASSERT_EQ(SetOperator(""), 0);
  EXPECT_FALSE(test::FileExists(dir.File("bin/Local.cfg")));
  ASSERT_TRUE(test::FileExists(dir.File("home/.local/share/trelan/Local.cfg")));
  struct stat st;
  ASSERT_EQ(stat(dir.File("home/.local/share/trelan").c_str(), &st), 0);
  // The mask drops the file type bits from st_mode; what remains must let only the owner in.
  EXPECT_EQ(st.st_mode & 0777, 0700u);

  // XDG_DATA_HOME, when it is an absolute path, takes the place of ~/.local/share.
  ASSERT_EQ(SetOperator("XDG_DATA_HOME=" + dir.File("xdg")), 0);
  EXPECT_TRUE(test::FileExists(dir.File("xdg/trelan/Local.cfg")));
}

}  // namespace
}  // namespace trelan
