// The checks of an order line before it is stored, as the order form makes
// them and trelan-cli repeats them, so that both refuse the same lines.
#pragma once

#include <string>

#include "data/CfgFiles.h"

namespace trelan {

// What the checks say of a line, in the order they are made.
enum class LineCheck {
  kAccepted,          // store it
  kRefusedCode,       // goods code "0", or not in the goods table while unknown goods are not allowed
  kRefusedQty,        // quantity exactly 0 (a negative one is accepted), or not finite
  kRefusedPrice,      // price not finite (a goods table may hold one)
  kAskZeroPrice,      // price 0: store it only when ConfirmZeroPrice says Yes
};

// code: the 8-bit goods code as entered; goodsFound: the goods table holds
// it. The price is the one that would be stored. A quantity or price that is
// not a finite number (inf, nan) is never stored: no total could be kept of it.
LineCheck CheckOrderLine(const std::string& code, bool goodsFound, double qty, double price, const TrelanCfgRec& cfg);

inline constexpr const char16_t* kZeroPriceQuestion = u"Cena je 0.\nUpisati stavku sa cenom 0?";

// Asks kZeroPriceQuestion (Yes and No, question icon); true on Yes.
bool ConfirmZeroPrice();

}  // namespace trelan
