// The console stand-in that shows message boxes until a front end installs its own.
#include "platform/Ui.h"

#include <gtest/gtest.h>

namespace trelan {
namespace {

// Whoever runs without a window (a tool, a script) must never have a
// question answered Yes on its behalf: the stand-in shows the text on
// stderr and answers No.
TEST(ConsoleUiTest, ShowsOnStderrAndAnswersNo) {
  UiServices* installed = InstallUi(nullptr);
  struct Case {
    MsgButtons buttons;
    MsgIcon icon;
    MsgResult want;
  } cases[] = {
      {MsgButtons::YesNo, MsgIcon::Question, MsgResult::No},
      {MsgButtons::YesNo, MsgIcon::None, MsgResult::No},
      {MsgButtons::Ok, MsgIcon::Exclamation, MsgResult::Ok},
  };
  for (const Case& c : cases) {
    testing::internal::CaptureStderr();
    MsgResult got = ShowMessage(u"Obrisati narudžbinu?", c.buttons, c.icon);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(got, c.want);
    EXPECT_EQ(err, "Obrisati narudžbinu?\n");
  }
  InstallUi(installed);
}

}  // namespace
}  // namespace trelan
