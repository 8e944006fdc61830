/*
 * Supplies the time from the system or from a replacement function held in one static slot, and
 * formats times as local text.
 */
#include "platform/Clock.h"

#include <ctime>
#include <mutex>

#include "platform/Text.h"

namespace trelan {
namespace {
std::function<int64_t()>& ClockFn() {
  static std::function<int64_t()> fn;
  return fn;
}
}  // namespace

int64_t CurrentTime() {
  if (ClockFn()) return ClockFn()();
  return static_cast<int64_t>(std::time(nullptr));
}

void SetClock(std::function<int64_t()> clock) { ClockFn() = std::move(clock); }

std::u16string FormatLocalTime(int64_t t) {
  time_t tt = static_cast<time_t>(t);
  // Where time_t is narrower than 64 bits, a value that does not survive the round trip is
  // refused, not shown as another date.
  if (static_cast<int64_t>(tt) != t) return {};
  struct tm local;
  if (!localtime_r(&tt, &local)) return {};
  char buf[32];
  size_t n = std::strftime(buf, sizeof buf, "%d.%m.%y %H:%M", &local);
  if (n == 0) return {};
  return AnsiToWide(buf, n);
}

}  // namespace trelan
