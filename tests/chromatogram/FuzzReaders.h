#pragma once

#include <cstddef>
#include <cstdint>

namespace mirelka::fuzz {

// What the readers made of one input.
enum class Outcome { Read, EndOfFile, Archive, Format, InvalidArgument, Memory, File };

struct FuzzResult {
  Outcome table;     // the bytes as a "Table" stream over a small signal
  Outcome passport;  // the bytes as a "Passport" stream
};

// Feeds arbitrary bytes to the readers of the "Table" and "Passport" streams (the peak
// computation and the signal's interpolation run on what the table holds) and checks the
// invariants of what they read. The readers may fail only with their own errors
// (StreamError); anything else escapes from here and is a bug, as is a broken invariant
// (reported as std::logic_error).
FuzzResult fuzzChromatogramStreams(const std::uint8_t* data, std::size_t size);

}  // namespace mirelka::fuzz
