// The checks of an order line before it is stored.
#include "data/OrderLineCheck.h"

#include <gtest/gtest.h>

#include <limits>

#include "tests/support/TestSupport.h"

namespace trelan {
namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNan = std::numeric_limits<double>::quiet_NaN();

TEST(OrderLineCheckTest, RefusesInTheFormsOrder) {
  struct Case {
    const char* code;
    bool found;
    double qty, price;
    int allowUnknown;
    LineCheck want;
  } cases[] = {
      {"A1", true, 2, 10, 0, LineCheck::kAccepted},
      {"A1", true, -2, 10, 0, LineCheck::kAccepted},  // only exactly 0 is refused
      {"0", false, 2, 10, 1, LineCheck::kRefusedCode},  // "0" even when unknown goods are allowed
      {"0", true, 0, 0, 1, LineCheck::kRefusedCode},    // the code before the quantity
      {"ZZ", false, 2, 10, 0, LineCheck::kRefusedCode},
      {"ZZ", false, 2, 10, 1, LineCheck::kAccepted},
      {"ZZ", false, 2, 0, 1, LineCheck::kAskZeroPrice},
      {"A1", true, 0, 0, 0, LineCheck::kRefusedQty},  // the quantity before the price
      {"A1", true, 1e-9, 0, 0, LineCheck::kAskZeroPrice},
      {"A1", true, 1, -0.0, 0, LineCheck::kAskZeroPrice},
      // No total can be kept of a value that is not a finite number.
      {"A1", true, kInf, 10, 0, LineCheck::kRefusedQty},
      {"A1", true, -kInf, 10, 0, LineCheck::kRefusedQty},
      {"A1", true, kNan, 10, 0, LineCheck::kRefusedQty},
      {"A1", true, 2, kInf, 0, LineCheck::kRefusedPrice},
      {"A1", true, 2, kNan, 0, LineCheck::kRefusedPrice},
      {"0", true, kNan, kNan, 0, LineCheck::kRefusedCode},
  };
  for (const Case& c : cases) {
    TrelanCfgRec cfg;
    cfg.allowUnknownGoods = c.allowUnknown;
    EXPECT_EQ(CheckOrderLine(c.code, c.found, c.qty, c.price, cfg), c.want)
        << c.code << " " << c.qty << " " << c.price << " " << c.allowUnknown;
  }
}

TEST(OrderLineCheckTest, ZeroPriceIsStoredOnlyOnYes) {
  for (MsgResult answer : {MsgResult::Yes, MsgResult::No}) {
    test::ScriptedUi ui;
    ui.Answer(answer);
    EXPECT_EQ(ConfirmZeroPrice(), answer == MsgResult::Yes);
    ASSERT_EQ(ui.shown.size(), 1u);
    EXPECT_EQ(ui.shown[0].text, u"Cena je 0.\nUpisati stavku sa cenom 0?");
    EXPECT_EQ(ui.shown[0].buttons, MsgButtons::YesNo);
    EXPECT_EQ(ui.shown[0].icon, MsgIcon::Question);
  }
}

}  // namespace
}  // namespace trelan
