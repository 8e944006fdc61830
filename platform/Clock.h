// Current time in UTC seconds and its local-time text. Tests set a fake clock.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace trelan {

// Seconds since 1970-01-01 00:00 UTC.
int64_t CurrentTime();

// Replaces the clock (nullptr restores the system clock).
void SetClock(std::function<int64_t()> clock);

// t in local time as "%d.%m.%y %H:%M"; empty when t cannot be converted.
std::u16string FormatLocalTime(int64_t t);

}  // namespace trelan
