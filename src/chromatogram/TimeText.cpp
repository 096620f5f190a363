#include "chromatogram/TimeText.h"

#include <ctime>
#include <limits>

namespace mirelka {

namespace {

bool toTimeT(std::int64_t seconds, std::time_t& out) {
  if (seconds < std::numeric_limits<std::time_t>::min() ||
      seconds > std::numeric_limits<std::time_t>::max())
    return false;
  out = static_cast<std::time_t>(seconds);
  return true;
}

}  // namespace

std::optional<QString> localTimeText(std::int64_t secondsSince1970, const char* pattern) {
  std::time_t t = 0;
  std::tm local {};
  if (!toTimeT(secondsSince1970, t) || !localtime_r(&t, &local)) return std::nullopt;
  char buffer[128];
  const std::size_t n = std::strftime(buffer, sizeof buffer, pattern, &local);
  if (n == 0 && pattern[0] != '\0') return std::nullopt;
  return QString::fromLatin1(buffer, static_cast<qsizetype>(n));
}

std::int64_t localMidnightOf(std::int64_t secondsSince1970) {
  std::time_t t = 0;
  std::tm local {};
  if (!toTimeT(secondsSince1970, t) || !localtime_r(&t, &local)) return secondsSince1970;
  // The wall-clock time since midnight taken off: right unless the clocks were changed
  // since midnight or midnight came twice, which mktime settles. (mktime looks up the time
  // zone file every call, under the C library's time-zone lock: a folder scan makes a
  // passport, and so this call, on many threads at once.)
  const auto sinceMidnight = [](const std::tm& tm) { return tm.tm_hour * 3600 + tm.tm_min * 60 + tm.tm_sec; };
  const std::time_t guess = t - sinceMidnight(local);
  const auto isMidnightOfTheDay = [&local, &sinceMidnight](std::time_t when) {
    std::tm tm {};
    return localtime_r(&when, &tm) && sinceMidnight(tm) == 0 && tm.tm_mday == local.tm_mday &&
           tm.tm_mon == local.tm_mon && tm.tm_year == local.tm_year;
  };
  if (isMidnightOfTheDay(guess) && !isMidnightOfTheDay(guess - 3600) && !isMidnightOfTheDay(guess + 3600))
    return guess;
  local.tm_hour = 0;
  local.tm_min = 0;
  local.tm_sec = 0;
  local.tm_isdst = -1;
  const std::time_t midnight = std::mktime(&local);
  return midnight == static_cast<std::time_t>(-1) ? secondsSince1970 : midnight;
}

}  // namespace mirelka
