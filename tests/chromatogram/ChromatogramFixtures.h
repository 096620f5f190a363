#pragma once

// Small fixtures shared by the chromatogram tests: signals, peak tables read from bytes,
// and a complete chromatogram with a bit of everything.

#include "chromatogram/CLattice.h"
#include "chromatogram/CPeeksTable.h"
#include "stgwrite/StgWrite.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <initializer_list>
#include <vector>

namespace mirelka::test {

// Bytes given as numbers, for streams whose every byte matters to the test.
QByteArray bytesOf(std::initializer_list<int> values);

CLattice lattice(std::vector<float> samples, double startTime = 0.0, double step = 1.0);

// A lone peak (no links) with a window.
stgwrite::PeakInput window(double start, double end, std::int32_t next = -1);

// Loads a "Table" stream against a signal; the reader's errors propagate.
CPeeksTable loadTable(const QByteArray& stream, const CLattice& signal);

// The peaks of a version-2 table over a signal, computed.
CPeeksTable computed(const std::vector<stgwrite::PeakInput>& peaks, const CLattice& signal);

// A chromatogram of `samples` samples (three Gaussian peaks over a sloping baseline)
// with named peaks, a chain, parameters, and a full version-3 passport.
stgwrite::ChromatogramInput sampleChromatogram(int samples = 600, int tableVersion = 3);

// 5 March 2021, 14:07:09 Moscow time (the tests run under TZ=Europe/Moscow).
inline constexpr std::int64_t kMarch5th2021 = 1614942429;

}  // namespace mirelka::test
