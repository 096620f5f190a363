#pragma once

#include <QString>

#include <cstdint>
#include <optional>

namespace mirelka {

// How the passport's two times are shown (strftime patterns, local time).
inline constexpr const char* kSamplingTimePattern = "%d.%m.%y   %H:%M";
inline constexpr const char* kAnalysisTimePattern = "%d.%m.%y   %H:%M:%S";

// A time in seconds since 1970-01-01 UTC as local time with a strftime pattern; nullopt
// when the local-time conversion of the platform rejects the time.
std::optional<QString> localTimeText(std::int64_t secondsSince1970, const char* pattern);

// The local midnight (00:00:00, daylight saving by the local rules) that began the day of
// a moment.
std::int64_t localMidnightOf(std::int64_t secondsSince1970);

}  // namespace mirelka
