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
  local.tm_hour = 0;
  local.tm_min = 0;
  local.tm_sec = 0;
  local.tm_isdst = -1;
  const std::time_t midnight = std::mktime(&local);
  return midnight == static_cast<std::time_t>(-1) ? secondsSince1970 : midnight;
}

}  // namespace mirelka
