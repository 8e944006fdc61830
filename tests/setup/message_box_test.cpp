/*
 * Checks the message box's fallback to standard input and the hook that replaces it. FedStdin
 * swaps descriptor 0 for a pipe holding the scripted input and puts the old one back when
 * destroyed; Ask then shows a Yes/No box, which takes its answer from that pipe. Reading the
 * leftovers through Rest shows how much input a box consumed.
 */
#include <gtest/gtest.h>
#include <fcntl.h>
#include <unistd.h>

#include <string>

#include "setup/message_box.h"

namespace {

// Puts a pipe holding input onto standard input for the test's duration.
class FedStdin {
 public:
  explicit FedStdin(const std::string& input) {
    saved_ = dup(0);
    int fds[2];
    if (pipe(fds) != 0) throw std::runtime_error("pipe failed");
    // Nothing reads the pipe yet, so the input must fit in its capacity or this write would block.
    if (write(fds[1], input.data(), input.size()) != static_cast<ssize_t>(input.size()))
      throw std::runtime_error("short write");
    // With the write end closed, a reader meets end of input after the last byte; the cases
    // without a newline and Rest depend on it.
    close(fds[1]);
    dup2(fds[0], 0);
    close(fds[0]);
  }
  ~FedStdin() {
    dup2(saved_, 0);
    close(saved_);
  }

  // What is left unread on the pipe.
  static std::string Rest() {
    // Reads the descriptor directly, so bytes the message box had taken ahead of its line would be
    // missing here.
    std::string rest;
    char c;
    while (read(0, &c, 1) == 1) rest += c;
    return rest;
  }

 private:
  int saved_;
};

int Ask() {
  return tsetup::ShowMessageBox(nullptr, u"Pitanje?", u"Trelan",
                                tsetup::kMbYesNo | tsetup::kMbIconQuestion);
}

TEST(MessageBoxFromStdin, OnlyYOrYesMeansYes) {
  struct Case {
    const char* line;
    int answer;
  };
  const Case cases[] = {
      {"y\n", tsetup::kIdYes},      {"yes\n", tsetup::kIdYes},  {"Y\n", tsetup::kIdYes},
      {"YES\r\n", tsetup::kIdYes},  {"  yes \n", tsetup::kIdYes}, {"y", tsetup::kIdYes},
      {"n\n", tsetup::kIdNo},       {"no\n", tsetup::kIdNo},    {"\n", tsetup::kIdNo},
      {"", tsetup::kIdNo},          {"ye\n", tsetup::kIdNo},    {"yess\n", tsetup::kIdNo},
      {"y es\n", tsetup::kIdNo},    {"da\n", tsetup::kIdNo},
      {"yessssssssssssssssssssssssssssssssssssssssssssssssssssssssssssssssssssssss\n",
       tsetup::kIdNo},
      // "y" and blanks beyond the kept part of a line, then more text.
      {"y                                                                      no\n",
       tsetup::kIdNo},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "input \"" << c.line << "\"");
    FedStdin in(c.line);
    EXPECT_EQ(Ask(), c.answer);
  }
}

TEST(MessageBoxFromStdin, ReadsOneLineAndLeavesTheRest) {
  FedStdin in("n\nyes\nrest");
  EXPECT_EQ(Ask(), tsetup::kIdNo);
  EXPECT_EQ(Ask(), tsetup::kIdYes);
  EXPECT_EQ(FedStdin::Rest(), "rest");
}

TEST(MessageBoxFromStdin, OverlongLineIsConsumedWhole) {
  // If the tail of the long line stayed behind, the second box would read it instead of "yes".
  FedStdin in(std::string(1000, 'y') + "\nyes\n");
  EXPECT_EQ(Ask(), tsetup::kIdNo);
  EXPECT_EQ(Ask(), tsetup::kIdYes);
}

TEST(MessageBoxFromStdin, HookReplacesTheTerminal) {
  // Static, so the lambda can count without a capture; only a captureless lambda converts to a
  // function pointer.
  static int calls = 0;
  tsetup::SetMessageBoxHook([](void*, const char16_t*, const char16_t*, unsigned) {
    ++calls;
    return tsetup::kIdYes;
  });
  FedStdin in("n\n");
  EXPECT_EQ(Ask(), tsetup::kIdYes);
  tsetup::SetMessageBoxHook(nullptr);
  EXPECT_EQ(calls, 1);
  // The pipe said No and is still full, so the Yes came from the hook alone.
  EXPECT_EQ(FedStdin::Rest(), "n\n");
}

}  // namespace
