#pragma once

#include <cstddef>
#include <cstdint>

namespace mirelka::fuzz {

// What the readers made of one whole file.
struct FileResult {
  bool opened = false;          // CChmFile::Open read it completely
  bool passportRead = false;    // CPassport::ReadFromFile read its passport
  bool passportStraight = false;  // the scan's opening read the passport's stream straight
                                  // from the file's pages, without libgsf
};

// Writes arbitrary bytes to a file and opens it as a chromatogram: the compound-file
// container (libgsf), the signal, the peak table with its computation, the passport, and
// the browser's passport-only read (the passport's stream read straight from the file's
// pages must be what libgsf reads, to the byte, or the same failure). Failures are results; any exception, crash or broken
// invariant of what was read is a bug (a broken invariant throws std::logic_error).
FileResult fuzzChromatogramFile(const std::uint8_t* data, std::size_t size);

}  // namespace mirelka::fuzz
