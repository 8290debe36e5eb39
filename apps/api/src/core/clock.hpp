#pragma once

// Time as the server sees it: seconds since the epoch, moments written as
// "YYYY-MM-DDTHH:MM:SSZ" (fixed width, so text order is time order), dates as
// "YYYY-MM-DD", and each company's own "today".

#include <cstdint>
#include <optional>
#include <string>

namespace kyd::core {

// Seconds since the epoch, plus the offset tests may set.
std::int64_t now();
// Moves the clock by `seconds` (tests only; the offset is process-wide).
void advanceClock(std::int64_t seconds);
void resetClock();

std::string isoMoment(std::int64_t epochSeconds);
inline std::string isoNow() { return isoMoment(now()); }

struct Date {
    int y = 0, m = 0, d = 0;
    auto operator<=>(const Date&) const = default;
};
std::int64_t daysFromCivil(Date date);
Date civilFromDays(std::int64_t days);
// Strict "YYYY-MM-DD" with a real calendar day.
std::optional<Date> parseDate(const std::string& text);
std::string formatDate(Date date);
Date addDays(Date date, std::int64_t days);
// The same day a year later less one day: the end of a year starting `start`.
Date yearEnd(Date start);

// The company's time zone from its country (IN Asia/Kolkata, AE Asia/Dubai,
// SA Asia/Riyadh). None of the three has daylight saving time, so a fixed
// offset is exact.
std::string timeZoneOf(const std::string& country);
int utcOffsetMinutes(const std::string& country);
Date todayIn(const std::string& country);

}  // namespace kyd::core
