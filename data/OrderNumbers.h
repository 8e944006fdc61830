// Order numbers: an order is numbered at its first successful send, from 1
// to kMaxOrderNumber, and after the last number comes 1 again. The order
// file of an order is named after operator code * kOrderNumbersPerOperator
// + order number (eight digits for operator codes up to 999).
#pragma once

#include <cstdint>

namespace trelan {

constexpr int32_t kMaxOrderNumber = 99999;
constexpr int32_t kOrderNumbersPerOperator = kMaxOrderNumber + 1;

// The number to hand out next when n is the one that follows: n, or 1 when
// n is past kMaxOrderNumber.
constexpr int32_t WrapOrderNumber(int32_t n) { return n > kMaxOrderNumber ? 1 : n; }

}  // namespace trelan
