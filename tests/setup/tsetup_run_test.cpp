#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "tests/setup/scratch.h"

// Passed to posix_spawn so the child gets the same environment as the test.
extern char** environ;

namespace {

using namespace setup_test;

// The status is -1 when the child could not be started or did not exit normally, which keeps it
// apart from the tool's own codes.
struct Outcome {
  int status;
  std::string errors;
};

// Runs tsetup-run with args, feeding input on a pipe as its standard input.
Outcome RunSetup(const std::vector<std::string>& args, const std::string& input,
             const fs::path& errorsFile) {
  int fds[2];
  if (pipe(fds) != 0) return {-1, "pipe failed"};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fds[0], 0);
  // The child must not keep a write end of its own input pipe, or it could not reach end of input
  // even after the test closes its copy.
  posix_spawn_file_actions_addclose(&actions, fds[1]);
  posix_spawn_file_actions_addopen(&actions, 2, errorsFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                   0644);
  std::vector<std::string> all = {TSETUP_RUN_PATH};
  all.insert(all.end(), args.begin(), args.end());
  std::vector<char*> argv;
  // The pointers refer into the strings of all, which therefore must not change until the spawn is
  // done.
  for (auto& a : all) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid;
  int rc = posix_spawn(&pid, TSETUP_RUN_PATH, &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // Once the child holds the only read end, a write after its exit fails at once instead of
  // filling a pipe nobody reads.
  close(fds[0]);
  if (rc != 0) {
    close(fds[1]);
    return {-1, "spawn failed"};
  }
  // A refused call exits before reading its answer; that must not kill the test.
  signal(SIGPIPE, SIG_IGN);
  (void)!write(fds[1], input.data(), input.size());
  // Closed before waiting: a child still reading for more input would otherwise never finish, and
  // waitpid would hang.
  close(fds[1]);
  int status = 0;
  waitpid(pid, &status, 0);
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, ReadFile(errorsFile)};
}

class TsetupRun : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(build_);
    WriteFile(build_ / "trelan-cli", "#!/bin/sh\necho cli\n");
    WriteFile(build_ / "trelan-data", "#!/bin/sh\necho data\n");
    // The two modes differ on purpose, so the install test can tell copied permissions from one
    // fixed mode.
    fs::permissions(build_ / "trelan-cli", fs::perms(0755));
    fs::permissions(build_ / "trelan-data", fs::perms(0750));
  }

  Outcome Call(const std::string& command, const std::string& answer,
            std::vector<std::string> extra = {}) {
    // Extra options go between --from and the command, and the target comes last.
    std::vector<std::string> args = {"--from", build_.string()};
    args.insert(args.end(), extra.begin(), extra.end());
    args.push_back(command);
    args.push_back(target_.string());
    return RunSetup(args, answer, scratch_.root() / "stderr.txt");
  }

  // Must stay ahead of the two paths below, whose initializers use its root; members are
  // initialized in declaration order.
  Scratch scratch_;
  fs::path build_ = scratch_.root() / "build";
  // Neither "home" nor "programs" exists at first, so an install has to create the whole chain.
  fs::path target_ = scratch_.root() / "home" / "programs" / "Trelan";
};

TEST_F(TsetupRun, InstallAnsweredNoCancelsAndCreatesNothing) {
  Outcome run = Call("install", "n\n");
  EXPECT_EQ(run.status, 1) << run.errors;
  // Checks the topmost missing folder, so even an empty parent created before the question would
  // fail the test.
  EXPECT_FALSE(fs::exists(scratch_.root() / "home"));
}

