#pragma once

#include "chromatogram/CLattice.h"
#include "chromatogram/CPassport.h"
#include "chromatogram/CPeeksTable.h"

#include <QString>

namespace mirelka {

// One chromatogram in memory: signal and time axis, passport and peak table. A value
// type: copies are complete and independent (a copy's peak table has no signal reference).
class CChmFile {
 public:
  CChmFile() = default;
  virtual ~CChmFile() = default;
  CChmFile(const CChmFile&) = default;
  CChmFile& operator=(const CChmFile&) = default;

  // Reads the file into this freshly constructed object: 1 on success, 0 on any failure,
  // keeping whatever was read before the failure.
  int Open(const QString& path);

  CLattice signal;
  double secondStep = 1.0;
  CPassport passport;
  CPeeksTable peaks;
};

}  // namespace mirelka
