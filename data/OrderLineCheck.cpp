/*
 * Runs an order line's code, quantity and price through tests in which the first failure decides,
 * and leaves the zero-price question to a separate call.
 */
#include "data/OrderLineCheck.h"

#include <cmath>

#include "platform/Ui.h"

namespace trelan {

LineCheck CheckOrderLine(const std::string& code, bool goodsFound, double qty, double price,
                         const TrelanCfgRec& cfg) {
  // With code "0" and quantity 0 the answer is kRefusedCode.
  if (code == "0" || (!goodsFound && cfg.allowUnknownGoods == 0)) return LineCheck::kRefusedCode;
  if (qty == 0 || !std::isfinite(qty)) return LineCheck::kRefusedQty;
  if (!std::isfinite(price)) return LineCheck::kRefusedPrice;
  if (price == 0) return LineCheck::kAskZeroPrice;
  return LineCheck::kAccepted;
}

bool ConfirmZeroPrice() {
  return ShowMessage(kZeroPriceQuestion, MsgButtons::YesNo, MsgIcon::Question) == MsgResult::Yes;
}

}  // namespace trelan