TEST_F(TsetupRun, InstallAnsweredYesCopiesTheProgram) {
  Outcome run = Call("install", "yes\n");
  ASSERT_EQ(run.status, 0) << run.errors;
  EXPECT_EQ(Entries(target_), (std::set<std::string>{"trelan-cli", "trelan-data"}));
  EXPECT_EQ(ReadFile(target_ / "trelan-cli"), ReadFile(build_ / "trelan-cli"));
  EXPECT_EQ(fs::status(target_ / "trelan-cli").permissions(), fs::perms(0755));
  EXPECT_EQ(fs::status(target_ / "trelan-data").permissions(), fs::perms(0750));

  // Installing again replaces the program and leaves the data alone.
  WriteFile(build_ / "trelan-cli", "#!/bin/sh\necho newer\n");
  // Written between the two installs to stand for data the user has gathered since the first one.
  WriteFile(target_ / "Local.cfg", "settings");
  run = Call("install", "y\n");
  ASSERT_EQ(run.status, 0) << run.errors;
  EXPECT_EQ(ReadFile(target_ / "trelan-cli"), "#!/bin/sh\necho newer\n");
  EXPECT_EQ(ReadFile(target_ / "Local.cfg"), "settings");
}

TEST_F(TsetupRun, InstallWithoutTheDataToolCopiesTheRest) {
  fs::remove(build_ / "trelan-data");
  Outcome run = Call("install", "y\n");
  ASSERT_EQ(run.status, 0) << run.errors;
  EXPECT_EQ(Entries(target_), (std::set<std::string>{"trelan-cli"}));
}

TEST_F(TsetupRun, UninstallAnsweredNoRemovesTheProgramAndKeepsTheData) {
  ASSERT_EQ(Call("install", "y\n").status, 0);
  FillWithData(target_);
  // An empty line counts as No. The answer covers the data only: the run still succeeds, and the
  // expected set has no trelan-cli or trelan-data.
  Outcome run = Call("uninstall", "\n");
  ASSERT_EQ(run.status, 0) << run.errors;
  EXPECT_EQ(Entries(target_), AllDataNames());
}

TEST_F(TsetupRun, UninstallAnsweredYesRemovesTheProgramAndTheListedData) {
  ASSERT_EQ(Call("install", "y\n").status, 0);
  FillWithData(target_);
  // Names the library explicitly, while the other uninstall test leaves the tool to find it.
  Outcome run = Call("uninstall", "y\n", {"--lib", TSETUP_LIB_PATH});
  ASSERT_EQ(run.status, 0) << run.errors;
  EXPECT_EQ(Entries(target_), std::set<std::string>(kKept.begin(), kKept.end()));
}

TEST_F(TsetupRun, RefusesBadCallsWithoutTouchingAnything) {
  fs::create_directories(target_);
  FillWithData(target_);
  WriteFile(target_ / "trelan-cli", "installed");
  struct Case {
    const char* why;
    std::vector<std::string> args;
  };
  const std::string from = build_.string();
  const std::string target = target_.string();
  // The libc row loads successfully but lacks the entry points, unlike the row before it, which
  // fails to load. The two "own folder" rows give the same path as source and target, where a copy
  // or a removal would hit the build itself.
  const Case cases[] = {
      {"no arguments", {}},
      {"unknown command", {"--from", from, "remove", target}},
      {"unknown option", {"--bogus", "install", target}},
      {"missing folder", {"--from", from, "install"}},
      {"library not found", {"--lib", "/nonexistent/libTSetup.so", "--from", from, "install", target}},
      {"library without entry points", {"--lib", "libc.so.6", "--from", from, "uninstall", target}},
      {"program not built", {"--from", (scratch_.root() / "empty").string(), "install", target}},
      {"into the program's own folder", {"--from", from, "install", from}},
      {"from the program's own folder", {"--from", from, "uninstall", from}},
      {"no such installation", {"--from", from, "uninstall", (scratch_.root() / "none").string()}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    // The answer is Yes, so a row cannot pass just because the user declined; status 2 also
    // differs from the 1 of a cancelled install.
    Outcome run = RunSetup(c.args, "y\n", scratch_.root() / "stderr.txt");
    EXPECT_EQ(run.status, 2) << run.errors;
    EXPECT_FALSE(run.errors.empty());
    std::set<std::string> expected = AllDataNames();
    expected.insert("trelan-cli");
    EXPECT_EQ(Entries(target_), expected);
    EXPECT_EQ(ReadFile(target_ / "trelan-cli"), "installed");
    // The source folder is checked as well, since the "own folder" rows aim the command at it.
    EXPECT_EQ(Entries(build_), (std::set<std::string>{"trelan-cli", "trelan-data"}));
  }
}

}  // namespace
