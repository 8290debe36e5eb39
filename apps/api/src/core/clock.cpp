/*
 * Keeps a process-wide offset that is added to system time, and converts between calendar dates
 * and day counts since 1970-01-01. The text forms and the per-country dates are built on that
 * conversion. Date parsing, year ends and day arithmetic all round-trip through daysFromCivil and
 * civilFromDays.
 */
#include "core/clock.hpp"

#include <atomic>
#include <chrono>
#include <cstdio>

namespace kyd::core {

namespace {
// Shared by every thread; advanceClock and resetClock change it for all later now() calls.
std::atomic<std::int64_t> offset{0};
}

std::int64_t now() {
    using namespace std::chrono;
    return duration_cast<seconds>(system_clock::now().time_since_epoch()).count() + offset.load();
}

void advanceClock(std::int64_t seconds) { offset += seconds; }
void resetClock() { offset = 0; }

// Howard Hinnant's civil calendar algorithms.
std::int64_t daysFromCivil(Date date) {
    // Shifts the year so that it starts in March, which puts 29 February at its end; mp maps March
    // to 0 and February to 11. Example: 1970-01-01 gives y 1969, mp 10 and a result of 0.
    std::int64_t y = date.y - (date.m <= 2 ? 1 : 0);
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const std::int64_t yoe = y - era * 400;
    const std::int64_t mp = (date.m + 9) % 12;
    const std::int64_t doy = (153 * mp + 2) / 5 + date.d - 1;
    const std::int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

Date civilFromDays(std::int64_t z) {
    z += 719468;
    const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const std::int64_t doe = z - era * 146097;
    const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const std::int64_t mp = (5 * doy + 2) / 153;
    const int d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    const int m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    const int y = static_cast<int>(yoe + era * 400 + (m <= 2 ? 1 : 0));
    return {y, m, d};
}

std::string isoMoment(std::int64_t t) {
    // Floor division puts times before the epoch on the previous day: -1 gives day -1 and 86399
    // seconds, which is 1969-12-31T23:59:59Z.
    std::int64_t days = t >= 0 ? t / 86400 : (t - 86399) / 86400;
    std::int64_t secs = t - days * 86400;
    Date d = civilFromDays(days);
    char buf[32];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02dZ", d.y, d.m, d.d, static_cast<int>(secs / 3600),
                  static_cast<int>(secs / 60 % 60), static_cast<int>(secs % 60));
    return buf;
}

std::optional<Date> parseDate(const std::string& s) {
    if (s.size() != 10 || s[4] != '-' || s[7] != '-') return std::nullopt;
    for (int i : {0, 1, 2, 3, 5, 6, 8, 9}) {
        if (s[i] < '0' || s[i] > '9') return std::nullopt;
    }
    Date d{std::stoi(s.substr(0, 4)), std::stoi(s.substr(5, 2)), std::stoi(s.substr(8, 2))};
    if (d.y < 1900 || d.m < 1 || d.m > 12 || d.d < 1) return std::nullopt;
    // The round trip rejects days past the end of the month: 2023-02-30 comes back as 2023-03-02
    // and fails.
    if (civilFromDays(daysFromCivil(d)) != d) return std::nullopt;
    return d;
}

std::string formatDate(Date d) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", d.y, d.m, d.d);
    return buf;
}

Date addDays(Date date, std::int64_t days) { return civilFromDays(daysFromCivil(date) + days); }

Date yearEnd(Date start) {
    // Example: a start of 2024-04-01 gives 2025-04-01 here, then 2025-03-31 after the final step
    // back.
    Date next{start.y + 1, start.m, start.d};
    // 29 February starts a year that ends on 27 February (next year has no 29th).
    if (civilFromDays(daysFromCivil(next)) != next) next = {start.y + 1, 3, 1};
    return addDays(next, -1);
}

std::string timeZoneOf(const std::string& country) {
    if (country == "IN") return "Asia/Kolkata";
    if (country == "AE") return "Asia/Dubai";
    if (country == "SA") return "Asia/Riyadh";
    return "UTC";
}

int utcOffsetMinutes(const std::string& country) {
    if (country == "IN") return 330;
    if (country == "AE") return 240;
    if (country == "SA") return 180;
    return 0;
}

Date todayIn(const std::string& country) {
    // Shifts now by the country's fixed offset before flooring to a day, so for India the date
    // rolls over at 18:30 UTC.
    const std::int64_t local = now() + utcOffsetMinutes(country) * 60;
    return civilFromDays(local >= 0 ? local / 86400 : (local - 86399) / 86400);
}

}  // namespace kyd::core
